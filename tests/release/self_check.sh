#!/usr/bin/env bash
# setup.exe under Wine installs its release by itself: with SETUP_SELF_CHECK
# the main window shows, Install and Extract are pressed, and the program
# ends when the extraction window closes. The release's own install.ini
# installs into ~/Games/AuroraDrift, which on Windows is the user's profile
# folder in the Wine prefix; what lands there must equal demo/files byte for
# byte. The main window's picture goes to PICTURE.
#
#   self_check.sh RELEASE_DIR DEMO_FILES PICTURE
set -euo pipefail
release=$1 files=$2 picture=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-self-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

profile=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
dest=$(winepath -u "$profile" 2>/dev/null)/Games/AuroraDrift
rm -rf "$dest"
# The installation's log goes to the user's local application data.
local_data=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
log=$(winepath -u "$local_data" 2>/dev/null)/vexn-installer/install.log
rm -f "$log"
rm -f "$picture"

cp -r "$release" "$work/release"
set +e
SETUP_SELF_CHECK="Z:$picture" timeout 300 wine "$work/release/setup.exe" >"$work/out" 2>"$work/err"
status=$?
set -e
# Wine's server kills a process that has not gone half a second after it
# asked to end; on a loaded machine that lands while the program ends.
if [ $status -eq 137 ] && grep -q '^self-check: ending with status 0' "$work/err"; then status=0; fi
sed 's/\r$//; s/^/    /' "$work/err"

fail() {
    echo "FAIL  $*"
    exit 1
}
[ $status -eq 0 ] || fail "setup.exe ended with status $status"
grep -q '^self-check: main window shown, ' "$work/err" || fail "the main window did not show"
# Two words of as many letters drawn in the window's font must differ.
grep -q '^self-check: text drawn in the main window ' "$work/err" ||
    fail "the main window's text is not drawn ($(grep '^self-check: text ' "$work/err" | tr -d '\r'))"
grep -q '^self-check: extraction window closed' "$work/err" || fail "the extraction did not finish"
# The tune may say that Wine has no sound output, and a clean run is
# confirmed by one box saying how many files went where and where its log
# is; nothing else may show a box.
grep -q '^self-check: message box "Installed [0-9]* files into .*\\Games\\AuroraDrift\.' "$work/err" ||
    fail "no confirmation of the clean run"
grep -q "^This installation's log: .*\\\\vexn-installer\\\\install\.log\"" "$work/err" ||
    fail "the confirmation does not name the installation's log"
[ -f "$log" ] || fail "no log of the installation in $log"
grep -q ' start window$' "$log" && grep -q ' note Installed [0-9]* files into ' "$log" && tail -n 1 "$log" | grep -q ' finish$' ||
    fail "the log of the installation lacks its start, its summary or its end: $(cat "$log")"
# The taskbar button's progress: the calls are made and taken. Wine's taskbar
# list answers every call with success and draws nothing (its desktop has no
# taskbar buttons of that kind), so only the calls can be seen here.
grep -q '^self-check: taskbar SetProgressValue: 0x00000000' "$work/err" ||
    fail "the taskbar button's progress was not set ($(grep '^self-check: taskbar' "$work/err" | tr -d '\r'))"
grep -q '^self-check: taskbar SetProgressState(TBPF_NOPROGRESS): 0x00000000' "$work/err" ||
    fail "the taskbar button's progress was not cleared at the end"
if grep '^self-check: message box' "$work/err" | grep -v -e 'No sound output' -e '"Installed [0-9]* files into '; then
    fail "a message box other than the tune's and the confirmation"
fi
[ -d "$dest" ] || fail "nothing was installed in $dest"
diff -r "$files" "$dest" || fail "the installed files differ from demo/files"
[ -s "$picture" ] || fail "no picture of the main window"
echo "PASS  $(find "$dest" -type f | wc -l) files installed in $profile\\Games\\AuroraDrift equal demo/files byte for byte, logged in $local_data\\vexn-installer\\install.log"
rm -rf "$dest"
