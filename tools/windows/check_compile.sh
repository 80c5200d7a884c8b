#!/usr/bin/env bash
# A quick check that every source the Windows build compiles still compiles
# warning-free with MinGW-w64, without the hour check_windows.sh spends building
# Qt for Windows: Qt, glog and GoogleTest stand in as their Linux headers (Qt's
# moc, uic and rcc are the Linux ones too), so everything compiles and nothing
# that needs those libraries links. The DLLs of the virtual station link.
#
#   bash tools/windows/check_compile.sh            # x86_64
#   bash tools/windows/check_compile.sh --i686
#
# What it cannot tell: link errors against Qt or glog, and whatever Qt's Windows
# headers declare differently from its Linux ones. check_windows.sh proves those.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
arch="x86_64"
case "${1:-}" in
    "" | --x86_64) ;;
    --i686) arch="i686" ;;
    *) echo "usage: check_compile.sh [--i686]" >&2; exit 2 ;;
esac
build="${VELDRA_WINDOWS_COMPILE_BUILD:-$top/build-windows-compile-$arch}"
qt="${VELDRA_LINUX_QT_INCLUDE:-/usr/include/x86_64-linux-gnu/qt5}"
stub="$build/stand-ins"

# The stand-in packages: targets with include folders and no libraries.
mkdir -p "$stub/include" "$stub/lib/cmake/Qt5" "$stub/lib/cmake/glog" "$stub/lib/cmake/GTest"
for d in glog gflags gtest gmock; do
    ln -sfn "/usr/include/$d" "$stub/include/$d"
done
cat >"$stub/lib/cmake/Qt5/Qt5Config.cmake" <<CMAKE
foreach(c Core Gui Widgets Test SerialPort)
  if(NOT TARGET Qt5::\${c})
    add_library(Qt5::\${c} INTERFACE IMPORTED)
    set_target_properties(Qt5::\${c} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$qt;$qt/Qt\${c}"
      INTERFACE_QT_MAJOR_VERSION 5)
  endif()
  set(Qt5\${c}_FOUND TRUE)
endforeach()
set_property(TARGET Qt5::Gui PROPERTY INTERFACE_LINK_LIBRARIES Qt5::Core)
set_property(TARGET Qt5::Widgets PROPERTY INTERFACE_LINK_LIBRARIES Qt5::Gui)
set_property(TARGET Qt5::Test PROPERTY INTERFACE_LINK_LIBRARIES Qt5::Core)
foreach(t moc uic rcc)
  if(NOT TARGET Qt5::\${t})
    add_executable(Qt5::\${t} IMPORTED)
    set_target_properties(Qt5::\${t} PROPERTIES IMPORTED_LOCATION /usr/lib/qt5/bin/\${t})
  endif()
endforeach()
set(Qt5Core_VERSION_MAJOR 5)
set(Qt5Core_VERSION_MINOR 15)
set(Qt5_FOUND TRUE)
CMAKE
printf 'set(PACKAGE_VERSION 5.15.8)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n' \
    >"$stub/lib/cmake/Qt5/Qt5ConfigVersion.cmake"
cat >"$stub/lib/cmake/glog/glogConfig.cmake" <<CMAKE
add_library(glog::glog INTERFACE IMPORTED)
set_target_properties(glog::glog PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$stub/include")
CMAKE
cat >"$stub/lib/cmake/GTest/GTestConfig.cmake" <<CMAKE
foreach(t gtest gtest_main gmock gmock_main)
  add_library(GTest::\${t} INTERFACE IMPORTED)
  set_target_properties(GTest::\${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$stub/include")
endforeach()
CMAKE

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="$top/tools/windows/mingw-$arch.cmake" \
    -DVELDRA_WINDOWS_ROOTS="$stub" -DCMAKE_PREFIX_PATH="$stub" \
    -DVELDRA_TESTS=ON -DVELDRA_BENCH=OFF >"$build/configure.log" \
    || { cat "$build/configure.log" >&2; exit 1; }

# Every target is tried; the programs' links fail (no Qt to link), nothing else may.
log="$build/compile.log"
cmake --build "$build" -j "$(nproc)" -- -k 0 >"$log" 2>&1 || true
problems="$(grep -E 'warning:|error:' "$log" \
    | grep -vE 'undefined reference|collect2: error: ld returned|ld: cannot find -l' || true)"
failed="$(grep -E '^FAILED: ' "$log" | grep -vE '\.exe *$' || true)"
for dll in wlp_dll.dll Tango_DLL.dll tango_sim_no_setpos/Tango_DLL.dll tango_sim_no_optional/Tango_DLL.dll; do
    [ -f "$build/lib/$dll" ] || failed="$failed"$'\n'"no $dll"
done
problems="$problems${failed:+$'\n'$failed}"
if [ -n "$problems" ]; then
    echo "$problems" >&2
    echo "MinGW ($arch) found the problems above; the whole output: $log" >&2
    exit 1
fi
echo "Every Windows source compiled warning-free with MinGW ($arch); the virtual station's DLLs linked."
