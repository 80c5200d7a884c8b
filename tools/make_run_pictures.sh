#!/usr/bin/env bash
# Makes docs/plan_before_run.png, docs/run_map.png, docs/station_view.png and
# docs/dose_series_map.png again: a list exposure of the sample masks on a 3 x 4
# grid of the virtual station (the window with its plan taken before "Action"),
# stopped at the eighth spot, with the live view beside it, then a labelled
# 3 x 3 dose series run to its end, in real windows under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"

source "$top/tools/virtual_station.sh"
start_picture_station "$top" "$build" screenshot_run_pictures
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24" \
    "$build/bin/screenshot_run_pictures" "$top/docs/station_view.png" "$top/docs/run_map.png" \
    "$top/docs/plan_before_run.png" "$top/docs/dose_series_map.png" "$virtual_lamp_view" \
    "$station/masks/sample1.bmp" \
    "$station/masks/sample2.bmp" "$station/masks/sample3.bmp"
echo "Wrote $top/docs/plan_before_run.png, $top/docs/station_view.png, $top/docs/run_map.png" \
    "and $top/docs/dose_series_map.png"
