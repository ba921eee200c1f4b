#!/usr/bin/env bash
# Installs what is missing, builds with tests and runs every suite: the
# non-GUI suites once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the whole set. Ends with ctest's summary; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh

build() {  # build <dir> <cmake options...>
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DBUILD_TESTING=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== sanitizer build (non-GUI suites)"
build build-asan -DENABLE_SANITIZERS=ON -DBUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
set +e
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L nongui -j "$jobs" --output-on-failure --timeout 600 >build-asan/ctest.log 2>&1
asan_status=$?
set -e
tail -n 3 build-asan/ctest.log
if [ $asan_status -ne 0 ]; then
    cat build-asan/ctest.log
    exit $asan_status
fi

echo "== main build"
build build -DBUILD_BENCHMARKS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900
