#!/usr/bin/env bash
# A shell on the virtual station, without the window: prepares the station's
# working directory (default: ./station beside the sources; VELDRA_STATION names
# another), starts the virtual UV source linked at ports/COM3, puts the virtual
# board and stage libraries on the library path with their journals and the
# program on PATH, and opens a shell in the station's folder; with arguments it
# runs them there instead and ends with their exit status. The virtual UV
# source is stopped when the shell or the command ends.
# The program and the virtual station are built first (into ./build, or
# VELDRA_BUILD) when they are not built yet.
# Usage: station_shell.sh [COMMAND [ARGUMENT...]]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"
station="${VELDRA_STATION:-$top/station}"

built=1
for f in bin/veldra bin/veldra_uv_sim lib/libwlp_dll.so lib/libTango_DLL.so; do
    [ -e "$build/$f" ] || built=0
done
if [ "$built" = 0 ]; then
    bash "$top/tools/install_deps.sh"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_TESTS=OFF -DVELDRA_BENCH=OFF
    cmake --build "$build" -j "$(nproc)" --target veldra veldra_uv_sim veldra_sim_board tango_sim
fi

build="$(cd "$build" && pwd)"
bash "$top/tools/prepare_station.sh" "$station"
station="$(cd "$station" && pwd)"
source "$top/tools/virtual_station.sh"
start_virtual_station "$build" "$station"
export PATH="$build/bin:$PATH"
export VELDRA_STATION="$station"

cd "$station"
if [ $# -gt 0 ]; then
    status=0
    "$@" || status=$?
    exit "$status"
fi
echo "Virtual station in $station: the UV source on ports/COM3, the board and stage libraries"
echo "on the library path, veldra on PATH; sample masks in masks/, journals *.journal."
echo "For example: veldra --run job.veldra-job. Leave the shell (exit) to stop the station."
status=0
"${SHELL:-bash}" || status=$?
exit "$status"
