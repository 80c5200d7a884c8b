#!/usr/bin/env bash
# Installs what is missing, builds the program and the virtual station, and starts
# the program on the virtual station in a prepared working directory (default:
# ./station beside the sources; VELDRA_STATION names another), with the live view
# of the station (veldra_station_view) beside it unless VELDRA_STATION_VIEW=0.
# The virtual UV source and the view are stopped when the program ends; the
# journals of all three virtual instruments stay in the working directory.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"
station="${VELDRA_STATION:-$top/station}"

bash "$top/tools/install_deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_TESTS=OFF -DVELDRA_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

bash "$top/tools/prepare_station.sh" "$station"
source "$top/tools/virtual_station.sh"
start_virtual_station "$build" "$station"

cd "$station"
echo "Station working directory: $station (sample masks in masks/, journals *.journal)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running under Xvfb (nothing to see; end it with Ctrl-C)."
    xvfb-run -a "$build/bin/veldra" "$@"
else
    # The view only reads what the instruments publish: closing it changes
    # nothing for the program.
    view_pid=""
    if [ "${VELDRA_STATION_VIEW:-1}" != 0 ]; then
        "$build/bin/veldra_station_view" --lamp "$virtual_lamp_view" &
        view_pid=$!
    fi
    status=0
    "$build/bin/veldra" "$@" || status=$?
    [ -z "$view_pid" ] || kill "$view_pid" 2>/dev/null || true
    exit "$status"
fi
