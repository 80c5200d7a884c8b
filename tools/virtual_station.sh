# Sourced by the station scripts: puts the virtual board and stage on the
# library path with their journals and starts the virtual UV source linked at
# <station>/ports/COM3; it is stopped when the calling script ends.
# Usage: start_virtual_station <build folder> <station folder>
start_virtual_station() {
    local build="$1" station="$2"
    export LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export WLP_SIM_JOURNAL="$station/board.journal"
    export TANGO_SIM_JOURNAL="$station/stage.journal"
    "$build/bin/veldra_uv_sim" --link "$station/ports/COM3" --journal "$station/uv.journal" &
    virtual_uv_pid=$!
    trap 'kill "$virtual_uv_pid" 2>/dev/null; wait "$virtual_uv_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -e "$station/ports/COM3" ] && return 0
        sleep 0.05
    done
    echo "The virtual UV source did not come up." >&2
    return 1
}
