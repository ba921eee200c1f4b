#!/usr/bin/env bash
# setup.exe's modes without a window under Wine, with names the ANSI code
# page cannot hold: the release folder for --check, the destination and the
# log for --unattended named on the command line, install.ini saved in UTF-16 and in
# Windows-1252 with a title and a file name that are not ASCII, a
# destination that starts with ~\ (the user's profile folder), an archive of
# names Windows cannot hold, one whose headers are encrypted, and a release
# without unrar.dll.
#
#   wine_command_line.sh RELEASE_DIR DEMO_FILES
set -euo pipefail
release=$1 files=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-wine-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8  # Wine hands UTF-8 arguments over as their characters

failed=0
pass() { echo "PASS  $*"; }
fail() {
    echo "FAIL  $*"
    sed 's/\r$//; s/^/      /' "$work/out" "$work/err" | tail -n 30
    failed=1
}
windows() { echo "Z:${1//\//\\}"; }
run() {  # run ARG...: setup.exe of the release, its output in out and err
    set +e
    timeout 300 wine "$rel/setup.exe" "$@" >"$work/out" 2>"$work/err"
    status=$?
    set -e
}

title='Café Release – €5'
nfo='café.nfo'
rel=$work/rel_é_中文
cp -r "$release" "$rel"
mv "$rel/release.nfo" "$rel/$nfo"
utf8_ini=$(sed -e "s|^sTitle=.*|sTitle=$title|" -e "s|^sNfoFile=.*|sNfoFile=$nfo|" "$release/install.ini" | tr -d '\r')

# name | iconv's encoding | byte-order mark (printf) | line end (crlf or cr)
encodings=(
    "UTF-16LE, CR LF|UTF-16LE|\xFF\xFE|crlf"
    "Windows-1252, CR alone|CP1252||cr"
)
for e in "${encodings[@]}"; do
    IFS='|' read -r name encoding mark ends <<<"$e"
    {
        printf "$mark"
        if [ "$ends" = crlf ]; then sed 's/$/\r/' <<<"$utf8_ini"; else tr '\n' '\r' <<<"$utf8_ini"; fi |
            iconv -f UTF-8 -t "$encoding"
    } >"$rel/install.ini"

    run --check "$(windows "$rel")"
    if grep -q "^ok  *install\.ini  *\"$title\": every key is set" "$work/out" &&
        grep -q "^ok  *info text  *$nfo " "$work/out" &&
        grep -q "^ok  *tune  *tune\.mid plays with the system's MIDI output\." "$work/out"; then
        pass "$name: --check in $(windows "$rel") reads the title and finds $nfo"
    else
        fail "$name: --check in $(windows "$rel") (exit status $status)"
    fi

    dest=$work/dest_é_中文
    log=$work/journal_é_中文.log
    rm -rf "$dest" "$log"
    run --unattended --dest "$(windows "$dest")" --log "$(windows "$log")"
    # The folder ends the sentence without a separator of its own.
    if [ $status -eq 0 ] && diff -r "$files" "$dest" >/dev/null && tr -d '\r' <"$log" | grep -qx ".* title $title" &&
        tr -d '\r' <"$work/out" | grep -qxF "Installed $(find "$files" -type f | wc -l) files into $(windows "$dest")."; then
        pass "$name: --unattended --dest $(windows "$dest") installs the release whole and logs its title"
    else
        fail "$name: --unattended --dest $(windows "$dest") --log $(windows "$log") (exit status $status)"
    fi
done

# Names Windows cannot hold are each told by their stored name, none is
# installed under another one, and the rest installs.
names=$work/names
mkdir -p "$names/src"
for f in Trail. aux.txt a:b.txt ok.txt; do printf '%s' "$f" >"$names/src/$f"; done
cp -r "$release" "$names/rel"
rm -f "$names/rel/aurora.rar"
(cd "$names/src" && rar a -idq -ma5 "$names/rel/aurora.rar" Trail. aux.txt a:b.txt ok.txt >/dev/null)
rel_names=$rel
rel=$names/rel
run --unattended --dest "$(windows "$names/dest")"
told=$(tr -d '\r' <"$work/err" | grep -c -e '^Trail\.: error(25168)' -e '^aux\.txt: error(25168)' -e '^a:b\.txt: error(25168)')
if [ $status -eq 1 ] && [ "$told" -eq 3 ] && [ "$(ls "$names/dest")" = ok.txt ] && grep -q "cannot exist on Windows" "$work/err"; then
    pass "names Windows cannot hold are each told by 25168 and ok.txt alone is installed"
else
    fail "names Windows cannot hold (exit status $status, $told told, installed: $(ls "$names/dest" | tr '\n' ' '))"
