#!/usr/bin/env bash
# Runs a command on a private Xvfb. The server picks a free display itself
# (-displayfd), so runs that start at the same moment never share or race for
# one, as they can with xvfb-run -a. Usage: with_xvfb.sh WxHxD command...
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
if ! read -r -t 60 number <"$dir/display"; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
DISPLAY=:$number "$@"
