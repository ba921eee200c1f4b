#!/usr/bin/env bash
# A packager's release, ready to publish: from the release's install.ini (and
# the files beside it that it names) the folder that runs on a bare machine
# and its archive, for Linux (NAME.tar.xz) or for Windows (NAME.zip), NAME
# being the title with "-release" (scripts/pack-release.sh). Builds what it
# needs first, in the build folder.
#
#   scripts/make-release.sh [--windows] [--out DIR] [--folder DIR] [--no-archive]
#                           [--build DIR] [--no-build] [--goal MB,MB]
#                           [--sign CERT.p12 [--sign-password-file F] [--timestamp URL]]
#                           INSTALL_INI
#   --windows     setup.exe and unrar.dll (scripts/build-windows.sh) instead
#                 of the Linux folder
#   --out DIR     where the folder and the archive go (default: the current
#                 folder)
#   --folder DIR  the folder itself (default: DIR/NAME, or DIR/NAME-windows)
#   --no-archive  the folder only
#   --build DIR   the build folder (default: build, or build-win with
#                 --windows); made when missing
#   --unrar DIR   the folder of our libunrar.so with its licence (default:
#                 the build's unrar-build, scripts/build-unrar.sh)
#   --no-build    take the build folder as it is (the build's own targets
#                 and the tests call it so)
#   --goal MB,MB  says the sizes the folder and the archive should stay under
#   --sign CERT.p12  signs setup.exe with Authenticode (osslsigncode), with
#                 the code-signing key and certificate of a PKCS#12 file;
#                 --windows only
#   --sign-password-file F  its password: the file's first line
#   --timestamp URL  an RFC 3161 time-stamp server for the signature
# The folder's own setup checks the release (--check) before it is packed:
# on Linux setup itself, for Windows setup.exe under Wine (a prefix of its
# own, removed afterwards), setup.exe signed before that. Prints the folder's
# and the archive's size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=make-release
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

unrar="" windows=0 out=$PWD folder="" archive=1 build="" do_build=1 goal="" ini=""
sign="" sign_pass="" timestamp=""
while [ $# -gt 0 ]; do
    case $1 in
        --windows) windows=1; shift ;;
        --out) out=$2; shift 2 ;;
        --folder) folder=$2; shift 2 ;;
        --no-archive) archive=0; shift ;;
        --build) build=$2; shift 2 ;;
        --no-build) do_build=0; shift ;;
        --unrar) unrar=$2; shift 2 ;;
        --goal) goal=$2; shift 2 ;;
        --sign) sign=$2; shift 2 ;;
        --sign-password-file) sign_pass=$2; shift 2 ;;
        --timestamp) timestamp=$2; shift 2 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$ini" ] || die "one install.ini only"; ini=$1; shift ;;
    esac
done
[ -n "$ini" ] || die "usage: make-release.sh [--windows] [--out DIR] INSTALL_INI (the release's own install.ini)"
[ -f "$ini" ] || die "no install.ini at $ini"
# The signing's faults before anything is built.
if [ -n "$sign" ]; then
    [ $windows -eq 1 ] || die "--sign signs setup.exe, which only a Windows release has (add --windows)"
    command -v osslsigncode >/dev/null || die "osslsigncode is needed to sign (bash scripts/install-deps.sh)"
    [ -f "$sign" ] || die "no certificate file at $sign (--sign takes a PKCS#12 file, .p12 or .pfx)"
    { : <"$sign"; } 2>/dev/null || die "the certificate file $sign cannot be read"
    if [ -n "$sign_pass" ]; then
        [ -f "$sign_pass" ] || die "no password file at $sign_pass"
        { : <"$sign_pass"; } 2>/dev/null || die "the password file $sign_pass cannot be read"
    fi
else
    [ -z "$sign_pass$timestamp" ] || die "--sign-password-file and --timestamp go with --sign"
