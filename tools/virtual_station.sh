# Sourced by the station scripts: puts the virtual board and stage on the
# library path with their journals, starts the virtual UV source linked at
# <station>/ports/COM3, and gives the three instruments the files they publish
# for the live view (in a folder on tmpfs, $virtual_view_dir). The UV source is
# stopped and the folder removed when the calling script ends.
# Usage: start_virtual_station <build folder> <station folder>
start_virtual_station() {
    local build="$1" station="$2"
    export LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export WLP_SIM_JOURNAL="$station/board.journal"
    export TANGO_SIM_JOURNAL="$station/stage.journal"
    # The instruments write these files as memory: tmpfs, never a disk.
    virtual_view_dir="$(mktemp -d /dev/shm/veldra-view.XXXXXX 2>/dev/null || mktemp -d)"
    export WLP_SIM_VIEW="$virtual_view_dir/board.view"
    export TANGO_SIM_VIEW="$virtual_view_dir/stage.view"
    virtual_lamp_view="$virtual_view_dir/lamp.view"
    "$build/bin/veldra_uv_sim" --link "$station/ports/COM3" --journal "$station/uv.journal" \
        --view "$virtual_lamp_view" &
    virtual_uv_pid=$!
    trap stop_virtual_station EXIT
    for _ in $(seq 100); do
        [ -e "$station/ports/COM3" ] && return 0
        sleep 0.05
    done
    echo "The virtual UV source did not come up." >&2
    return 1
}

stop_virtual_station() {
    kill "$virtual_uv_pid" 2>/dev/null
    wait "$virtual_uv_pid" 2>/dev/null || true
    rm -rf "$virtual_view_dir"
}

# For the scripts that make the README's pictures: builds `target` with the
# virtual instruments, prepares a temporary station folder ($station) and starts
# the virtual station in it; the station is stopped and the folder removed when
# the calling script ends. The caller is left in the station folder.
# Usage: start_picture_station <source folder> <build folder> <target>
start_picture_station() {
    local top="$1" build="$2" target="$3"
    bash "$top/tools/install_deps.sh"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_TESTS=OFF -DVELDRA_BENCH=OFF
    cmake --build "$build" -j "$(nproc)" --target "$target" veldra_uv_sim veldra_sim_board tango_sim
    station="$(mktemp -d)"
    bash "$top/tools/prepare_station.sh" "$station"
    start_virtual_station "$build" "$station"
    trap 'stop_virtual_station; rm -rf "$station"' EXIT
    mkdir -p "$top/docs"
    cd "$station"
}
