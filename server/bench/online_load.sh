#!/usr/bin/env bash
# Online matches under load on one ludo-server process (SQLite in a temp
# folder): bash server/bench/online_load.sh [MATCHES] [SEATS] [SECONDS]
# from a build folder `build` (cmake --build build --target ludo-server
# ludo-online-load ludo-online-memory). Also prints the service's own memory
# per match without the HTTP layer.
set -euo pipefail
cd "$(dirname "$0")/../.."
matches=${1:-200} seats=${2:-4} secs=${3:-20}
ulimit -n 20000
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
printf 'threads = 1024\nonline_fill_ms = 2000\n' >"$dir/load.conf"
build/ludo-server --port 0 --database "$dir/load.db" --config "$dir/load.conf" >"$dir/out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$dir/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "ludo-server did not start"; exit 1; }
build/ludo-online-load 127.0.0.1 "$port" "$matches" "$seats" "$secs" "$pid"
build/ludo-online-memory 4000 200
