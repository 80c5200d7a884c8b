# Sourced by tools/check_windows.sh: the Wine prefix and environment the Windows
# build runs in.

# A Unix path as Wine names it (drive Z: is the Unix root).
wine_path() {
    local unix="$1"
    printf 'Z:%s' "${unix//\//\\}"
}

# Usage: wine_prepare <prefix folder> <x86_64|i686> <folder of the Windows libraries> <build>
# The build's lib folder holds the virtual board and stage DLLs: on the search
# path as a real station's DLLs would lie beside the program.
wine_prepare() {
    local prefix="$1" arch="$2" libs="$3" build="$4" gcc_dir
    export WINEPREFIX="$prefix"
    export WINEDEBUG="${WINEDEBUG:--all}"
    # No Mono or Gecko: the station's programs use neither, and the prefix is
    # made without asking for them.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    # A program that crashes ends with Wine's report on its standard error
    # instead of a dialog that waits for a click nobody gives.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    gcc_dir="$(dirname "$("$arch-w64-mingw32-gcc-posix" -print-libgcc-file-name)")"
    local parts=(
        "$(wine_path "$build/lib")"
        "$(wine_path "$libs/qt/bin")"
        "$(wine_path "$libs/glog/bin")"
        "$(wine_path "$gcc_dir")"
        "$(wine_path "/usr/$arch-w64-mingw32/lib")"
    )
    local joined
    joined="$(IFS=';'; echo "${parts[*]}")"
    export WINEPATH="$joined"
    export QT_PLUGIN_PATH="$libs/qt/plugins"
}

# Asks the Windows program `image` to close its windows, as a log-off would,
# and waits for the Unix process `pid` that ran it; kills it after 15 s.
wine_close_windows() {
    local image="$1" pid="$2"
    wine taskkill /im "$image" >/dev/null 2>&1 || true
    for _ in $(seq 150); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    echo "$image did not close; killed" >&2
    wine taskkill /f /im "$image" >/dev/null 2>&1 || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Ends the prefix's Wine server, if one runs, so that the lamps' script starts
# its own: a server that made itself a session leader takes the first lamp's
# pseudo-terminal as its terminal, and a lamp that hangs up then has it print
# its whole object table.
wine_server_restart() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

# Ends every Windows process of the prefix.
wine_stop_all() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
}
