#!/usr/bin/env bash
# The browser build. With no arguments: sets up (once), builds the web
# libraries (once per version, into a cache outside the repo) and the page
# into build-web/site. Then:
#   --serve [--bind ADDR] [--port N]   serves the page and the web service from
#                                      one ludo-server on loopback (default a
#                                      free port; the address is printed)
#   --test                             runs the browser tests (tools/web_test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=build bind=127.0.0.1 port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --serve) mode=serve ;;
    --test) mode=test ;;
    --bind) bind="$2"; shift ;;
    --port) port="$2"; shift ;;
    *) echo "usage: tools/web.sh [--serve [--bind ADDR] [--port N] | --test]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$mode" = test ]; then exec bash tools/web_test.sh; fi

bash tools/setup.sh --web >/dev/null
jobs="$(nproc 2>/dev/null || echo 2)"
# A shared machine: at most 8 jobs.
[ "$jobs" -le 8 ] || jobs=8
t0=$(date +%s)
deps="$(bash tools/web_deps.sh)"
t1=$(date +%s)
mkdir -p build-web/icons
# The icons, drawn by the game's own art in a build for this machine (which
# also makes the ludo-server that serves the page).
if ! { cmake -S . -B build-web/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build-web/host -j "$jobs" --target bench_web_icons &&
       ./build-web/host/bench_web_icons build-web/icons; } >build-web/icons.log 2>&1; then
  cat build-web/icons.log >&2
  exit 1
fi
source tools/web_env.sh
if ! emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUDO_WERROR=ON -DLUDO_WEB_DEPS="$deps" \
  -DLUDO_WEB_ICONS="$PWD/build-web/icons" >build-web/configure.log 2>&1; then
  cat build-web/configure.log >&2
  exit 1
fi
if ! cmake --build build-web -j "$jobs" >build-web/build.log 2>&1; then
  cat build-web/build.log >&2
  exit 1
fi
t2=$(date +%s)
echo "web: page in build-web/site, with the tests' page in build-web/site-test (libraries $((t1 - t0)) s, game $((t2 - t1)) s)"
[ "$mode" = serve ] || exit 0

# ludo-server for this machine, built beside the page.
cmake -S . -B build-web/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-web/host -j "$jobs" --target ludo-server >/dev/null
data="build-web/serve"
mkdir -p "$data"
echo "web: serving build-web/site with the web service; Ctrl+C stops it"
exec ./build-web/host/ludo-server --bind "$bind" --port "$port" --database "$data/ludo-server.db" \
  --web-root build-web/site
