#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: once as is, once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzzers
# briefly, a Clang build, and the browser build in headless Chromium.
# --quick: the plain build and its tests only, for the inner loop.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: tools/test.sh [--quick]" >&2; exit 2 ;;
esac
if [ "$quick" -eq 1 ]; then
  bash tools/setup.sh
else
  bash tools/setup.sh --web
fi
jobs=$(nproc 2>/dev/null || echo 2)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUDO_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
if [ "$quick" -eq 1 ]; then exit 0; fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUDO_SANITIZE=ON -DLUDO_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
# The readers of outside input under libFuzzer, briefly (tools/fuzz.sh SECONDS
# for longer runs).
bash tools/fuzz.sh 20
# The code builds with Clang too: one plain Release build, warnings as errors.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUDO_WERROR=ON
cmake --build build-clang -j "$jobs"
# A Release build's ludo-sim (with profile feedback under GCC) plays the very
# matches the test build's does.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUDO_WERROR=ON
cmake --build build-release --target ludo-sim -j "$jobs"
for mode in "local --players 2" "local --players 4" "computer"; do
  # shellcheck disable=SC2086
  build/ludo-sim --mode $mode --matches 20 --seed 5 --policy random --trace build-release/test.trace >/dev/null
  # shellcheck disable=SC2086
  build-release/ludo-sim --mode $mode --matches 20 --seed 5 --policy random --trace build-release/release.trace >/dev/null
  cmp build-release/test.trace build-release/release.trace
done
# The browser build, played by touch in headless Chromium.
bash tools/web_test.sh
