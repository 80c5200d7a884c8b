#!/usr/bin/env bash
# Builds, once, the libraries the Windows build of the station links against:
# Qt 5.15 qtbase (Core, Gui, Widgets, Test, the windows and offscreen platform
# plugins), glog and GoogleTest, all from Debian's sources, cross-compiled with
# MinGW-w64 (posix threads) into "$VELDRA_WINDOWS_CACHE/<arch>/".
#
#   tools/windows/build_deps.sh [x86_64|i686]
#
# A part that is already in the cache (its stamp file is there) is not built again.
# The first Qt build takes about 20 minutes on 2 cores.
set -euo pipefail
arch="${1:-x86_64}"
case "$arch" in
    x86_64|i686) ;;
    *) echo "unknown architecture: $arch (x86_64 or i686)" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${VELDRA_WINDOWS_CACHE:-$HOME/.cache/veldra-windows}"
triplet="$arch-w64-mingw32"
prefix="$cache/$arch"
sources="$cache/sources"
jobs="$(nproc)"
mkdir -p "$prefix" "$sources"

# Debian's source packages, fetched once and shared by both architectures.
fetch_source() { # package, folder glob
    local package="$1" glob="$2"
    local dir
    dir="$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$glob" | head -n 1)"
    if [ -z "$dir" ]; then
        (cd "$sources" && apt-get source -qq "$package") >&2
        dir="$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$glob" | head -n 1)"
    fi
    [ -n "$dir" ] || { echo "no source of $package" >&2; exit 1; }
    echo "$dir"
}

toolchain="$here/mingw-$arch.cmake"

if [ ! -e "$prefix/qt.stamp" ]; then
    qtsrc="$(fetch_source qtbase-opensource-src 'qtbase-opensource-src-5.15*')"
    build="$cache/build-$arch/qtbase"
    rm -rf "$build" "$prefix/qt"
    mkdir -p "$build"
    echo "Configuring Qt ($arch) in $build"
    (cd "$build" && "$qtsrc/configure" -prefix "$prefix/qt" \
        -xplatform win32-g++ -device-option CROSS_COMPILE="$triplet-" \
        -release -opensource -confirm-license -nomake tests -nomake examples \
        -no-opengl -no-dbus -no-icu -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre \
        -qt-freetype -no-fontconfig -no-feature-sql -no-feature-network \
        -no-feature-concurrent -no-feature-xml -no-feature-tabletevent \
        -no-pch) >"$cache/qt-$arch-configure.log" 2>&1 \
        || { tail -40 "$cache/qt-$arch-configure.log"; exit 1; }
    echo "Building Qt ($arch); the log is $cache/qt-$arch-build.log"
    (cd "$build" && make -j"$jobs" && make install) >"$cache/qt-$arch-build.log" 2>&1 \
        || { tail -40 "$cache/qt-$arch-build.log"; exit 1; }
    rm -rf "$build"
    touch "$prefix/qt.stamp"
fi

cmake_cross() { # source, build, install prefix, extra options...
    local src="$1" build="$2" install="$3"
    shift 3
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$install" "$@"
    cmake --build "$build" -j "$jobs"
    cmake --install "$build"
}

if [ ! -e "$prefix/glog.stamp" ]; then
    glogsrc="$(fetch_source google-glog 'google-glog-0*')"
    rm -rf "$cache/build-$arch/glog"
    cmake_cross "$glogsrc" "$cache/build-$arch/glog" "$prefix/glog" \
        -DBUILD_SHARED_LIBS=ON -DWITH_GFLAGS=OFF -DWITH_GTEST=OFF -DWITH_UNWIND=OFF \
        -DBUILD_TESTING=OFF >"$cache/glog-$arch.log" 2>&1 \
        || { tail -40 "$cache/glog-$arch.log"; exit 1; }
    touch "$prefix/glog.stamp"
fi

if [ ! -e "$prefix/gtest.stamp" ]; then
    rm -rf "$cache/build-$arch/gtest"
    cmake_cross /usr/src/googletest "$cache/build-$arch/gtest" "$prefix/gtest" \
        -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >"$cache/gtest-$arch.log" 2>&1 \
        || { tail -40 "$cache/gtest-$arch.log"; exit 1; }
    touch "$prefix/gtest.stamp"
fi
echo "Windows libraries ($arch) are in $prefix"
