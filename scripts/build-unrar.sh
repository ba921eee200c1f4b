#!/usr/bin/env bash
# Builds the UnRAR library from Debian's own source package, with one change:
# archives opened for the library's callers do not use the quick-open record.
# That record only speeds up listing; during extraction every backward seek
# reloads it from the start, which makes many-file archives quadratically slow.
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
stamp="$out/.libunrar-$version"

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
# The one change: no quick-open record for the library's callers.
if ! grep -q 'QOpenMode=QOPEN_NONE' dll.cpp; then
    sed -i 's/^\( *\)Data->Cmd.VersionControl=1;/&\n\1Data->Cmd.QOpenMode=QOPEN_NONE;/' dll.cpp
    grep -q 'QOpenMode=QOPEN_NONE' dll.cpp || { echo "build-unrar: dll.cpp changed shape; patch not applied" >&2; exit 1; }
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
echo "build-unrar: $out/libunrar.so ($version, quick-open record off)"
