#!/usr/bin/env bash
# The program as installed: `cmake --install` into a fresh prefix, then the
# installed veldra answers --version and --plan with no library path, no
# display and no platform chosen; and the Debian package of the build names
# the packages it needs and holds the program in /usr/bin.
# Usage: test_install.sh <build folder> <source folder>
set -euo pipefail
build="${1:?usage: test_install.sh <build folder> <source folder>}"
top="${2:?usage: test_install.sh <build folder> <source folder>}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
[ -x "$prefix/bin/veldra" ] || fail "no $prefix/bin/veldra"
# Nothing of the installed program points back into the build.
if readelf -d "$prefix/bin/veldra" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "the installed program's library path names the build: $(readelf -d "$prefix/bin/veldra" | grep -E 'R(UN)?PATH')"
fi

# As a shell finds it, with nothing of the build's environment.
bare=(env -u LD_LIBRARY_PATH -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY -u VELDRA_BIN_DIR
      -u VELDRA_LIB_DIR PATH="$prefix/bin:/usr/bin:/bin")
if "${bare[@]}" ldd "$prefix/bin/veldra" | grep -q 'not found'; then
    fail "libraries not found: $("${bare[@]}" ldd "$prefix/bin/veldra" | grep 'not found')"
fi
version="$(cd "$work" && "${bare[@]}" veldra --version)" || fail "veldra --version ended with $?"
[ "$version" = "veldra $(sed -n 's/^project(veldra VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")" ] ||
    fail "veldra --version said: $version"

mkdir -p "$work/job/masks"
cp "$top/resources/images/1.bmp" "$work/job/masks/a.bmp"
cat >"$work/job/small.veldra-job" <<'JOB'
{"format": "veldra-job", "version": 1, "action": "list",
 "list": [{"mask": "masks/a.bmp", "time_ms": 40}],
 "grid": {"rows": 1, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.1}}
JOB
status=0
plan="$(cd "$work" && "${bare[@]}" veldra --plan job/small.veldra-job 2>"$work/plan.err")" || status=$?
[ "$status" = 0 ] || fail "veldra --plan ended with $status: $(cat "$work/plan.err")"
grep -q '^Plan: list, 1 × 2 spots' <<<"$plan" || fail "no plan printed: $plan"
grep -qF "$work/job/masks/a.bmp" <<<"$plan" || fail "the plan does not name the mask: $plan"

# The Debian package.
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log"; fail "cpack -G DEB"; }
    deb="$(ls "$work"/package/veldra_*.deb)"
    dpkg-deb -c "$deb" | grep -q ' \./usr/bin/veldra$' || fail "the package holds no /usr/bin/veldra: $(dpkg-deb -c "$deb")"
    depends="$(dpkg-deb -f "$deb" Depends)"
    for needed in libqt5widgets5 libqt5serialport5 libgoogle-glog qt5-image-formats-plugins; do
        grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
    done
fi
echo "installed veldra: $version; plan and package as expected"
