#!/usr/bin/env bash
# Makes docs/main_window.png again: the main window during a list exposure on the
# virtual station, in a real window under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"

bash "$top/tools/install_deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_TESTS=OFF -DVELDRA_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target screenshot_main_window veldra_uv_sim veldra_sim_board tango_sim

station="$(mktemp -d)"
bash "$top/tools/prepare_station.sh" "$station"
source "$top/tools/virtual_station.sh"
start_virtual_station "$build" "$station"
trap 'stop_virtual_station; rm -rf "$station"' EXIT

mkdir -p "$top/docs"
cd "$station"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/screenshot_main_window" "$top/docs/main_window.png" \
    "$station/masks/sample1.bmp" "$station/masks/sample2.bmp" "$station/masks/sample3.bmp"
echo "Wrote $top/docs/main_window.png"
