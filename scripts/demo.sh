#!/usr/bin/env bash
# Installs what is missing, builds the installer, assembles the demo release
# in build/demo-release and starts the installer from there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

if ! cmake --build build --target demo-release 2>/dev/null; then
    echo "The installer's windows are not built yet: there is no demo release to start."
    echo "The archive components and their tests build; run: bash scripts/test.sh"
    exit 0
fi
cd build/demo-release
exec ./setup
