#!/usr/bin/env bash
# Checks a release folder for real on a bare Debian 12: in a minimal root
# (debootstrap minbase: no Qt, FluidSynth, FFmpeg, UnRAR library, fonts or
# fontconfig setup) it runs the folder's setup on the offscreen platform with
# SETUP_SELF_CHECK, which shows the main window, says whether its fonts draw
# letters, presses Install and Extract and ends; then it prints which
# libraries the process loaded from the folder and which from the system, and
# compares what landed in the destination folder with what `unrar x` (on this
# machine) makes of the release's own archive. When Xvfb is at hand it does
# the same once more on the X11 platform, the one people use. Then the
# folder's setup --check.
#
# Exits 0 only when every pass held: setup ended well, every letter of the
# main window's texts and of the text viewer's was drawn from a font (the
# viewer in DejaVu Sans Mono; Qt is asked for each letter's glyph), the
# installed tree equals the archive's, and --check found the release sound,
# its fonts drawing every character of its texts and names.
# Each failure is said as it is found, and at the end with the others.
#
#   scripts/check-release-in-chroot.sh RELEASE_FOLDER [ROOT]
# install.ini is read by the ini_value tool of the build (INI_VALUE, by
# default build/ini_value of this checkout), as setup reads it.
# ROOT: a minimal Debian 12 root to use. When it is missing or empty, one is
# made there with debootstrap (downloads some 40 MB); without ROOT it is made
# in this user's cache, ${XDG_CACHE_HOME:-~/.cache}/vexn-installer/release-check-root,
# and kept for the next run. The release folder is copied to ROOT/opt/release.
# The main window's pictures go to a folder of this run's own
# (${TMPDIR:-/tmp}/release-check.XXXXXX), which it names. Needs root (mount,
# chroot). Run by hand; it is not part of the test command.
set -euo pipefail

me=check-release
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

