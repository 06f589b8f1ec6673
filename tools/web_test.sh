#!/usr/bin/env bash
# The browser build's tests: builds the page (tools/web.sh), serves the tests'
# site (the page plus test.html) with ludo-server --web-root on loopback, and
# plays it in headless Chromium (tests/web/browser_test.mjs), which also
# prints the bytes of a first and a repeat visit and the first frame cold and
# warm; then the build's own CTests, which start their own ludo-server. With --measure, also the first frame over fresh loads and the frame
# rate (tests/web/measure.mjs). Exits non-zero,
# saying why, when it cannot run: no emscripten, no chromium, no Playwright.
set -euo pipefail
cd "$(dirname "$0")/.."
measure=0
[ "${1:-}" = "--measure" ] && measure=1

fail() {
  echo "web test: cannot run: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

bash tools/setup.sh --web >/dev/null || fail "tools/setup.sh --web could not install emscripten and chromium"
command -v emcc >/dev/null || fail "no emcc (Debian's emscripten package)"
command -v chromium >/dev/null || command -v chromium-browser >/dev/null || [ -n "${LUDO_CHROMIUM:-}" ] ||
  fail "no chromium on PATH (Debian's chromium package) and no LUDO_CHROMIUM"
command -v node >/dev/null && command -v npm >/dev/null || fail "no node and npm"

start=$(date +%s)
bash tools/web.sh || fail "the page did not build"
built=$(date +%s)
jobs="$(nproc 2>/dev/null || echo 2)"
# A shared machine: at most 8 jobs.
[ "$jobs" -le 8 ] || jobs=8
cmake -S . -B build-web/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || fail "ludo-server: configure failed"
cmake --build build-web/host -j "$jobs" --target ludo-server >/dev/null || fail "ludo-server did not build"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null) || fail "npm ci in tests/web (playwright-core) failed"

work="$(mktemp -d)"
server_pid=""
stop() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
./build-web/host/ludo-server --bind 127.0.0.1 --port 0 --database "$work/ludo-server.db" \
  --web-root build-web/site-test >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
url=""
for _ in $(seq 1 100); do
  line="$(head -n 1 "$work/server.out" 2>/dev/null || true)"
  case "$line" in "listening on http://"*) url="${line#listening on }"; break ;; esac
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/server.log" >&2; fail "ludo-server did not start"; }

echo "web: build $((built - start)) s"

shots="build-web/shots"
rm -rf "$shots"
# The tests' site is the run command's site plus test.html, which also takes
# ?dice= and ?seed=; the sizes sent are read from its files.
rc=0
LUDO_WEB_URL="$url" LUDO_WEB_SITE=build-web/site-test node tests/web/browser_test.mjs "$shots" || rc=1
# The tests that start a ludo-server of their own on the run command's site
# (src/platform/web/web.cmake): the page's HTTP client on held and broken
# answers, and two pages playing a private room to the end.
ctest --test-dir build-web --output-on-failure || rc=1
if [ "$measure" -eq 1 ]; then
  LUDO_WEB_URL="$url" node tests/web/measure.mjs
fi
exit "$rc"
