#!/usr/bin/env bash
# Renders the demo release's main window under Xvfb into docs/screenshots/:
# main-window.png at normal density and main-window@2x.png at twice the
# density, to check the pictures and glyphs stay sharp; main-window-hover.png
# with the pointer on a button, to show its hover state.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target demo-release >/dev/null
mkdir -p docs/screenshots

shoot() {  # shoot <scale> <file> [<x> <y>: where the pointer rests]
    local scale=$1 out=$root/docs/screenshots/$2
    local w=$((760 * scale)) h=$((500 * scale))
    # By default the pointer rests in the middle of the screen, away from the window.
    local px=${3:-$((w + 100))} py=${4:-$((h + 100))}
    xvfb-run -a -s "-screen 0 $((w * 2 + 200))x$((h * 2 + 200))x24" bash -c '
        cd "$0/build/demo-release"
        # No sound card here: SDL'"'"'s silent output lets the tune play.
        SDL_AUDIODRIVER=dummy QT_SCALE_FACTOR='"$scale"' ./setup &
        pid=$!
        sleep 8
        /usr/bin/python3 "$0/scripts/move_pointer.py" '"$px $py"'
        sleep 1
        ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size '"${w}x${h}"' -i "$DISPLAY+0,0" \
            -frames:v 1 "$1"
        kill $pid 2>/dev/null; sleep 1; kill -9 $pid 2>/dev/null
        wait $pid 2>/dev/null || true
    ' "$root" "$out"
    echo "wrote $out"
}

# The whole screen: the window fits it at either scale (on 1280x800 at 2x its
# room is 640x400, less than the window's design size).
screen() {  # screen <width> <height> <scale> <file>
    local out=$root/docs/screenshots/$4
    xvfb-run -a -s "-screen 0 $1x$2x24" bash -c '
        cd "$0/build/demo-release"
        SDL_AUDIODRIVER=dummy QT_SCALE_FACTOR='"$3"' ./setup &
        pid=$!
        sleep 8
        ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size '"$1x$2"' -i "$DISPLAY+0,0" -frames:v 1 "$1"
        kill $pid 2>/dev/null; sleep 1; kill -9 $pid 2>/dev/null
        wait $pid 2>/dev/null || true
    ' "$root" "$out"
    echo "wrote $out"
}

shoot 1 main-window.png
shoot 2 main-window@2x.png
for size in 1280x800 2560x1600; do
    screen "${size%x*}" "${size#*x}" 1 "screen-$size.png"
    screen "${size%x*}" "${size#*x}" 2 "screen-$size@2x.png"
done
shoot 1 main-window-hover.png 715 240 # on "Change folder", right of its text

# --- The dialogs: each rendered by dialog_tour on the demo release ----------
cmake --build build --target dialog_tour >/dev/null
for scale in 1 2; do
    suffix=$([ "$scale" = 2 ] && echo @2x || true)
    xvfb-run -a -s "-screen 0 1600x1200x24" env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale SDL_AUDIODRIVER=dummy \
        build/dialog_tour shots "$root/build/demo-release" "$root/docs/screenshots" "$suffix"
done
