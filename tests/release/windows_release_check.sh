#!/usr/bin/env bash
# scripts/make-release.sh --windows judges a packager's release with the
# Windows program before it packs it: setup.exe --check under Wine. A release
# whose archive holds a name Windows cannot hold (a device name, sound on
# Linux) is refused, with the check's fault and nothing packed; the same
# release without that name is packed, and the zip holds the folder.
#
#   windows_release_check.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD TUNE CLIP
# Exits 77 (skipped) when the Windows build has no setup.exe yet
# (scripts/build-windows.sh makes it; the test command runs it first).
set -euo pipefail
source_dir=$1 host_build=$2 win_build=$3 tune=$4 clip=$5
if [ ! -f "$win_build/release/setup.exe" ]; then
    echo "SKIP  no setup.exe in $win_build/release (bash scripts/build-windows.sh)"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
fail() {
    echo "FAIL  $*"
    exit 1
}

# make_release NAME FILE...: a release of the files given (below files/),
# packed by rar, with the demo's tune and clip.
make_release() {
    local release=$work/$1
    shift
    mkdir -p "$release"
    (cd "$work/files" && rar a -ma5 -idq ${RAR_SWITCHES:-} -- "$release/game.rar" "$@") || fail "rar could not pack $*"
    cp "$tune" "$release/tune.mid"
    cp "$clip" "$release/outro.avi"
    printf 'About\r\n' >"$release/info.nfo"
    printf 'Windows check\r\n' >"$release/file_id.diz"
    printf '[install]\r\nsTitle=Windows Check\r\nsInstallDir=C:\\Games\\Check\r\nnSpaceRequired=1\r\n%s\r\n' \
        'sRarFile=game.rar' >"$release/install.ini"
    printf 'sDizFile=file_id.diz\r\nsNfoFile=info.nfo\r\nsMidiFile=tune.mid\r\nsAviFile=outro.avi\r\n' \
        >>"$release/install.ini"
}
# windows_release NAME: make-release.sh --windows of it into out-NAME; its
# output in NAME.out, its status returned.
windows_release() {
    HOST_BUILD=$host_build bash "$source_dir/scripts/make-release.sh" --windows --no-build --build "$win_build" \
        --out "$work/out-$1" "$work/$1/install.ini" >"$work/$1.out" 2>&1
}

mkdir -p "$work/files/docs"
echo "read me" >"$work/files/docs/readme.txt"
echo "a device" >"$work/files/docs/con.txt"

make_release faulty docs/readme.txt docs/con.txt
# The Linux build holds the name: only the Windows rules refuse it.
mkdir -p "$work/linux"
(cd "$work/linux" && unrar x -idq "$work/faulty/game.rar") || fail "unrar x could not unpack the faulty release"
[ -f "$work/linux/docs/con.txt" ] || fail "the name is one Linux cannot hold either: this test shows nothing"
if windows_release faulty; then
    cat "$work/faulty.out"
    fail "a release with a name Windows cannot hold was packed"
fi
grep -q '^FAULT  *archive .*con\.txt' "$work/faulty.out" ||
    { cat "$work/faulty.out"; fail "the check's fault does not name con.txt"; }
grep -q 'is not sound under Windows (setup.exe --check above); nothing was packed' "$work/faulty.out" ||
    { cat "$work/faulty.out"; fail "the refusal does not say why"; }
[ -z "$(find "$work/out-faulty" -name '*.zip')" ] || fail "a zip was made of the faulty release"
echo "PASS  refused before packing: $(grep '^FAULT' "$work/faulty.out" | head -n 1)"

make_release sound docs/readme.txt
windows_release sound || { cat "$work/sound.out"; fail "the sound release was refused"; }
grep -q '^The release would install cleanly\.' "$work/sound.out" || { cat "$work/sound.out"; fail "no check was run"; }
zip=$work/out-sound/Windows-Check-release.zip
[ -f "$zip" ] || fail "no zip of the sound release: $(ls "$work/out-sound")"
(cd "$work" && mkdir unzipped && cd unzipped && cmake -E tar xf "$zip") || fail "the zip does not unpack"
[ -n "$(find "$work/unzipped" -name setup.exe)" ] && [ -n "$(find "$work/unzipped" -name game.rar)" ] ||
    fail "the zip lacks setup.exe or the archive: $(cd "$work/unzipped" && find . | head)"
echo "PASS  the sound release was checked under Wine and packed"

# Links packed on Linux (rar -ol), which Wine cannot make: the check says
# they stand as hard links, as a note, and the release is packed.
mkdir -p "$work/files/lib"
printf 'ELF' >"$work/files/lib/libfoo.so.1.2"
ln -s libfoo.so.1 "$work/files/lib/libfoo.so"
ln -s libfoo.so.1.2 "$work/files/lib/libfoo.so.1"
RAR_SWITCHES=-ol make_release links lib/libfoo.so lib/libfoo.so.1 lib/libfoo.so.1.2
windows_release links || { cat "$work/links.out"; fail "the release with links was refused"; }
grep -q '^note  *links  *2 symbolic links were made as hard links, junctions or copies' "$work/links.out" ||
    { cat "$work/links.out"; fail "the check does not say how the links stand"; }
[ -f "$work/out-links/Windows-Check-release.zip" ] || fail "no zip of the release with links"
echo "PASS  a release with links was checked under Wine, its links told as a note, and packed"
