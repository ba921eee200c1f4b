#!/usr/bin/env bash
# Installs every Debian 12 package the installer needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev
  libunrar5 unrar rar
  libfluidsynth-dev timgm6mb-soundfont
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils dbus at-spi2-core python3-pyatspi fonts-dejavu-core
  clang-14 libclang-rt-14-dev clang-tidy-14
  binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  wine wine64
  patchelf dpkg-dev debootstrap
  qt6-wayland icu-devtools libxcb1-dev
  librsvg2-bin zip fonts-wine
  dosfstools exfatprogs ntfs-3g fusefat exfat-fuse fuse3
  fonts-noto-core fonts-noto-cjk python3-fonttools
  osslsigncode openssl
  strace
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
me=install-deps
. "$(dirname "$0")/common.sh"

# The Windows build's dependencies are built from Debian's own sources
# (apt-get source), which needs deb-src lines for the main component.
has_main_sources() {
  grep -qsE '^deb-src .* main' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # A deb822 file whose one stanza is deb-src and names main.
    grep -qE '^Types:.*deb-src' "$f" && grep -qE '^Components:.* main( |$)' "$f" && return 0
  done
  return 1
}
if ! has_main_sources; then
  . /etc/os-release
  codename=${VERSION_CODENAME:-bookworm}
  echo "install-deps: adding Debian's source lines for the main component ($codename)"
  $SUDO tee /etc/apt/sources.list.d/debian-main-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -q
fi

# One query for all of them, so that a machine that has everything is done at once.
# dpkg-query fails when it has never heard of a package, as on a fresh machine.
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ')"
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ -n "$SUDO" ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

$SUDO apt-get update -q
# libunrar5, unrar and rar live in Debian's non-free component.
installable() { apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [0-9]'; }
if ! installable libunrar5 || ! installable unrar || ! installable rar; then
  echo "install-deps: enabling Debian's non-free component"
  non_free_sources deb /etc/apt/sources.list.d/debian-non-free.sources
  $SUDO apt-get update -q
fi
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
