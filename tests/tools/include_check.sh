#!/bin/sh
# The include check refuses a planted "../" include and passes the same file
# with the include named by its layer.
set -u
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/src/controls"
printf '#include "../archive/PathNames.h"\n' > "$dir/src/controls/Planted.cpp"
if cmake -DROOT="$dir" -P "$script" >"$dir/out" 2>&1; then
    echo "FAIL: the planted include passed"; exit 1
fi
grep -q 'src/controls/Planted.cpp: #include "../archive/PathNames.h"' "$dir/out" || {
    echo "FAIL: the refusal does not name the include"; cat "$dir/out"; exit 1; }
printf '#include "archive/PathNames.h"\n' > "$dir/src/controls/Planted.cpp"
cmake -DROOT="$dir" -P "$script" || { echo "FAIL: an include by layer was refused"; exit 1; }
echo "ok: the include check refuses what climbs out and passes the rest"
