#!/usr/bin/env bash
# Builds the station for Windows with MinGW-w64 and proves the build under Wine
# on the virtual station. Exits non-zero on any failure.
#
#   bash tools/check_windows.sh            # x86_64: build, tests under Wine, a run, a screenshot
#   bash tools/check_windows.sh --i686     # i686: build and link only
#
# 1. Installs MinGW-w64 and Wine from Debian, and what the Linux side needs.
# 2. Builds Qt's qtbase, glog and GoogleTest for Windows once, into
#    $VELDRA_WINDOWS_CACHE (default ~/.cache/veldra-windows); about half an hour
#    on 2 cores the first time.
# 3. Cross-builds the program, the virtual board and stage DLLs and the tests.
# 4. Runs under Wine the tests that need no window (timer, board adapter on the
#    virtual board DLL, stage binding, LC8 controller on a Wine COM port).
# 5. Runs the station program's list exposure (3 masks, 2 x 2 grid) under Wine
#    on Xvfb with the virtual lamp on COM3, and checks the three journals with
#    the end-to-end tests' own expectations (check_windows_run, a Linux build).
# 6. Starts the program itself (veldra.exe) on the station and saves a picture
#    of its window: <build>/windows_main_window.png.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch="x86_64"
case "${1:-}" in
    "") ;;
    --i686) arch="i686" ;;
    --x86_64) arch="x86_64" ;;
    *) echo "usage: check_windows.sh [--i686]" >&2; exit 2 ;;
esac
export VELDRA_WINDOWS_CACHE="${VELDRA_WINDOWS_CACHE:-$HOME/.cache/veldra-windows}"
cache="$VELDRA_WINDOWS_CACHE"
prefix="$cache/$arch"
build="${VELDRA_WINDOWS_BUILD:-$top/build-windows-$arch}"
linux_build="${VELDRA_WINDOWS_LINUX_BUILD:-$top/build-windows-linux}"
jobs="$(nproc)"

step() { printf '\n== %s\n' "$*"; }

step "Tools and libraries"
bash "$top/tools/install_deps.sh"
bash "$top/tools/windows/install_tools.sh"
bash "$top/tools/windows/build_deps.sh" "$arch"

step "Cross-building for Windows ($arch) in $build"
roots="$prefix/qt;$prefix/glog;$prefix/gtest"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/tools/windows/mingw-$arch.cmake" \
    -DVELDRA_WINDOWS_ROOTS="$roots" -DCMAKE_PREFIX_PATH="$roots" \
    -DVELDRA_TESTS=ON -DVELDRA_BENCH=OFF
cmake --build "$build" -j "$jobs"

if [ "$arch" != "x86_64" ]; then
    echo "The $arch build compiled and linked (bin: $build/bin). Running it needs Wine's"
    echo "32-bit part (wine32), which this check does not install; only x86_64 is run here."
    exit 0
fi

step "The Linux side: the virtual UV source and the journal check, in $linux_build"
cmake -S "$top" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELDRA_TESTS=ON -DVELDRA_BENCH=OFF
cmake --build "$linux_build" -j "$jobs" --target veldra_uv_sim check_windows_run veldra_journal_clock_check

# Wine: a prefix of the check's own, its programs' DLLs found through WINEPATH
# (the MinGW runtime, Qt, glog; the virtual instruments lie beside the programs).
source "$top/tools/windows/wine_env.sh"
wine_prepare "$cache/wine-$arch" "$arch" "$prefix" "$build"

# An X server for the windows, and for the pictures.
display_number=$(( 90 + RANDOM % 100 ))
Xvfb ":$display_number" -screen 0 1600x2000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
cleanup() {
    declare -F stop_wine_lamps >/dev/null && stop_wine_lamps
    wine_stop_all
    kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

step "Tests under Wine"
source "$top/tools/windows/wine_lamp.sh"
lamps="$(mktemp -d)"
# The LC8 controller's test talks to lamps on COM5 to COM7; the hang-up lamp
# serves one run.
wine_server_restart
wine_test_lamps "$linux_build" "$lamps"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300)
stop_wine_lamps

