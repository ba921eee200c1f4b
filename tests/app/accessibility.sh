#!/usr/bin/env bash
# Starts the demo release's installer under Xvfb with its own session bus and
# checks, over the accessibility bus, what a screen reader finds in the main
# window. Usage: accessibility.sh <demo-release folder>
set -euo pipefail
demo=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export demo here
exec bash "$here/with_xvfb.sh" 1024x768x24 dbus-run-session -- bash -c '
    cd "$demo"
    # No sound card here: SDL'"'"'s silent output lets the tune play.
    start_app env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb ./setup
    set +e
    /usr/bin/python3 "$here/accessibility.py" "$demo/install.ini"
    status=$?
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    exit $status
'
