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
INSTALLER_WINDOWS_QT=$qt INSTALLER_WINDOWS_GTEST=$gtest INSTALLER_WINDOWS_UNRAR=$unrar \
    cmake --preset mingw -Wno-dev >/dev/null
echo "$deps" >build-win/.deps
cmake --build build-win -j "$jobs" --target platform_tests archive_tests media_tests core_tests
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
# Wine's own failures to start a program, which the launcher ran again
# (cmake/wine-run.sh); reported at the end, whatever the result.
export WINE_SECOND_RUNS=$WINEPREFIX/second-runs.txt
second_runs() {
    [ -s "$WINE_SECOND_RUNS" ] || return 0
    sed 's/^/build-windows: Wine ended a program before it printed anything, so it ran a second time: /' "$WINE_SECOND_RUNS"
}
cleanup() {
    second_runs
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One server for the whole run, started before anything else can start one
# that ends whenever no program is left and starts again with the next; it
# still ends by itself a minute after the last, should this script be killed.
wineserver -p60
wineboot -i >/dev/null 2>&1 || true

# Windows programs need a display for their windows; the tests run on Xvfb.
# Each test runs once (but for a program Wine ended before it began). Wine
# makes no symbolic links of its own, so the tests that need links (and the
# removal of folders that hold them) reach the host's ln and rm through
# Wine's bridge to host programs, whose timing varies: those alone, when they
# fail, run a second time, and the log says which did. Any other failure is
# the run's.
wine_bridge='^(Kinds/ConfinedTreeLinks\.|ConfinedTreeTest\.|UnRARHostile\.|UnRARSafety\.|UnRARUndo\.|Corpus/)'
run_tests() {
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --test-dir build-win --output-on-failure --timeout 900 "$@"
}
set +e
run_tests -j "$jobs"
status=$?
set -e
failed=build-win/Testing/Temporary/LastTestsFailed.log
if [ $status -ne 0 ] && [ -s "$failed" ]; then
    names=$(cut -d: -f2- "$failed")
    if printf '%s\n' "$names" | grep -Evq "$wine_bridge"; then
        exit $status
    fi
    printf '%s\n' "$names" | while read -r name; do
        echo "build-windows: $name needed a second run (it reaches the host's ln or rm through Wine's bridge)"
    done
    run_tests --rerun-failed
    exit $?
fi
exit $status
