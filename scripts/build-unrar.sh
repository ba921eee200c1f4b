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
#   scripts/build-unrar.sh [--windows] OUTDIR [WORKDIR]
# leaves OUTDIR/libunrar.so and OUTDIR/libunrar-license.txt; with --windows,
# OUTDIR/unrar.dll (64-bit, cross-built with MinGW-w64, exporting the names of
# the library's published definition file) and OUTDIR/license.txt. No source
# of the library is kept in this repository; apt-get source fetches and
# verifies it.
set -euo pipefail
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
out=${1:?usage: build-unrar.sh [--windows] OUTDIR [WORKDIR]}
work=${2:-$(dirname "$out")/unrar-src}
mkdir -p "$out" "$work"
out=$(cd "$out" && pwd)
work=$(cd "$work" && pwd)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
me=build-unrar
. "$(dirname "$0")/common.sh"

version=$(source_version libunrar5)
upstream=${version#*:}
upstream=${upstream%%-*}
srcdir="$work/unrar-nonfree-$upstream"
stamp="$out/.libunrar-$version-3"  # the suffix counts our versions of the changes
product=libunrar.so
[ $windows -eq 1 ] && product=unrar.dll

if [ -f "$stamp" ] && [ -f "$out/$product" ]; then
    exit 0
fi

if [ ! -d "$srcdir" ]; then
    command -v dpkg-source >/dev/null || $SUDO apt-get install -y -q dpkg-dev
    # The source needs deb-src lines for the non-free component.
    # One adder at a time: the Linux and the Windows builds may both get here
    # at once, and two apt-get updates together fail on apt's lock.
    has_source() { (cd "$work" && apt-get source --print-uris -q "unrar-nonfree=$version" >/dev/null 2>&1); }
    if ! has_source; then
        locks=${XDG_CACHE_HOME:-$HOME/.cache}/vexn-installer
        mkdir -p "$locks"
        (
            flock 8
            if ! has_source; then
                non_free_sources deb-src /etc/apt/sources.list.d/debian-non-free-src.sources
                $SUDO apt-get update -q
            fi
        ) 8>"$locks/.apt-sources.lock"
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

if [ $windows -eq 1 ]; then
    # The sources of the library's own Windows project, built as it builds
    # them (RARDLL, UNRAR, SILENT, wide-character API), the C++ runtime linked
    # in so that unrar.dll needs nothing beside it.
    host=x86_64-w64-mingw32
    objdir=$work/obj-windows
    rm -rf "$objdir" && mkdir -p "$objdir/include"
    # The sources spell two system headers in mixed case; MinGW's are lower case.
    for h in PowrProf Wbemidl; do
        lower=$(echo "$h" | tr 'A-Z' 'a-z')
        echo "#include <$lower.h>" >"$objdir/include/$h.h"
    done
    sources=$(grep -o '<ClCompile Include="[^"]*"' UnRARDll.vcxproj | sed 's/.*="//; s/"$//' | grep -v '^rarpch')
    printf '%s\n' $sources | xargs -P "$(nproc)" -I{} sh -c \
        "$host-g++-posix -O2 -std=c++14 -DRARDLL -DUNRAR -DSILENT -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0601 \
         -I'$objdir/include' -w -c {} -o '$objdir/{}.o'" || exit 1
    # MinGW declares the string conversions of _bstr_t (used by the library's
    # system query) but has no library that defines them.
    cat >"$objdir/bstr.cpp" <<'CPP'
#include <comdef.h>
namespace _com_util {
BSTR WINAPI ConvertStringToBSTR(const char* text) {
    if (!text) return nullptr;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    BSTR result = SysAllocStringLen(nullptr, n > 0 ? n - 1 : 0);
    if (result && n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, result, n);
    return result;
}
char* WINAPI ConvertBSTRToString(BSTR text) {
    if (!text) return nullptr;
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char* result = new char[n > 0 ? n : 1]();
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, result, n, nullptr, nullptr);
    return result;
}
}
CPP
    $host-g++-posix -O2 -w -c "$objdir/bstr.cpp" -o "$objdir/bstr.o"
    $host-windres dll.rc -O coff -o "$objdir/dll_rc.o"
    $host-g++-posix -shared -o "$objdir/unrar.dll" "$objdir"/*.o dll.def -static -s \
        -lole32 -loleaut32 -lwbemuuid -lshlwapi -lpowrprof -luuid
    install -m 0644 "$objdir/unrar.dll" "$out/unrar.dll"
    install -m 0644 license.txt "$out/license.txt"
    rm -rf "$objdir" "$out"/.libunrar-*
    touch "$stamp"
    echo "build-unrar: $out/unrar.dll ($version, next header kept)"
    exit 0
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