fi
ini=$(cd "$(dirname "$ini")" && pwd)/$(basename "$ini")
[ -n "$build" ] || { [ $windows -eq 1 ] && build=$root/build-win || build=$root/build; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
folder_goal=${goal%%,*} archive_goal=${goal#*,}
[ -n "$goal" ] || archive_goal=""

# --- the programs --------------------------------------------------------------
# ini_value reads install.ini as setup does; it runs here, so it comes from a
# build for this machine (the Linux one, also for a Windows release).
host_build=$build
[ $windows -eq 0 ] || host_build=${HOST_BUILD:-$root/build}
if [ $do_build -eq 1 ]; then
    bash "$root/scripts/install-deps.sh"
    [ -f "$host_build/CMakeCache.txt" ] || cmake -S "$root" -B "$host_build" -G Ninja >/dev/null
    if [ $windows -eq 1 ]; then
        cmake --build "$host_build" -j "${JOBS:-2}" --target ini_value xz_store
        bash "$root/scripts/build-windows.sh"
    else
        cmake --build "$host_build" -j "${JOBS:-2}" --target setup ini_value soundfont_cut xz_store unrar-build release-deps
    fi
fi
ini_value=$host_build/ini_value
[ -x "$ini_value" ] || die "no ini_value in $host_build (cmake --build $host_build --target ini_value)"
# The release's own files first: a fault there is said before anything is made.
bash "$root/scripts/release-files.sh" "$ini_value" "$ini" >/dev/null ||
    die "the release in $(dirname "$ini") is not complete; nothing was made"
# setup.exe --check of the folder under Wine, in a prefix of its own that
# goes afterwards, with no display (the check needs none): the Windows
# program and its UnRAR library judge the release under Windows' rules for
# names and links, as a user's machine would meet it. Its report on standard
# output, without Windows' line ends; its exit status.
windows_check() {
    command -v wine >/dev/null || die "wine is needed to check a Windows release (bash scripts/install-deps.sh)"
    local prefix status=0
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/make-release-wine.XXXXXX")
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8
        unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
        wineboot -i >/dev/null 2>&1 || true
        timeout 900 wine "$1/setup.exe" --check "Z:${1//\//\\}" 2>&1 | tr -d '\r'
    ) || status=$?
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    return $status
}

# setup.exe in folder $1 signed in place. The password goes to osslsigncode
# on its standard input (-readpass -), so that no command line shows it; a
# signature that fails leaves the folder unsigned and stops the release.
sign_setup() {
    local exe=$1/setup.exe args=(sign -pkcs12 "$sign" -h sha256) log status=0
    [ -z "$sign_pass" ] || args+=(-readpass -)
    [ -z "$timestamp" ] || args+=(-ts "$timestamp")
    rm -f "$exe.signed"
    log=$(head -n 1 "${sign_pass:-/dev/null}" | osslsigncode "${args[@]}" -in "$exe" -out "$exe.signed" 2>&1) ||
        status=$?
    if [ $status -ne 0 ] || [ ! -s "$exe.signed" ]; then
        rm -f "$exe.signed"
        echo "$log" >&2
        [ -z "$timestamp" ] || ! grep -q 'timestamping failed' <<<"$log" ||
            die "no time stamp came from $timestamp (osslsigncode above); nothing was packed"
        die "setup.exe could not be signed with $sign (a wrong password, or no key in it? osslsigncode above); nothing was packed"
    fi
    mv "$exe.signed" "$exe"
    echo "make-release: setup.exe signed with $sign${timestamp:+, time-stamped by $timestamp}"
}

cache() {  # a setting of the build's CMake cache
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -n 1
}

title=$(LC_ALL=C.UTF-8 "$ini_value" "$ini" install sTitle | LC_ALL=C.UTF-8 sed 's/[^[:alnum:]]\{1,\}/-/g; s/^-//; s/-$//')
name=${title:-setup}-release
[ $windows -eq 0 ] || name+=-windows
[ -n "$folder" ] || folder=$out/$name
# The folder is emptied first: never one that holds the release, nor one of
# other files than an earlier run of this command made.
folder=$(realpath -m "$folder")
case "$(dirname "$ini")/" in
    "$folder"/*) die "$folder holds the release itself; name another folder for the result" ;;
esac
if [ -d "$folder" ] && [ -n "$(ls -A "$folder")" ] && [ ! -f "$folder/lib/SHIPPED" ] && [ ! -f "$folder/unrar.dll" ]; then
    die "$folder holds other files, and the release folder is made anew there; name a new folder"
fi

# --- the folder ----------------------------------------------------------------
if [ $windows -eq 0 ]; then
    [ -x "$build/setup" ] || die "no setup in $build (leave out --no-build, or build the setup target)"
    args=(--setup "$build/setup" --ini "$ini" --ini-value "$ini_value" --unrar "${unrar:-$build/unrar-build}")
    soundfont=$(cache RELEASE_SOUNDFONT)
    if [ -n "$soundfont" ]; then
        args+=(--soundfont "$soundfont")
        [ "$(cache RELEASE_SOUNDFONT_CUT)" = OFF ] || [ ! -x "$build/soundfont_cut" ] ||
            args+=(--cut-soundfont "$build/soundfont_cut")
    fi
    lean=$(cache RELEASE_LEAN_LIBS)
    for lib in ${lean//;/ }; do
        prefix=$(bash "$root/scripts/build-release-deps.sh" --prefix "$lib")
        [ -f "$prefix/.built" ] || die "our lean $lib is not built (bash scripts/build-release-deps.sh $lib)"
        args+=(--lib "$prefix/lib")
    done
    [ -z "$folder_goal" ] || args+=(--goal "$folder_goal")
    bash "$root/scripts/make-release-folder.sh" "${args[@]}" "$folder"
    # The folder's own setup judges the release as a user's would meet it:
    # nothing faulty is packed.
    (unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; "$folder/setup" --check "$folder") ||
        die "the release in $(dirname "$ini") is not sound (setup --check above); nothing was packed"
else
    # setup.exe with what it needs beside it, as the Windows build assembles
    # it for the demo: unrar.dll and the licences.
    program=$build/release
    [ -f "$program/setup.exe" ] || die "no setup.exe in $program (bash scripts/build-windows.sh)"
    release=$(dirname "$ini")
    files=$(bash "$root/scripts/release-files.sh" "$ini_value" "$ini") || die "install.ini names a file that is not there"
    rm -rf "$folder"
    mkdir -p "$folder"
    for f in setup.exe unrar.dll unrar-license.txt qt-license-lgpl-3.txt qt-license-gpl-3.txt qt-notice.txt \
        third-party-copyright.txt; do
        [ -f "$program/$f" ] || die "$program lacks $f (bash scripts/build-windows.sh)"
        cp "$program/$f" "$folder/$f"
    done
    cp "$ini" "$folder/install.ini"
    while IFS=$'\t' read -r _ path; do
        mkdir -p "$folder/$(dirname "$path")"
        cp "$release/$path" "$folder/$path"
    done <<<"$files"
    bash "$root/scripts/release-readme.sh" --windows "$ini_value" "$ini" "$folder" >/dev/null
    [ -z "$sign" ] || sign_setup "$folder"
    echo "make-release: $folder:" \
        "$(awk -v b="$(du -sb "$folder" | cut -f1)" 'BEGIN { printf "%.1f MB", b / 1000000 }') in all"
    # As on Linux, the folder's own setup judges the release first.
    windows_check "$folder" ||
        die "the release in $(dirname "$ini") is not sound under Windows (setup.exe --check above); nothing was packed"
fi

# --- the archive ---------------------------------------------------------------
[ $archive -eq 1 ] || exit 0
pack=()
[ $windows -eq 0 ] || pack+=(--zip)
[ ! -x "$host_build/xz_store" ] || pack+=(--store "$host_build/xz_store")
[ -z "$archive_goal" ] || pack+=(--goal "$archive_goal")
bash "$root/scripts/pack-release.sh" "${pack[@]}" "$folder" "$out" "$ini_value"
