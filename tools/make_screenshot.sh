#!/usr/bin/env bash
# Makes docs/main_window.png and docs/plan_during_run.png again: the main window
# during a list exposure on the virtual station, and the plan on its central area
# at full size, in a real window under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"

source "$top/tools/virtual_station.sh"
start_picture_station "$top" "$build" screenshot_main_window
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/screenshot_main_window" "$top/docs/main_window.png" \
    "$top/docs/plan_during_run.png" \
    "$station/masks/sample1.bmp" "$station/masks/sample2.bmp" "$station/masks/sample3.bmp"
echo "Wrote $top/docs/main_window.png and $top/docs/plan_during_run.png"