fi

# Under encrypted headers the stored names cannot be read: a name the
# library may have changed is installed as it hands it over, and told once,
# on the console and in the log.
rm -f "$names/rel/aurora.rar"
printf 'a:b' >"$names/src/c:d.txt"
(cd "$names/src" && rar a -idq -ma5 -hpsecret "$names/rel/aurora.rar" ok.txt a:b.txt c:d.txt >/dev/null)
printf 'secret\n' >"$names/password"
run --unattended --dest "$(windows "$names/hidden")" --password-file "$(windows "$names/password")" \
    --log "$(windows "$names/hidden.log")"
told=$(tr -d '\r' <"$work/err" | grep -c 'error(25173)' || true)
if [ $status -eq 1 ] && [ "$told" -eq 1 ] && tr -d '\r' <"$work/err" | grep -q '^a_b\.txt: error(25173): .*could not be read' &&
    tr -d '\r' <"$names/hidden.log" | grep -q ' error 25173 a_b\.txt: ' &&
    [ "$(ls "$names/hidden" | tr '\n' ' ')" = "a_b.txt c_d.txt ok.txt " ]; then
    pass "under encrypted headers a name with '_' is installed and told once, on the console and in the log"
else
    fail "encrypted headers (exit status $status, $told told, installed: $(ls "$names/hidden" | tr '\n' ' '))"
fi

# A release packed on Linux with its links (rar -ol): a library's chain in
# the order rar lists it, a folder link and a link through it. Wine makes no
# symbolic links: they stand as hard links and a folder of them, said once,
# as a note of the check, never a fault.
links=$work/links
mkdir -p "$links/src/lib" "$links/src/v1" "$links/src/bin"
printf 'ELF' >"$links/src/lib/libfoo.so.1.2"
ln -s libfoo.so.1 "$links/src/lib/libfoo.so"
ln -s libfoo.so.1.2 "$links/src/lib/libfoo.so.1"
printf '#!/bin/sh\n' >"$links/src/v1/run.sh"
ln -s v1 "$links/src/current"
ln -s ../current/run.sh "$links/src/bin/run"
rm -f "$names/rel/aurora.rar"
(cd "$links/src" && rar a -idq -ma5 -r -ol "$names/rel/aurora.rar" lib/libfoo.so lib/libfoo.so.1 lib/libfoo.so.1.2 \
    bin/run current v1 >/dev/null)
run --check "$(windows "$names/rel")"
if ! grep -q '^FAULT' "$work/out" && grep -q '^note  *links  *4 symbolic links were made as hard links, junctions or copies' "$work/out"; then
    pass "--check of a release with links gives them as a note, not a fault"
else
    fail "--check of a release with links (exit status $status)"
fi
run --unattended --dest "$(windows "$links/dest")"
if [ $status -eq 0 ] && diff -r "$links/src" "$links/dest" >/dev/null &&
    tr -d '\r' <"$work/out" | grep -q '^4 symbolic links were made as hard links, junctions or copies .* Wine makes none'; then
    pass "a release with links installs under Wine, its links standing as hard links, told in one line"
else
    fail "a release with links under Wine (exit status $status; diff: $(diff -r "$links/src" "$links/dest" 2>&1 | head -n 3))"
fi

# Without unrar.dll the check says where it belongs.
rm "$rel/unrar.dll"
run --check "$(windows "$rel")"
if [ $status -eq 1 ] && grep -q "error(25158): .*unrar\.dll.*beside setup\.exe" "$work/out" && ! grep -qi "libunrar\|Debian" "$work/out"; then
    pass "without unrar.dll --check says to put unrar.dll beside setup.exe"
else
    fail "without unrar.dll (exit status $status)"
fi
rel=$rel_names

# ~\ starts in the profile folder, given on the command line and in install.ini.
profile=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
home=$(winepath -u "$profile" 2>/dev/null)
home=${home%/}
for how in "--dest" "sInstallDir"; do
    dest=$home/Spiele_é
    rm -rf "$dest"
    if [ "$how" = --dest ]; then
        run --unattended --dest '~\Spiele_é'
    else
        sed -e 's|^sInstallDir=.*|sInstallDir=~\\Spiele_é|' <<<"$utf8_ini" >"$rel/install.ini"
        run --unattended
    fi
    if [ $status -eq 0 ] && diff -r "$files" "$dest" >/dev/null; then
        pass "~\\Spiele_é in $how installs into $profile\\Spiele_é"
    else
        fail "~\\Spiele_é in $how (exit status $status; expected in $dest)"
    fi
    rm -rf "$dest"
done
exit $failed
