#!/usr/bin/env bash
# Packs a release folder into OUTDIR/<title>-release.tar.xz, the title being
# install.ini's sTitle with every run of other characters than letters and
# digits made one '-'. Inside, the files lie in one folder of that name;
# modes are kept (setup stays runnable), owners and times are made the same
# for everyone.
#
#   scripts/pack-release.sh RELEASE_FOLDER OUTDIR INI_VALUE
# INI_VALUE: the ini_value tool (tools/ini_value.cpp), which reads install.ini
# as setup reads it.
set -euo pipefail
die() { echo "pack-release: $*" >&2; exit 1; }
folder=${1:?usage: pack-release.sh RELEASE_FOLDER OUTDIR INI_VALUE}
outdir=${2:?usage: pack-release.sh RELEASE_FOLDER OUTDIR INI_VALUE}
ini_value=${3:?usage: pack-release.sh RELEASE_FOLDER OUTDIR INI_VALUE}
[ -x "$folder/setup" ] && [ -f "$folder/install.ini" ] || die "$folder is no release folder (cmake --build build --target release-folder)"
title=$("$ini_value" "$folder/install.ini" install sTitle)
title=$(LC_ALL=C sed 's/[^A-Za-z0-9]\{1,\}/-/g; s/^-//; s/-$//' <<<"$title")
[ -n "$title" ] || title=setup
name=$title-release
mkdir -p "$outdir"
archive=$(cd "$outdir" && pwd)/$name.tar.xz
folder=$(cd "$folder" && pwd)
tmp=$archive.part
# xz at its strongest, with its filter for x86 code (most of the folder is
# libraries): the archive is made once and fetched many times.
tar -C "$(dirname "$folder")" --transform "s|^$(basename "$folder")|$name|" --sort=name \
    --owner=0 --group=0 --numeric-owner --mtime=@"${SOURCE_DATE_EPOCH:-$(date +%s)}" \
    -cf - "$(basename "$folder")" | nice -n "${NICE:-5}" xz --x86 --lzma2=preset=9e,dict=64MiB -T"${JOBS:-2}" >"$tmp"
mv "$tmp" "$archive"
tar -tvJf "$archive" "$name/setup" | grep -q '^-rwx' || die "setup lost its run bit in $archive"
size=$(stat -c %s "$archive")
echo "pack-release: $archive: $(awk -v b="$size" 'BEGIN { printf "%.1f MB", b / 1000000 }') (goal: 22 MB at most)," \
    "from $(awk -v b="$(du -sb "$folder" | cut -f1)" 'BEGIN { printf "%.1f MB", b / 1000000 }')"
