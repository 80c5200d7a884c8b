#!/usr/bin/env bash
# Makes docs/design_tab.png and docs/design_map.png again: the main window during
# a design run of the virtual station's sample design, and that run's map, in a
# real window under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"

source "$top/tools/virtual_station.sh"
start_picture_station "$top" "$build" screenshot_design_run
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/screenshot_design_run" "$top/docs/design_tab.png" "$top/docs/design_map.png" \
    "$station/masks/design_sample.png"
echo "Wrote $top/docs/design_tab.png and $top/docs/design_map.png"
