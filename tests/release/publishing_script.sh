#!/usr/bin/env bash
# README's publishing script, taken from README as written, run on the demo
# release: it installs the unencrypted release (no password file there) and
# says so, and stops at the check when the release is faulty.
#
#   publishing_script.sh README DEMO_RELEASE DEMO_FILES
set -euo pipefail
readme=$1 demo=$2 files=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/publishing-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
fail() {
    echo "FAIL  $*"
    exit 1
}

# The fenced block that starts with the script's first line.
awk '/^```sh$/ { getline first; if (first == "#!/bin/sh") { print first; take = 1 }; next }
     take && /^```$/ { exit }
     take' "$readme" >"$work/publish.sh"
grep -q -- '--unattended' "$work/publish.sh" || fail "README holds no publishing script"

run() {  # run NAME: the script on a copy of the demo release; sets status, out
    local name=$1
    rm -rf "$work/$name"
    mkdir -p "$work/$name"
    cp -r "$demo" "$work/$name/release"
    [ "$name" != faulty ] || rm "$work/$name/release/tune.mid"
    set +e
    sh "$work/publish.sh" "$work/$name/release" "$work/$name/dest" "$work/$name/no-secret" "$work/$name/log" \
        >"$work/$name/out" 2>&1
    status=$?
    set -e
    out=$(cat "$work/$name/out")
}

run sound
[ $status -eq 0 ] || fail "the script ended with $status on the demo release: $out"
grep -qx installed <<<"$out" || fail "the script did not say installed: $out"
diff -r "$files" "$work/sound/dest" || fail "what the script installed differs from demo/files"
grep -q ' finish exit 0$' "$work/sound/log" || fail "the log has no finish line: $(cat "$work/sound/log")"

run faulty
[ $status -eq 1 ] || fail "the script ended with $status on a release without its tune: $out"
grep -q 'the release is not sound' <<<"$out" || fail "the script did not say the release is not sound: $out"
[ ! -e "$work/faulty/dest" ] || fail "a faulty release was installed"
echo "PASS  README's publishing script installs the demo release and stops at a faulty one"
