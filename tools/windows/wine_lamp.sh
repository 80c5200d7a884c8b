# Virtual UV sources for the Windows build under Wine: the Linux program
# veldra_uv_sim on a pseudo-terminal, behind a COM port of a Wine prefix
# ($WINEPREFIX, default ~/.wine).
#
# Wine keeps its port map twice: the prefix's link dosdevices/comN, which it
# follows when a program opens COMN, and the value "COMN" of the registry key
# HKLM\Software\Wine\Ports, from which it writes that link again whenever its
# server starts. Both are set, so the map holds whether a server runs already
# or starts later.
#
# Sourced:
#   wine_lamp <linux build> <folder> COMN [veldra_uv_sim options...]
#       starts a lamp linked at <folder>/lamp-comN.pty, journal
#       <folder>/lamp-comN.journal (a --journal among the options wins), and
#       maps COMN to it. (Not "COMN.journal": Windows takes COMN with any
#       extension for the port itself.) The lamp ends with the calling shell.
#   wine_test_lamps <linux build> <folder>
#       the lamps tests/uv/test_lc8_control_windows.cpp talks to, with the
#       variables that name them exported.
#   stop_wine_lamps
#       stops them all and takes their ports out of the prefix; a Wine server
#       started here is ended too (with every Wine program of the prefix).
# Run:
#   bash tools/windows/wine_lamp.sh <linux build> <folder> [command...]
#       starts the test lamps, runs the command with their variables (a shell
#       without one), then stops them.

wine_lamp_pids=()
wine_lamp_ports=()
wine_lamp_server_pid=""

# A Wine server started here runs in the foreground of this session instead of
# a session of its own: a session leader would make the first pseudo-terminal it
# opens its controlling terminal and get a hang-up signal (and print its whole
# object table) when a lamp hangs up. A server already running is left alone.
wine_lamp_server() {
    [ -n "$wine_lamp_server_pid" ] && return 0
    wineserver -f -p 2>/dev/null &
    wine_lamp_server_pid=$!
    sleep 0.5
    if ! kill -0 "$wine_lamp_server_pid" 2>/dev/null; then
        wine_lamp_server_pid="none" # one was running already
    fi
}

wine_lamp() {
    local build="$1" folder="$2" port="$3"
    shift 3
    local lower link
    lower="$(echo "$port" | tr '[:upper:]' '[:lower:]')"
    link="$folder/lamp-$lower.pty"
    mkdir -p "$folder"
    wine_lamp_server
    "$build/bin/veldra_uv_sim" --link "$link" --journal "$folder/lamp-$lower.journal" \
        --exit-with-parent "$@" &
    wine_lamp_pids+=($!)
    for _ in $(seq 100); do
        [ -L "$link" ] && break
        sleep 0.05
    done
    if [ ! -L "$link" ]; then
        echo "The virtual UV source for $port did not come up." >&2
        return 1
    fi
    local device
    device="$(readlink "$link")"
    WINEDEBUG=-all wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$device" /f \
        >/dev/null
    mkdir -p "${WINEPREFIX:-$HOME/.wine}/dosdevices"
    ln -sfn "$device" "${WINEPREFIX:-$HOME/.wine}/dosdevices/$lower"
    wine_lamp_ports+=("$port")
}

wine_test_lamps() {
    local build="$1" folder="$2"
    wine_lamp "$build" "$folder" COM5 || return 1
    # Replies one byte at a time, far apart: they must arrive piece by piece.
    wine_lamp "$build" "$folder" COM6 --split --byte-pause-ms 30 || return 1
    # Closes its end of the line half a second after the first "S1".
    wine_lamp "$build" "$folder" COM7 --hangup-after-s1 0.5 || return 1
    export VELDRA_TEST_LAMP_PORT=COM5 VELDRA_TEST_LAMP_JOURNAL="$folder/lamp-com5.journal"
    export VELDRA_TEST_SPLIT_LAMP_PORT=COM6 VELDRA_TEST_SPLIT_LAMP_JOURNAL="$folder/lamp-com6.journal"
    export VELDRA_TEST_HANGUP_LAMP_PORT=COM7 VELDRA_TEST_HANGUP_LAMP_JOURNAL="$folder/lamp-com7.journal"
}

stop_wine_lamps() {
    local pid port
    for pid in "${wine_lamp_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null || true
    done
    for port in "${wine_lamp_ports[@]}"; do
        WINEDEBUG=-all wine reg delete 'HKLM\Software\Wine\Ports' /v "$port" /f >/dev/null 2>&1
        rm -f "${WINEPREFIX:-$HOME/.wine}/dosdevices/$(echo "$port" | tr '[:upper:]' '[:lower:]')"
    done
    if [ -n "$wine_lamp_server_pid" ] && [ "$wine_lamp_server_pid" != none ]; then
        wineserver -k 2>/dev/null
        wait "$wine_lamp_server_pid" 2>/dev/null || true
    fi
    wine_lamp_pids=()
    wine_lamp_ports=()
    wine_lamp_server_pid=""
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    if [ $# -lt 2 ]; then
        echo "usage: $0 <linux build> <folder> [command...]" >&2
        exit 2
    fi
    build="$1" folder="$2"
    shift 2
    trap stop_wine_lamps EXIT
    wine_test_lamps "$build" "$folder" || exit 1
    if [ $# -gt 0 ]; then
        "$@"
    else
        echo "Lamps on COM5 (plain), COM6 (split), COM7 (hangs up); end the shell to stop them."
        "${SHELL:-bash}"
    fi
fi
