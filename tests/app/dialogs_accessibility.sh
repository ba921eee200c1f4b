#!/usr/bin/env bash
# Shows every dialog of the installer on the demo release under Xvfb with its
# own session bus, and checks over the accessibility bus what a screen reader
# finds in them. Usage: dialogs_accessibility.sh <dialog_tour> <demo-release>
set -euo pipefail
tour=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
demo=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export tour demo here
exec bash "$here/with_xvfb.sh" 1600x1200x24 dbus-run-session -- bash -c '
    start_app env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb "$tour" hold "$demo"
    set +e
    /usr/bin/python3 "$here/dialogs_accessibility.py"
    status=$?
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    exit $status
'
