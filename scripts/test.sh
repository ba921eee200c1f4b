#!/usr/bin/env bash
# Installs what is missing, builds with tests and runs every suite: the
# non-GUI suites once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# the Windows parts cross-built and run under Wine, every function's
# complexity judged, then the whole set. Ends with ctest's summary; exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# Each stage says how long it took when it ends, so that any run's log shows
# where the time goes; the suites' own time is in ctest's summary.
stage_name=
stage_start=$SECONDS
stage() {  # stage <what comes next>
    [ -z "$stage_name" ] || echo "== $stage_name: $((SECONDS - stage_start)) s"
    stage_name=$1
    stage_start=$SECONDS
    echo "== $1"
}

stage "packages"
bash scripts/install-deps.sh

# The Windows parts wait longest on a new machine (Qt for Windows alone is
# most of it) and their suites wait on Wine, so they run in the background
# beside the Linux stages from here, in a process group of their own that
# goes when this script goes, and are joined before the main suites.
mkdir -p build-win
setsid bash scripts/build-windows.sh --test >build-win/windows.log 2>&1 &
win_pid=$!
win_start=$SECONDS
trap 'kill -- -$win_pid 2>/dev/null || true' EXIT
echo "== Windows parts (MinGW-w64 cross build, test programs under Wine): started in the background, log in build-win/windows.log"

stage "our UnRAR library and lean FFmpeg (built once, then cached)"

# Our build of the UnRAR library, from Debian's source, kept outside the
# checkout so that every clone on this machine shares it; the extractor's
# suites run against it as well as against Debian's.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vexn-installer/unrar
bash scripts/build-unrar.sh "$cache/lib" "$cache/src"
our_unrar=$cache/lib/libunrar.so
# Our lean FFmpeg and ICU data, which the release folder ships (cached beside
# it; a stamp check once built): the clip codec suite runs against the
# FFmpeg, and a packager's release is built with both.
bash scripts/build-release-deps.sh ffmpeg icudata
lean_ffmpeg=$(bash scripts/build-release-deps.sh --prefix ffmpeg)/lib

# The configurations are CMakePresets.json's, which a developer uses as well.
export INSTALLER_OUR_UNRAR=$our_unrar INSTALLER_LEAN_FFMPEG=$lean_ffmpeg
# What each build printed is kept, so that its compiler warnings are counted
# at the end: there are to be none.
build_logs=()
build() {  # build <preset>
    cmake --preset "$1" >/dev/null
    local log=$root/build-logs/$1.log
    mkdir -p "$root/build-logs"
    cmake --build --preset "$1" -j "$jobs" 2>&1 | tee "$log"
    build_logs+=("$log")
}

stage "sanitizer build and its suites (non-GUI)"
build sanitizer
set +e
ctest --preset sanitizer -j "$jobs" >build-asan/ctest.log 2>&1
asan_status=$?
set -e
tail -n 3 build-asan/ctest.log
if [ $asan_status -ne 0 ]; then
    cat build-asan/ctest.log
    exit $asan_status
fi

stage "fuzz targets, a few seconds each (clang, AddressSanitizer, UndefinedBehaviorSanitizer)"
build fuzz
for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds=fuzz/corpus/${name#fuzz_}
    mkdir -p "build-fuzz/found-$name" "build-fuzz/artifacts-$name"
    if ! "$target" -max_total_time=5 -artifact_prefix="$root/build-fuzz/artifacts-$name/" \
        "build-fuzz/found-$name" "$seeds" >"build-fuzz/$name.log" 2>&1; then
        cat "build-fuzz/$name.log"
        echo "fuzz target $name failed; the input is in build-fuzz/artifacts-$name/"
        exit 1
    fi
    echo "$name: $(grep -E '^Done [0-9]+ runs' "build-fuzz/$name.log" | tail -n 1)"
done

stage "main build"
build default

stage "Windows parts, joined"
set +e
wait $win_pid
win_status=$?
set -e
trap - EXIT
echo "== Windows parts took $((SECONDS - win_start)) s in the background"
grep -E 'tests passed|tests failed out of' build-win/windows.log | tail -n 1 || true
# Which tests needed a second run, and why.
grep -E '^build-windows: .*second (run|time)' build-win/windows.log || true
if [ $win_status -ne 0 ]; then
    # The output of each failed test, which ctest prints where the test ended,
    # then the end of the log with its summary.
    awk '/Test +#[0-9]+: .*(\*\*\*|Failed|Timeout|Exception)/ && !/\*\*\*Skipped/ { show = 1 }
         show && /^ +Start +[0-9]+: |^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*Passed/ { show = 0 }
         show' build-win/windows.log
    tail -n 60 build-win/windows.log
    exit $win_status
fi

# Every compiler warning of this run's builds of our code, Windows' included,
# fails it (those of the dependencies' own builds, in the cache, do not).
stage "compiler warnings"
if warnings=$(grep -h -E "^($root/|/usr/)[^ ]*:[0-9]+:[0-9]+: warning: " "${build_logs[@]}" build-win/windows.log |
    sort -u) &&
    [ -n "$warnings" ]; then
    echo "$warnings"
    echo "== $(wc -l <<<"$warnings") compiler warnings (above); there are to be none"
    exit 1
fi
echo "none"

# Both systems' files, the Windows ones as the Windows build reads them.
stage "cognitive complexity of every function (clang-tidy-14, limit 40)"
bash scripts/complexity.sh

stage "main suites"
echo "== all stages so far: $SECONDS s"
ctest --preset default -j "$jobs"
