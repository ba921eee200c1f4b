#!/usr/bin/env bash
# Packs a release folder into OUTDIR/NAME.tar.xz (Linux) or OUTDIR/NAME.zip
# (--zip, Windows), NAME being install.ini's sTitle with every run of
# characters other than letters and digits made one '-' and "-release"
# appended (letters of any script kept, in UTF-8: "Nordlicht Über" gives
# Nordlicht-Über-release). Inside, the files lie in one folder of that name;
# modes are kept (setup stays runnable), owners and times are the same for
# everyone.
#
#   scripts/pack-release.sh [--zip] [--goal MB] [--store TOOL] RELEASE_FOLDER OUTDIR INI_VALUE
# INI_VALUE: the ini_value tool (tools/ini_value.cpp), which reads install.ini
# as setup reads it. --goal says the size the archive should stay under.
# TOOL: xz_store (tools/xz_store.cpp), which writes the packed files' stream.
# XZ_PRESET (default 9e) is the level of the first stream; tests take 0.
#
# The release's own archive volumes and clip are compressed already: xz at
# its strongest would spend minutes and a gigabyte on them for a few per cent.
# So the tar stream is cut in two: the program, its libraries and the texts
# go first into one xz stream at its strongest (with its filter for x86
# code), in blocks of 8 MiB that xz packs on every core at once (some 3 %
# larger than one block on one core, seven times as fast on eight), the
# packed files after them into a second one that holds them as
# they are (xz_store; without it at xz's fastest level, some 8 MB/s); xz and
# tar read the two streams as one.
set -euo pipefail
me=pack-release
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: pack-release.sh [--zip] [--goal MB] [--store TOOL] RELEASE_FOLDER OUTDIR INI_VALUE"
zip=0 goal="" store=""
while [ $# -gt 0 ]; do
    case $1 in
        --zip) zip=1; shift ;;
        --goal) goal=$2; shift 2 ;;
        --store) store=$2; shift 2 ;;
        -*) die "unknown option $1; $usage" ;;
        *) break ;;
    esac
done
[ $# -eq 3 ] || die "$usage"
folder=$1 outdir=$2 ini_value=$3
[ -z "$store" ] || [ -x "$store" ] || die "no xz_store at $store"
[ -f "$folder/install.ini" ] && { [ -x "$folder/setup" ] || [ -f "$folder/setup.exe" ]; } ||
    die "$folder is no release folder (scripts/make-release.sh makes one)"
export LC_ALL=C.UTF-8
title=$("$ini_value" "$folder/install.ini" install sTitle)
title=$(sed 's/[^[:alnum:]]\{1,\}/-/g; s/^-//; s/-$//' <<<"$title")
[ -n "$title" ] || title=setup
name=$title-release
mkdir -p "$outdir"
folder=$(cd "$folder" && pwd)
parent=$(dirname "$folder") base=$(basename "$folder")
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1000000 }'; }

# The release's packed files, relative to the folder.
declare -A packed=()
while IFS=$'\t' read -r kind path; do
    [ "$kind" = packed ] && packed[$path]=1
done < <(bash "$(dirname "$0")/release-files.sh" "$ini_value" "$folder/install.ini")

start=$(date +%s.%N)
if [ $zip -eq 1 ]; then
    archive=$(cd "$outdir" && pwd)/$name.zip
    tmp=$(mktemp -d "$archive.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    # The folder under the archive's name, by links (no copy); libarchive
    # writes the names in UTF-8 and says so in the zip, as Windows reads it.
    cp -al "$folder" "$tmp/$name"
    (cd "$tmp" && cmake -E tar cf "$tmp/out.zip" --format=zip "$name")
    mv "$tmp/out.zip" "$archive"
else
    archive=$(cd "$outdir" && pwd)/$name.tar.xz
    tmp=$archive.part
    trap 'rm -f "$tmp" "$tmp.list"' EXIT
    # Every entry in name order, the packed files moved to the end.
    : >"$tmp.list"
    first=() last=()
    while IFS= read -r -d '' path; do
        rel=${path#"$folder"}; rel=${rel#/}
        if [ -n "$rel" ] && [ -n "${packed[$rel]+x}" ]; then last+=("$base/$rel"); else first+=("$path"); fi
    done < <(find "$folder" -print0 | sort -z)
    for path in "${first[@]}"; do
        rel=${path#"$folder"}
        printf '%s\0' "$base$rel" >>"$tmp.list"
    done
    # Where the packed files start in the tar stream: the size of a tar of
    # the rest alone, less its end (two blocks of zeros: one block a record).
    tar_options=(-C "$parent" --no-recursion --null --format=gnu -b1 --owner=0 --group=0 --numeric-owner
        --mtime=@"${SOURCE_DATE_EPOCH:-$(date +%s)}" --transform "s|^$base|$name|")
    cut=$(( $(tar "${tar_options[@]}" -T "$tmp.list" -cf - | wc -c) - 1024 ))
    [ ${#last[@]} -eq 0 ] || printf '%s\0' "${last[@]}" >>"$tmp.list"
    tar "${tar_options[@]}" -T "$tmp.list" -cf - |
        {
            dd bs=1M count=$cut iflag=count_bytes,fullblock status=none |
                nice -n "${NICE:-5}" xz --x86 --lzma2=preset="${XZ_PRESET:-9e}",dict=8MiB -T0 --block-size=8MiB
            if [ -n "$store" ]; then "$store"; else nice -n "${NICE:-5}" xz -0 -T1; fi
        } >"$tmp"
    mv "$tmp" "$archive"
    tar -tvJf "$archive" "$name/setup" | grep -q '^-rwx' || die "setup lost its run bit in $archive"
fi
seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.0f", e - s }')
echo "pack-release: $archive: $(mb "$(stat -c %s "$archive")")${goal:+ (goal: $goal MB at most)}," \
    "from $(mb "$(du -sb "$folder" | cut -f1)") in $seconds s"
