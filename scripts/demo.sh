#!/usr/bin/env bash
# Installs what is missing, builds the installer, assembles the demo release
# in build/demo-release and starts the installer from there. Without a display
# to show it on, it says so and ends with a failure instead of starting it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DBUILD_GUI=ON >/dev/null
cmake --build build -j "$(nproc)" --target demo-release

release=build/demo-release
no_display() {
    echo "demo: the demo release is ready in $release, but $1, so the installer's window cannot be shown." >&2
    echo "demo: start it from a desktop session (or over ssh -X): cd $release && ./setup" >&2
    exit 1
}
# Qt reaches the desktop through X11 (XWayland on a Wayland desktop); a
# platform chosen in QT_QPA_PLATFORM (offscreen, vnc...) needs no display.
if [ -z "${QT_QPA_PLATFORM:-}" ]; then
    [ -n "${DISPLAY:-}" ] || no_display "there is no display (DISPLAY is not set)"
    xdpyinfo >/dev/null 2>&1 || no_display "the display $DISPLAY cannot be reached"
fi
cd "$release"
exec ./setup
