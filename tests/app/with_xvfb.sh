#!/usr/bin/env bash
# Runs a command on a private Xvfb. The server picks a free display itself
# (-displayfd), so runs that start at the same moment never share or race for
# one, as they can with xvfb-run -a. Usage: with_xvfb.sh WxHxD command...
#
# The command may call start_app PROGRAM ARGS... to start the program under
# test in the background (its pid in $pid).
set -euo pipefail
screen=$1
shift
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
server_log() {
    echo "--- Xvfb's log:" >&2
    cat "$dir/log" >&2
}
if ! read -r -t 60 number <"$dir/display"; then
    echo "Xvfb did not start:" >&2
    server_log
    exit 1
fi
export DISPLAY=:$number
# Only go on once a client really gets through to the server.
ready=false
for _ in $(seq 100); do
    if xdpyinfo >/dev/null 2>&1; then
        ready=true
        break
    fi
    sleep 0.2
done
if ! $ready; then
    echo "Xvfb on $DISPLAY accepts no client" >&2
    server_log
    exit 1
fi

# A program that ends within its first seconds (it could not reach the
# display or the bus) is started once more before the check goes on.
start_app() {
    "$@" &
    pid=$!
    for _ in $(seq 10); do
        sleep 0.3
        kill -0 "$pid" 2>/dev/null || break
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null || true
        echo "the program ended at start; starting it once more" >&2
        "$@" &
        pid=$!
    fi
}
export -f start_app

status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
    server_log
fi
exit "$status"
