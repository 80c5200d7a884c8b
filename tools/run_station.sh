#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in a prepared
# station working directory (default: ./station beside the sources).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELDRA_BUILD:-$top/build}"
station="${VELDRA_STATION:-$top/station}"

bash "$top/tools/install_deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_TESTS=OFF -DVELDRA_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

mkdir -p "$station/Log"
cd "$station"
echo "Station working directory: $station"
exec "$build/bin/veldra" "$@"
