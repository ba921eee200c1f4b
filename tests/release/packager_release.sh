#!/usr/bin/env bash
# A packager's own release, not the demo, made here: nested and empty
# folders, names in Cyrillic, Greek and Japanese, a volume set that
# install.ini names with '\'. scripts/make-release.sh builds its folder and
# archive from what the build made; the setup of the unpacked archive must
# find the release sound (--check) and install it unattended, and the
# installed tree must be what `unrar x` makes of the release's archive.
#
#   packager_release.sh SOURCE_DIR BUILD_DIR UNRAR_DIR TUNE CLIP
set -euo pipefail
source_dir=$1 build=$2 unrar_dir=$3 tune=$4 clip=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/packager-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
own_home=$HOME
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
fail() {
    echo "FAIL  $*"
    exit 1
}

# --- the release -------------------------------------------------------------
files=$work/files
mkdir -p "$files/Ebene 1/Ebene 2/Ebene 3" "$files/Leer" "$files/Ebene 1/auch leer" \
    "$files/Привет мир" "$files/日本語フォルダ"
echo "tief unten" >"$files/Ebene 1/Ebene 2/Ebene 3/tief.txt"
echo "Здравствуй" >"$files/Привет мир/файл.txt"
echo "Καλημέρα" >"$files/Ελληνικά.txt"
head -c 300000 /dev/urandom >"$files/日本語フォルダ/データ.bin"
head -c 200000 /dev/urandom >"$files/Ebene 1/Zufall.bin"
release=$work/release
mkdir -p "$release/data"
(cd "$files" && rar a -ma5 -m3 -r -v48k -idq -- "$release/data/rel.rar" .) || fail "rar could not pack the release"
[ -f "$release/data/rel.part01.rar" ] && [ -f "$release/data/rel.part03.rar" ] || fail "rar made no volume set"
cp "$tune" "$release/tune.mid"
cp "$clip" "$release/outro.avi"
printf 'Über diese Veröffentlichung\r\n' >"$release/info.nfo"
printf 'Nordlicht\r\n' >"$release/file_id.diz"
cat >"$release/install.ini" <<'INI'
[install]
sTitle=Nordlicht Über – Прогон
sInstallDir=~/Spiele/Nordlicht
nSpaceRequired=1
sRarFile=data\rel.part01.rar
sDizFile=file_id.diz
sNfoFile=info.nfo
sMidiFile=tune.mid
sAviFile=outro.avi
sScrollText=Willkommen · Καλώς ήρθατε
[Notes]
sLine0=مرحبا بالعالم
sLine1=שלום עולם
sLine2=नमस्ते दुनिया
sLine3=雪が降る
INI

# --- its folder and archive ----------------------------------------------------
out=$work/out
XZ_PRESET=0 bash "$source_dir/scripts/make-release.sh" --no-build --build "$build" --unrar "$unrar_dir" \
    --out "$out" "$release/install.ini" >"$work/made" 2>&1 || { cat "$work/made"; fail "make-release.sh failed"; }
sed 's/^/    /' "$work/made"
name=Nordlicht-Über-Прогон-release
[ -d "$out/$name" ] || fail "no folder $name in $out: $(ls "$out")"
[ -f "$out/$name.tar.xz" ] || fail "no archive $name.tar.xz in $out: $(ls "$out")"
! grep -q goal "$work/made" || fail "a packager's release is measured against the demo's goals"
for f in README.txt fonts/DejaVuSans.ttf fonts/DejaVuSansMono.ttf fonts/dejavu-license.txt fonts/fonts.conf \
    data/rel.part01.rar data/rel.part02.rar data/rel.part03.rar; do
    [ -f "$out/$name/$f" ] || fail "the folder lacks $f"
done
grep -q "tar -xJf $name.tar.xz" "$out/$name/README.txt" || fail "README.txt does not say how to unpack and start it"

