#!/usr/bin/env bash
# Installs what is missing, builds the installer, assembles the demo release
# in build/demo-release and starts the installer from there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target demo-release
cd build/demo-release
exec ./setup
