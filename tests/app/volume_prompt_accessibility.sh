#!/usr/bin/env bash
# A volume set whose later volumes lie in another folder, installed by the
# real installer driven over the accessibility bus as a screen reader user
# would: Install, Extract, then the next-volume prompt answered with the
# folder that holds the rest. The installed tree must equal what `unrar x`
# makes of the whole set.
# Usage: volume_prompt_accessibility.sh <demo-release folder> <demo files>
set -euo pipefail
demo=$(cd "$1" && pwd)
files=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release=$work/release
rest=$work/rest
dest=$work/dest
whole=$work/whole
mkdir -p "$release" "$rest" "$whole" "$work/reference"

cp -p "$demo"/* "$release/"
rm -f "$release/aurora.rar"
# Stored, so the volumes' count follows the files' size: at least three.
(cd "$files" && rar a -ma5 -m0 -v200k -r -idq -- "$release/aurora.rar" .)
cp "$release"/aurora.part*.rar "$whole/"
ls "$release"/aurora.part*.rar | grep -v 'part0*1\.rar$' | xargs -I{} mv {} "$rest/"
[ "$(ls "$rest" | wc -l)" -ge 2 ] || { echo "FAIL: the set has fewer than three volumes"; exit 1; }
(cd "$work/reference" && unrar x -idq "$whole/aurora.part1.rar")

first=$(basename "$(ls "$release"/aurora.part*1.rar)")
sed -i -e "s|^sRarFile=.*|sRarFile=$first|" -e "s|^sInstallDir=.*|sInstallDir=$dest|" \
    -e "s|^nSpaceRequired=.*|nSpaceRequired=1|" "$release/install.ini"

export release rest dest here work
exec bash "$here/with_xvfb.sh" 1024x768x24 dbus-run-session -- bash -c '
    cd "$release"
    start_app env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb ./setup
    set +e
    /usr/bin/python3 "$here/volume_prompt_accessibility.py" "$rest" "$dest" "$work/reference"
    status=$?
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    exit $status
'
