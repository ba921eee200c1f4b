#!/usr/bin/env bash
# The error boxes of a faulty install.ini, read from the windowed program's
# self-check (SETUP_SELF_CHECK prints each box it is shown), against the
# texts and order the table below gives. The Linux build runs it with the
# native setup, the Windows build with setup.exe under Wine, so both show the
# same boxes in the same order; paths are compared with the release folder
# as <release> and '/' for '\'.
#
#   faulty_ini.sh RELEASE_DIR [RUNNER...]      e.g. RUNNER: wine
set -euo pipefail
release=$1
shift
setup=$(ls "$release"/setup.exe 2>/dev/null || echo "$release/setup")
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-faulty-ini.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir=$work/release

empty() { echo "The ident ($1) on the install is empty"; }
missing() { echo "File not found (<release>/$1)"; }

# name | what is done to the release | the boxes, one a line
cases=(
"no install.ini|rm install.ini|$(printf '%s\n' "$(missing install.ini)" "$(empty sTitle)" "$(empty sInstallDir)" \
    "The ident nSpaceRequied is empty" "$(empty sRarFile)" "$(missing '')" "$(empty sDizFile)" "$(missing '')" \
    "$(empty sNfoFile)" "$(missing '')" "$(empty sMidiFile)" "$(missing '')" "$(empty sAviFile)" "$(missing '')")"
"a title, a text, the space and the tune wrong|set sTitle= ; set nSpaceRequired=12MB ; set sDizFile= ; set sMidiFile=gone.mid|$(printf '%s\n' \
    "$(empty sTitle)" "The ident nSpaceRequied is empty" "$(empty sDizFile)" "$(missing '')" "$(missing gone.mid)")"
"the archive a folder, the clip in a missing sub-folder|set sRarFile=. ; set sAviFile=clips\\outro.avi|$(printf '%s\n' \
    "$(missing .)" "$(missing clips/outro.avi)")"
)

# set KEY=VALUE: the key's line in install.ini rewritten.
apply() {
    local step
    IFS=';' read -ra steps <<<"$1"
    for step in "${steps[@]}"; do
        read -r verb arg <<<"$step"
        case $verb in
            rm) rm -f "$dir/$arg" ;;
            set) local key=${arg%%=*} value=${arg#*=}
                 value=${value//\\/\\\\}
                 sed -i "s|^$key=.*|$key=$value|" "$dir/install.ini" ;;
        esac
    done
}

failed=0
for c in "${cases[@]}"; do
    name=${c%%|*}
    rest=${c#*|}
    change=${rest%%|*}
    expected=${rest#*|}
    rm -rf "$dir"
    cp -r "$release" "$dir"
    apply "$change"
    set +e
    SETUP_SELF_CHECK=1 timeout 120 "$@" "$dir/$(basename "$setup")" >"$work/out" 2>"$work/err"
    status=$?
    set -e
    # Wine's server kills a process that has not gone half a second after it
    # asked to end; on a loaded machine that lands while the program ends.
    if [ $status -eq 137 ] && grep -q '^self-check: ending with status 0' "$work/err"; then status=0; fi
    # The boxes' texts, the release folder as <release>, '\' as '/'.
    got=$(sed -n 's/^self-check: message box "\(.*\)"\r\{0,1\}$/\1/p' "$work/err" | tr '\\' '/' |
          sed -e "s|Z:$dir|<release>|g" -e "s|$dir|<release>|g")
    if [ "$got" == "$expected" ] && [ $status -eq 0 ]; then
        echo "PASS  $name: $(grep -c . <<<"$expected") boxes in order"
    else
        failed=1
        echo "FAIL  $name (exit status $status)"
        diff <(echo "$expected") <(echo "$got") | sed 's/^/      /' || true
        sed 's/^/      stderr: /' "$work/err" | tail -n 20
    fi
done
exit $failed
