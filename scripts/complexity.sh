#!/usr/bin/env bash
# Cognitive complexity of every function in src/ and tools/ (clang-tidy-14's
# readability-function-cognitive-complexity), on the files of both systems:
# the Linux ones from a build folder configured for the purpose, the Windows
# ones from build-win/ when the Windows build has been set up. Prints the
# five most complex and every function over the limit, and fails when there
# is one, or when a file could not be read as its compiler reads it (a file
# that does not parse would have no functions to judge).
#
#   scripts/complexity.sh [--limit N] [--only FILE...]
#
# A function that must stay whole says why in a comment at it and carries
# NOLINT(readability-function-cognitive-complexity).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
me=complexity
. scripts/common.sh

limit=40
only=()
while [ $# -gt 0 ]; do
    case $1 in
        --limit) limit=${2:?}; shift 2 ;;
        --only) shift; only=("$@"); break ;;
        *) die "usage: scripts/complexity.sh [--limit N] [--only FILE...]" ;;
    esac
done
command -v clang-tidy-14 >/dev/null || die "clang-tidy-14 is missing (scripts/install-deps.sh)"

# The Linux files: a configure of its own, nothing built.
linux=build-tidy
cmake -S . -B "$linux" -G Ninja -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_GUI=ON -Wno-dev >/dev/null

# files <compile database>: the database's files below src/ and tools/, or
# those of --only that it holds.
files() {
    python3 - "$1" "$root" "${only[@]}" <<'PY'
import json, os, sys
database, root, only = sys.argv[1], sys.argv[2], {os.path.abspath(f) for f in sys.argv[3:]}
for f in sorted({os.path.abspath(e["file"]) for e in json.load(open(database))}):
    inside = f.startswith(os.path.join(root, "src") + "/") or f.startswith(os.path.join(root, "tools") + "/")
    if inside and (not only or f in only):
        print(f)
PY
}

config='{CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: 0},
                       {key: readability-function-cognitive-complexity.DescribeBasicIncrements, value: false}]}'
reports=$(mktemp -d)
found=$reports.found
trap 'rm -rf "$reports" "$found"' EXIT
# tidy <build folder> [clang-tidy options]: a report per file, each into a
# file of its own (the reports of processes that run at once would mix).
tidy() {
    local dir=$1
    shift
    files "$dir/compile_commands.json" | tr '\n' '\0' |
        REPORTS=$reports/$(basename "$dir") xargs -0 -r -n 1 -P "$(nproc)" bash -c \
            'file=${@: -1}; clang-tidy-14 "${@:1:$#-1}" "$file" >"$REPORTS${file//\//_}" 2>/dev/null || true' _ \
            -p "$dir" --quiet "$@" --checks='-*,readability-function-cognitive-complexity' --config="$config"
}
tidy "$linux"
if [ -f build-win/compile_commands.json ]; then
    # Clang reads MinGW-w64's C++ and Windows headers; its own stand in for
    # GCC's intrinsics, which it cannot read.
    mingw=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
    for dir in $(x86_64-w64-mingw32-g++-posix -E -x c++ -v - </dev/null 2>&1 |
        sed -n '/^#include <...> search starts/,/^End of search/p' | grep '^ .*/c++'); do
        mingw+=(--extra-arg=-isystem"$dir")
    done
    mingw+=(--extra-arg=-isystem/usr/x86_64-w64-mingw32/include)
    tidy build-win "${mingw[@]}"
else
    echo "$me: build-win/ is not set up (scripts/build-windows.sh): the Windows files are not judged" >&2
fi

# One line per function, "N file:line name"; a file that could not be read
# as "not read: ...".
cat "$reports"/* | sed -nE \
    -e "s#^$root/([^:]+):([0-9]+):[0-9]+: warning: function '([^']+)' has cognitive complexity of ([0-9]+).*#\4 \1:\2 \3#p" \
    -e "s#^(.*: error: .*)#not read: \1#p" >"$found"
errors=$(grep -v '^[0-9]' "$found" || true)
if [ -n "$errors" ]; then
    printf '%s\n' "$errors" | sort -u | sed "s/^/$me: /" >&2
    die "files that do not parse cannot be judged"
fi
sort -u "$found" | sort -k1,1nr -o "$found"
[ -s "$found" ] || die "no function found: clang-tidy judged nothing"
echo "$me: the five most complex functions (limit $limit):"
head -n 5 "$found" | sed 's/^/  /'
over=$(awk -v limit="$limit" '$1 > limit' "$found")
if [ -n "$over" ]; then
    printf '%s\n' "$over" | sed "s/^/$me: over the limit: /" >&2
    exit 1
fi
