#!/usr/bin/env bash
# Sets up a fresh machine, builds the game and starts it. Extra arguments go
# to the game (see `ludo --help`). Unless they name a --server, the game's own
# web service (ludo-server) runs on loopback for as long as the game does,
# keeping its database in the game's data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
# --web: the browser build instead, served on loopback with the web service
# beside it (tools/web.sh --serve; its --bind and --port pass through).
if [ "${1:-}" = "--web" ]; then
  shift
  exec bash tools/web.sh --serve "$@"
fi

# A window needs a display; say so at once rather than run unseen.
windowed=1
for a in "$@"; do
  case "$a" in --headless|--help|-h|--version|--print-data-dir) windowed=0 ;; esac
done
if [ "$windowed" -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "no display: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY set), or pass --headless --frames N" >&2
  exit 1
fi

# Build output only when the build fails.
quiet() {
  local out
  out="$(mktemp)"
  if ! "$@" >"$out" 2>&1; then
    cat "$out" >&2
    rm -f "$out"
    return 1
  fi
  rm -f "$out"
}

bash tools/setup.sh
quiet cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
jobs="$(nproc 2>/dev/null || echo 2)"
quiet cmake --build build -j "$jobs" --target ludo

# Without a sound card the ALSA library prints its own errors; the game
# says in one line of its own that sound is off.
exec 2> >(grep -v --line-buffered '^ALSA lib ' >&2)

own_server=1
for a in "$@"; do
  case "$a" in --server|--server=*|--help|-h|--version|--print-data-dir) own_server=0 ;; esac
done
if [ "$own_server" -eq 0 ]; then
  exec ./build/ludo "$@"
fi

if ! cmake --build build -j "$jobs" --target ludo-server >/dev/null 2>&1 || [ ! -x build/ludo-server ]; then
  echo "run: ludo-server could not be built; the game runs without its web service" >&2
  exec ./build/ludo "$@"
fi

# The data folder the game itself will use (it honours --data-dir).
data_dir="$(./build/ludo --print-data-dir "$@")"
mkdir -p "$data_dir"
data_dir="${data_dir%/}"
log="$data_dir/ludo-server.log"

# A browser build's page, once built (tools/run.sh --web or tools/web.sh),
# is served by this same service: a browser page on it and this window play
# online matches against each other.
web_root=()
[ -f build-web/site/index.html ] && web_root=(--web-root build-web/site)
./build/ludo-server --bind 127.0.0.1 --port 0 --database "$data_dir/ludo-server.db" "${web_root[@]}" >"$log" 2>&1 &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Its first line says where it listens (port 0 picks a free one).
url=""
for _ in $(seq 1 100); do
  line="$(head -n 1 "$log" 2>/dev/null || true)"
  case "$line" in
    "listening on http://"*) url="${line#listening on }"; break ;;
  esac
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "run: ludo-server did not start (see $log); the game runs without its web service" >&2
  stop_server
  trap - EXIT
  exec ./build/ludo "$@"
fi

# Where it listens: another window (--server URL) or a browser page can join.
if [ ${#web_root[@]} -eq 0 ]; then
  echo "run: web service at $url"
else
  echo "run: web service at $url; the browser game is at $url/"
fi
set +e
./build/ludo --server "$url" "$@"
rc=$?
set -e
exit "$rc"
