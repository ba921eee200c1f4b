#!/usr/bin/env bash
# Builds the UnRAR library from Debian's own source package, with one change
# to the part that serves the library's callers (dll.cpp): after extracting a
# file the library reads the next header to look for the file's service
# headers; when that header is the next file's, it is kept for the next
# RARReadHeaderEx instead of seeking back and reading and checking it a
# second time. That was two reads and two seeks per file more than `unrar x`
# makes, and where the archive's quick-open record holds copies of some
# headers (rar keeps them for files that do not pack small), every seek back
# reloaded that record from its start: a cost growing with the square of the
# number of entries. With no seek back the record is harmless and is kept:
# where it holds every header (rar -qo+) it spares two reads and two seeks
# per file.
# An earlier version of this build turned the record off instead; the change
# that did it is taken out again from a source folder that still has it.
# See bench/unrar_build_bench.cpp.
#
#   scripts/build-unrar.sh OUTDIR [WORKDIR]
# leaves OUTDIR/libunrar.so and OUTDIR/libunrar-license.txt. No source of the
# library is kept in this repository; apt-get source fetches and verifies it.
set -euo pipefail
out=${1:?usage: build-unrar.sh OUTDIR [WORKDIR]}
work=${2:-$(dirname "$out")/unrar-src}
mkdir -p "$out" "$work"
out=$(cd "$out" && pwd)
work=$(cd "$work" && pwd)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

version=$(dpkg-query -W -f='${source:Version}' libunrar5 2>/dev/null || true)
if [ -z "$version" ]; then
    echo "build-unrar: libunrar5 is not installed; run scripts/install-deps.sh first" >&2
    exit 1
fi
upstream=${version#*:}
upstream=${upstream%%-*}
srcdir="$work/unrar-nonfree-$upstream"
stamp="$out/.libunrar-$version-3"  # the suffix counts our versions of the changes

if [ -f "$stamp" ] && [ -f "$out/libunrar.so" ]; then
    exit 0
fi

if [ ! -d "$srcdir" ]; then
    command -v dpkg-source >/dev/null || $SUDO apt-get install -y -q dpkg-dev
    # The source needs deb-src lines for the non-free component.
    if ! (cd "$work" && apt-get source --print-uris -q "unrar-nonfree=$version" >/dev/null 2>&1); then
        . /etc/os-release
        codename=${VERSION_CODENAME:-bookworm}
        $SUDO tee /etc/apt/sources.list.d/debian-non-free-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        $SUDO apt-get update -q
    fi
    (cd "$work" && apt-get source -q "unrar-nonfree=$version")
fi

cd "$srcdir"
# The quick-open record stays in use (an earlier version turned it off).
sed -i '/^ *Data->Cmd.QOpenMode=QOPEN_NONE;$/d' dll.cpp
# Keep a file header read ahead instead of reading it twice. Each
# substitution must match once, or the source has changed and we stop.
if ! grep -q 'HeaderAhead' dll.cpp; then
    perl -0pe '
        s/(  int HeaderSize;\n)/$1  size_t HeaderAhead=0; \/\/ next file header, read by ProcessFile\n/ or die "1\n";
        s/if \(\(Data->HeaderSize=\(int\)Data->Arc.SearchBlock\(HEAD_FILE\)\)<=0\)/size_t Ahead=Data->HeaderAhead;\n    Data->HeaderAhead=0;\n    if ((Data->HeaderSize=(int)(Ahead!=0 ? Ahead:Data->Arc.SearchBlock(HEAD_FILE)))<=0)/ or die "2\n";
        s/(      Data->Extract.ExtractCurrentFile\(Data->Arc,Data->HeaderSize,Repeat\);\n)(\n      \/\/ Now we process extra)/$1      size_t NextSize=0;\n$2/ or die "3\n";
        s/while \(Data->Arc.IsOpened\(\) && Data->Arc.ReadHeader\(\)!=0 && /while (Data->Arc.IsOpened() && (NextSize=Data->Arc.ReadHeader())!=0 && / or die "4\n";
        s/(        Data->Arc.SeekToNext\(\);\n      \}\n)      Data->Arc.Seek\(Data->Arc.CurBlockPos,SEEK_SET\);\n/$1      if (NextSize!=0 && Data->Arc.IsOpened() && Data->Arc.GetHeaderType()==HEAD_FILE)\n        Data->HeaderAhead=NextSize;\n      else\n        Data->Arc.Seek(Data->Arc.CurBlockPos,SEEK_SET);\n/ or die "5\n";
    ' dll.cpp >dll.cpp.new || { echo "build-unrar: dll.cpp changed shape; read-ahead change not applied" >&2; exit 1; }
    mv dll.cpp.new dll.cpp
fi

# The flags the package itself builds with.
eval "$(DEB_BUILD_MAINT_OPTIONS='hardening=+all reproducible=+all optimize=+lto' dpkg-buildflags --export=sh)"
make -s clean >/dev/null 2>&1 || true
make -s -j"$(nproc)" lib CXXFLAGS="$CXXFLAGS" CPPFLAGS="$CPPFLAGS" LDFLAGS="$LDFLAGS -pthread" >/dev/null
install -m 0644 libunrar.so.5.0 "$out/libunrar.so"
strip --strip-unneeded "$out/libunrar.so"
install -m 0644 license.txt "$out/libunrar-license.txt"
rm -f "$out"/.libunrar-*
touch "$stamp"
echo "build-unrar: $out/libunrar.so ($version, next header kept)"
