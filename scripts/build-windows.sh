#!/usr/bin/env bash
# Cross-builds the installer for Windows with Debian's MinGW-w64 into
# build-win/: the test programs of the operating-system layer, the archive
# components and the media engines, and setup.exe (Qt and the C++ runtime
# linked in) in the release folder build-win/release beside unrar.dll,
# install.ini and the demo files, zipped as build-win/release.zip. With --test it then runs the test
# programs and setup.exe under Wine through ctest, in a Wine prefix of its
# own that is removed afterwards, and ends with ctest's summary.
#
#   scripts/build-windows.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
run_tests=0
[ "${1:-}" = "--test" ] && run_tests=1

bash scripts/install-deps.sh
bash scripts/build-windows-deps.sh unrar gtest
bash scripts/build-windows-deps.sh qt
qt=$(bash scripts/build-windows-deps.sh --prefix qt)
gtest=$(bash scripts/build-windows-deps.sh --prefix gtest)
unrar=$(bash scripts/build-windows-deps.sh --prefix unrar)

# CMake keeps the package folders it found: a build folder set up against
# other builds of the dependencies (other options) starts afresh.
deps="$qt $gtest $unrar"
if [ -f build-win/CMakeCache.txt ] && [ "$(cat build-win/.deps 2>/dev/null)" != "$deps" ]; then
    rm -rf build-win
fi
cmake -S "$root" -B build-win -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$gtest;$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DINSTALLER_UNRAR_DLL="$unrar/unrar.dll" \
    -DBUILD_TESTING=ON -DBUILD_GUI=ON >/dev/null
echo "$deps" >build-win/.deps
cmake --build build-win -j "$jobs" --target platform_tests archive_tests media_tests
# setup.exe and the release folder with its zip.
cmake --build build-win -j "$jobs" --target release-zip
du -sh --apparent-size build-win/release build-win/release.zip | sed 's/^/build-windows: /'

[ $run_tests -eq 1 ] || exit 0

# A prefix of our own: nothing of the user's Wine setup takes part, and
# nothing of ours stays behind.
export WINEDEBUG=-all
# Wine names host files in the host's character type, and the archive suites'
# host commands (rar, unrar) read names in it: UTF-8 for both.
export LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/installer-wine.XXXXXX")
export WINEPREFIX
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || true

# Windows programs need a display for their windows; the tests run on Xvfb.
# A test that fails is run once more: Wine's bridge to host programs (the
# host's rm and ln, which the tests use for links) is timing-dependent, and
# a failure that repeats is a real one. ctest's output keeps the first run.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build-win -j "$jobs" --output-on-failure --timeout 900 --repeat until-pass:2