# What a user gets: the archive, unpacked, on an account of its own (the
# builds above came from the cache in the real home).
export HOME=$work/home
mkdir -p "$HOME"
mkdir -p "$work/user"
tar -C "$work/user" -xJf "$out/$name.tar.xz" || fail "the archive does not unpack"
setup=$work/user/$name/setup
[ -x "$setup" ] || fail "no runnable setup in the archive"

"$setup" --check >"$work/check" 2>&1 || { cat "$work/check"; fail "setup --check finds the release faulty"; }
grep -q '^FAULT' "$work/check" && { cat "$work/check"; fail "--check reports a fault yet exits 0"; }
# Japanese, Devanagari and the rest are drawn by the fonts the folder
# brings; without the cut Noto fonts the check names what would be boxes.
grep -q '^ok     fonts ' "$work/check" || { cat "$work/check"; fail "--check did not find the fonts drawing every character"; }
ls "$work/user/$name/fonts/"NotoSansCJK*-cut.otf "$work/user/$name/fonts/NotoSansDevanagari-Regular-cut.ttf" \
    "$work/user/$name/fonts/noto-license.txt" >/dev/null || fail "the folder lacks the cut Noto fonts: $(ls "$work/user/$name/fonts")"
cp -r "$work/user/$name" "$work/bare-fonts"
rm "$work/bare-fonts/fonts/"*-cut.*
if "$work/bare-fonts/setup" --check >"$work/bare-check" 2>&1; then fail "--check passed a folder without fonts for its letters"; fi
for missing in '雪 (U+96EA) of the note sLine3' 'न (U+0928)' 'デ (U+30C7)'; do
    grep '^FAULT  fonts ' "$work/bare-check" | grep -qF "$missing" || { cat "$work/bare-check"; fail "--check did not name $missing"; }
done
rm -rf "$work/bare-fonts"

dest=$work/installed
"$setup" --unattended --dest "$dest" --log "$work/log" >"$work/run" 2>&1 ||
    { cat "$work/run"; fail "the unattended install ended with status $?"; }

mkdir -p "$work/expected"
(cd "$work/expected" && unrar x -idq "$release/data/rel.part01.rar") || fail "unrar x could not unpack the release"
diff -r "$work/expected" "$dest" || fail "the installed tree differs from unrar x of the release's archive"
for d in "Leer" "Ebene 1/auch leer"; do
    [ -d "$dest/$d" ] || fail "the empty folder $d was not made"
done
# Bad input gets a clear error and loses nothing: a release whose tune is
# missing, and a result folder that would be the release's own.
cp -r "$release" "$work/faulty"
rm "$work/faulty/tune.mid"
if HOME=$own_home bash "$source_dir/scripts/make-release.sh" --no-build --build "$build" --unrar "$unrar_dir" \
    --out "$work/faulty-out" "$work/faulty/install.ini" >"$work/faulty.out" 2>&1; then
    fail "a release without its tune was packed"
fi
grep -q 'sMidiFile names tune.mid, which is not in' "$work/faulty.out" || fail "the missing tune was not named: $(cat "$work/faulty.out")"
[ -z "$(find "$work/faulty-out" -name '*.tar.xz' 2>/dev/null)" ] || fail "an archive was made of a faulty release"
before=$(cd "$release" && find . -type f | sort | xargs sha256sum)
if HOME=$own_home bash "$source_dir/scripts/make-release.sh" --no-build --build "$build" --unrar "$unrar_dir" \
    --folder "$release" "$release/install.ini" >"$work/self.out" 2>&1; then
    fail "the release's own folder was taken for the result"
fi
grep -q 'holds the release itself' "$work/self.out" || fail "the refusal did not say why: $(cat "$work/self.out")"
[ "$(cd "$release" && find . -type f | sort | xargs sha256sum)" = "$before" ] || fail "the release was changed"

echo "PASS  $(find "$dest" | wc -l) entries installed from $name.tar.xz equal unrar x of data/rel.part01.rar"