folder=${1:?usage: check-release-in-chroot.sh RELEASE_FOLDER [ROOT]}
root=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/vexn-installer/release-check-root}
[ -x "$folder/setup" ] || die "no setup in $folder (scripts/make-release.sh makes a release folder)"
[ "$(id -u)" -eq 0 ] || die "needs root (mount, chroot)"
folder=$(cd "$folder" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
ini_value=${INI_VALUE:-$repo/build/ini_value}
[ -x "$ini_value" ] || die "no ini_value at $ini_value (cmake --build build --target ini_value, or set INI_VALUE)"

if [ ! -x "$root/bin/sh" ]; then
    command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
    mkdir -p "$root"
    [ -z "$(ls -A "$root")" ] || die "$root is neither empty nor a system root"
    echo "check-release: making a minimal Debian 12 root in $root"
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
root=$(cd "$root" && pwd)
[ "$root" != / ] || die "the root must not be /"

# A fair check only: nothing that the folder should bring may be there.
for lib in libQt6Core.so.6 libfluidsynth.so.3 libavcodec.so.59 libunrar.so.5 libxcb.so.1; do
    for dir in usr/lib/x86_64-linux-gnu lib/x86_64-linux-gnu; do
        [ ! -e "$root/$dir/$lib" ] || die "$root already has $lib; use a minimal root"
    done
done

started=$(date +%s)
pictures=$(mktemp -d "${TMPDIR:-/tmp}/release-check.XXXXXX")
mounted=()
xvfb_pid=""
unpacked=""
cleanup() {
    local i
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$unpacked" ] || rm -rf "$unpacked"
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
}
trap cleanup EXIT INT TERM
for fs in proc sys dev; do
    mkdir -p "$root/$fs"
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done

# The destination install.ini names, as the program reads it for root.
inst=$("$ini_value" "$folder/install.ini" install sInstallDir)
inst=${inst//\\//}
case $inst in "~"*) inst=/root${inst#\~} ;; /*) ;; *) die "sInstallDir ($inst) is not absolute; cannot check it" ;; esac
rm -rf "$root/opt/release"
mkdir -p "$root/opt"
cp -a "$folder" "$root/opt/release"

# What the installation must give: the release's own archive as unrar x
# unpacks it, here, outside the root.
archive=$("$ini_value" "$folder/install.ini" install sRarFile)
archive=${archive//\\//}
command -v unrar >/dev/null || die "unrar is missing here (package unrar); it unpacks the archive to compare with"
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/release-check-expected.XXXXXX")
(cd "$unpacked" && unrar x -p- -idq "$folder/$archive") ||
    die "unrar x could not unpack $archive (an encrypted archive cannot be installed by the self-check)"

proved=()
failed=()
fault() {
    echo "check-release: FAULT: $*"
    failed+=("$*")
}

# One run of setup on a platform; prints what it loaded from where and what
# it installed, and adds to $proved or $failed.
check_pass() {
    local platform=$1 tag=$2 began
    shift 2
    began=$(date +%s)
    rm -rf "$root$inst" "$root/tmp/release-check"
    mkdir -p "$root/tmp/release-check"
    echo "check-release: running /opt/release/setup in $root ($platform, SETUP_SELF_CHECK)"
    set +e
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" \
        QT_QPA_PLATFORM=$platform SETUP_SELF_CHECK=/tmp/release-check/main-window.png \
        LD_DEBUG=libs LD_DEBUG_OUTPUT=/tmp/release-check/ld \
        /usr/bin/timeout 120 /opt/release/setup 2>&1 | tee "$root/tmp/release-check/out" | sed 's/^/    /'
    local status=${PIPESTATUS[0]}
    set -e
    echo "check-release: setup ended with status $status after $(($(date +%s) - began)) s"
    local before=${#failed[@]}
    [ "$status" -eq 0 ] || fault "$platform: setup ended with status $status"
    # The self-check draws two words of as many letters in each window's
    # font: without a font both are the same row of empty boxes.
    local out=$root/tmp/release-check/out
    grep -q '^self-check: text drawn in the main window ' "$out" ||
        fault "$platform: the main window's text is not drawn ($(grep -m1 'self-check: text .* main window' "$out" || echo 'not said'))"
    grep -q '^self-check: text drawn in the text viewer (font DejaVu Sans Mono)' "$out" ||
        fault "$platform: the text viewer's text is not drawn in DejaVu Sans Mono ($(grep -m1 'self-check: text .* text viewer' "$out" || echo 'not said'))"

    # The loader's log: every object it initialised, with the path it used.
    local loaded from_folder from_system
    loaded=$(cat "$root"/tmp/release-check/ld.* 2>/dev/null | sed -n 's/.*calling init: //p' | sort -u)
    [ -n "$loaded" ] || die "the loader wrote no log; setup did not start"
    from_folder=$(grep '^/opt/release/' <<<"$loaded" | sed 's|^/opt/release/||' || true)
    from_system=$(grep -v '^/opt/release/' <<<"$loaded" || true)
    echo "check-release: $(grep -c . <<<"$from_folder" || true) objects loaded from the release folder:"
    tr '\n' ' ' <<<"$from_folder" | fold -s -w 110 | sed 's/^/    /'
    echo
    echo "check-release: $(grep -c . <<<"$from_system" || true) from the system:"
    tr '\n' ' ' <<<"$from_system" | fold -s -w 110 | sed 's/^/    /'
    echo
    if [ -f "$root/tmp/release-check/main-window.png" ]; then
        cp "$root/tmp/release-check/main-window.png" "$pictures/main-window-$tag.png"
        echo "check-release: the main window's picture: $pictures/main-window-$tag.png"
    fi

    local dest=$root$inst result
    if [ -d "$dest" ] && [ -n "$(ls -A "$dest")" ]; then
        echo "check-release: installed $(find "$dest" -type f | wc -l) files in $inst"
        if diff -r "$unpacked" "$dest"; then
            echo "check-release: they equal unrar x of $archive, byte for byte"
        else
            fault "$platform: the installed tree differs from unrar x of $archive"
        fi
    else
        fault "$platform: nothing was installed in $inst"
    fi
    grep -q '^libunrar.so$' <<<"$from_folder" || fault "$platform: our UnRAR build was not loaded from the folder"
    grep -q "^lib/plugins/platforms/" <<<"$from_folder" || fault "$platform: the platform plugin did not come from the folder"
    if [ ${#failed[@]} -eq "$before" ]; then
        proved+=("$platform: start-up, the windows' text drawn, installation of $archive equal to unrar x, our UnRAR build and the platform plugin from the folder ($(($(date +%s) - began)) s)")
    fi
}

check_pass offscreen offscreen

# The release check as a publisher runs it: the clip decoded frame by frame
# with the folder's FFmpeg, the tune rendered into memory by its FluidSynth.
echo "check-release: running /opt/release/setup --check /opt/release in $root"
began=$(date +%s)
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 TMPDIR=/tmp \
    /usr/bin/timeout 120 /opt/release/setup --check /opt/release 2>&1 | tee "$pictures/check" | sed 's/^/    /'
status=${PIPESTATUS[0]}
set -e
echo "check-release: the release check ended with status $status after $(($(date +%s) - began)) s"
# The fonts the folder ships, asked of Qt for each character the release
# shows: those that none of them draws are boxes on this machine.
while IFS= read -r line; do
    fault "--check: ${line#FAULT  fonts        }"
done < <(grep '^FAULT  fonts ' "$pictures/check" | sed 's/\. To do:.*//')
grep -q '^ok     fonts ' "$pictures/check" || fault "--check: the fonts were not found to draw every character of the release"
if [ "$status" -eq 0 ]; then
    proved+=("--check: the release sound, the clip decoded and the tune rendered with the folder's libraries")
else
    fault "--check: the release check ended with status $status"
fi

# The X11 platform too when an X server can be had: Xvfb on this machine,
# its socket bound into the root.
if command -v Xvfb >/dev/null; then
    display=$((90 + RANDOM % 100))
    Xvfb ":$display" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    if [ -S "/tmp/.X11-unix/X$display" ]; then
        mkdir -p "$root/tmp/.X11-unix"
        mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        mounted+=("$root/tmp/.X11-unix")
        check_pass xcb x11 DISPLAY=":$display"
    else
        echo "check-release: Xvfb did not start; the X11 platform is not checked"
    fi
else
    echo "check-release: no Xvfb here (package xvfb); the X11 platform is not checked"
fi

[ ${#proved[@]} -eq 0 ] || printf 'check-release: proved: %s\n' "${proved[@]}"
echo "check-release: $(($(date +%s) - started)) s in all"
if [ ${#failed[@]} -gt 0 ]; then
    printf 'check-release: FAILED: %s\n' "${failed[@]}"
    exit 1
fi