step "A list exposure on the virtual station under Wine: 3 masks, 2 x 2 grid"
station="$(mktemp -d)"
bash "$top/tools/prepare_station.sh" "$station"
wine_server_restart
wine_lamp "$linux_build" "$station" COM3 --journal "$station/uv.journal"
# The DLLs open these with Windows' C library: Wine names.
export WLP_SIM_JOURNAL="$(wine_path "$station/board.journal")"
export TANGO_SIM_JOURNAL="$(wine_path "$station/stage.journal")"
# The DLLs stamp their journals with the performance counter, which under Wine
# is CLOCK_MONOTONIC_RAW; the lamp stamps with CLOCK_MONOTONIC. The offset
# between the two, measured before and after the run, puts them side by side.
clock_offset() {
    "$linux_build/bin/veldra_journal_clock_check" --expect raw wine "$build/bin/journal_clock_probe.exe" \
        | awk -F': ' '/^CLOCK_MONOTONIC - CLOCK_MONOTONIC_RAW/ { sub(/ us$/, "", $2); print $2 }'
}
offset_before="$(clock_offset)"
mask_ms=50
(cd "$station" && QT_QPA_PLATFORM=windows wine "$build/bin/e2e_station_child.exe" 2 2 "$mask_ms" 0.2 \
    >"$station/program.out" 2>&1) &
program_pid=$!
# The run has ended once the stage is back at its origin and the lamp has
# closed the shutter after opening it.
ended=""
for _ in $(seq 600); do
    if grep -q "LSX_MoveAbs" "$station/stage.journal" 2>/dev/null \
        && grep -q " RX S1$" "$station/uv.journal" 2>/dev/null \
        && awk '/ RX S1$/ {open=1} open && / TX S0OK$/ {found=1} END {exit !found}' "$station/uv.journal"; then
        ended=yes
        break
    fi
    sleep 0.1
done
sleep 1
# The journals as they stood when the run had ended, as the end-to-end tests
# read them: closing the program adds the board's close and the stage's goodbye.
at_end="$station/at-end"
mkdir -p "$at_end"
cp "$station"/board.journal "$station"/stage.journal "$station"/uv.journal "$at_end"/ 2>/dev/null || true
import -window root -trim "$build/windows_run.png" || true
wine_close_windows e2e_station_child.exe "$program_pid"
if [ -z "$ended" ]; then
    echo "The run under Wine did not end within a minute; the program said:" >&2
    tail -20 "$station/program.out" >&2 || true
    exit 1
fi
stop_wine_lamps
offset_after="$(clock_offset)"
echo "CLOCK_MONOTONIC - CLOCK_MONOTONIC_RAW: $offset_before us before the run, $offset_after us after"
VELDRA_WINDOWS_RUN_DIR="$at_end" VELDRA_WINDOWS_RUN_MS="$mask_ms" \
    VELDRA_WINDOWS_CLOCK_OFFSET_US="$(( (offset_before + offset_after) / 2 ))" \
    QT_QPA_PLATFORM=offscreen "$linux_build/bin/check_windows_run"

step "The program itself under Wine, and a picture of its window"
rm -f "$station/uv.journal"
wine_server_restart
wine_lamp "$linux_build" "$station" COM3 --journal "$station/uv.journal"
(cd "$station" && wine "$build/bin/veldra.exe" >"$station/veldra.out" 2>&1) &
program_pid=$!
# Up once the lamp is under control: its intensity question has been answered.
for _ in $(seq 300); do
    if grep -q " RX INTQ$" "$station/uv.journal" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
sleep 3
import -window root -trim "$build/windows_main_window.png"
wine_close_windows veldra.exe "$program_pid"
stop_wine_lamps
grep -q " RX INTQ$" "$station/uv.journal" || { echo "veldra.exe never asked the lamp" >&2; exit 1; }
echo
echo "The Windows build ($arch) passed under Wine: $build/windows_main_window.png"
