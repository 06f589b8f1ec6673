#!/usr/bin/env bash
# Sets up a fresh machine, builds the game and starts it. Extra arguments go
# to the game (see `ludo --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target ludo
exec ./build/ludo "$@"
