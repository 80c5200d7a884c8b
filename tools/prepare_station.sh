#!/usr/bin/env bash
# Prepares a station working directory for the virtual station: the folders the
# program writes into, the all-black frame of the virtual board's size, the
# sample masks to pick, and the folder for the serial port links.
# Usage: prepare_station.sh <folder>
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
station="${1:?usage: prepare_station.sh <folder>}"

mkdir -p "$station/Log" "$station/RunningLog" "$station/ports" "$station/masks"
cp -f "$top/resources/images/black.bmp" "$station/allblack.bmp"
for n in 1 2 3; do
    cp -f "$top/resources/images/$n.bmp" "$station/masks/sample$n.bmp"
done
chmod u+w "$station/allblack.bmp" "$station"/masks/*.bmp
# A design larger than one field of either board, for the "Design" tab.
cp -f "$top/resources/images/design.png" "$station/masks/design_sample.png"
chmod u+w "$station/masks/design_sample.png"
