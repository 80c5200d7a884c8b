#!/usr/bin/env bash
# Installs, when missing, what the Windows cross-build and its Wine run need from
# Debian: MinGW-w64 (posix threads, both bitnesses), Wine, Xvfb, and the tools
# that fetch and build the Qt, glog and GoogleTest sources. Through sudo when not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev perl python3
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
    wine wine64 xvfb xauth x11-apps imagemagick fonts-dejavu-core
    libgtest-dev qtbase5-dev-tools
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages come from the machine's own Debian mirror: its deb entries are
# copied once as deb-src entries, so that no host is written into the project.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ \
   && ! grep -qs '^deb-src' /etc/apt/sources.list 2>/dev/null; then
    src=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        sed 's/^Types:.*$/Types: deb-src/' "$f" >>"$src"
        echo >>"$src"
    done
    if [ -s "$src" ]; then
        $sudo install -m 644 "$src" /etc/apt/sources.list.d/veldra-deb-src.sources
        $sudo apt-get update -qq
    fi
    rm -f "$src"
fi
