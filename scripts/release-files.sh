#!/usr/bin/env bash
# Lists the files of a release as setup finds them: the five files
# install.ini names, and with the archive the other volumes of its set. One
# line each, KIND<tab>PATH, PATH relative to install.ini's folder with '/'
# between folders (install.ini may write '\'). KIND is "packed" for what is
# compressed already (the archive's volumes, the clip), "text" for the rest.
#
#   scripts/release-files.sh INI_VALUE INSTALL_INI
# INI_VALUE: the ini_value tool (tools/ini_value.cpp), which reads install.ini
# as setup reads it. Ends with an error naming the key whose file is missing.
set -euo pipefail
me=release-files
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ini_value=${1:?usage: release-files.sh INI_VALUE INSTALL_INI}
ini=${2:?usage: release-files.sh INI_VALUE INSTALL_INI}
[ -x "$ini_value" ] || die "no ini_value at $ini_value"
[ -f "$ini" ] || die "no install.ini at $ini"
release=$(cd "$(dirname "$ini")" && pwd)

for key in sRarFile sNfoFile sDizFile sMidiFile sAviFile; do
    name=$("$ini_value" "$ini" install "$key")
    name=${name//\\//}
    [ -n "$name" ] || continue
    case $name in /*) die "$key names an absolute path ($name); a release's files lie beside setup" ;; esac
    [ -f "$release/$name" ] || die "$key names $name, which is not in $release"
    case $key in
        sRarFile)
            # The set's volumes as the library looks for them: NAME.partN.rar,
            # or NAME.rar with NAME.r00, NAME.r01...
            dir=$(dirname "$name")
            base=${name%.[rR][aA][rR]}; base=${base%.[pP][aA][rR][tT][0-9]*}
            found=0
            for vol in "$release/$base".[pP][aA][rR][tT][0-9]*.[rR][aA][rR] "$release/$base".[rRsS][0-9][0-9]; do
                [ -f "$vol" ] || continue
                rel=$dir/$(basename "$vol")
                printf 'packed\t%s\n' "${rel#./}"
                [ "$vol" = "$release/$name" ] && found=1
            done
            [ $found -eq 1 ] || printf 'packed\t%s\n' "$name"
            ;;
        sAviFile) printf 'packed\t%s\n' "$name" ;;
        *) printf 'text\t%s\n' "$name" ;;
    esac
done
