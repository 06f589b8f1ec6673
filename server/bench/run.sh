#!/usr/bin/env bash
# Benchmark of ludo-server, run on demand (not in CI):
#   - the rank query and the whole leaderboard read at 10,000 and 1,000,000 players;
#   - the leaderboard endpoint under 64 connections with 1,000,000 players stored;
#   - the app-settings endpoint against a static file served by nginx, same load.
# Usage: bash server/bench/run.sh [BUILD_DIR]   (default build-bench)
# Knobs: CONNECTIONS (64), DURATION (10s), THREADS (4), PLAYERS (1000000).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
CONNECTIONS=${CONNECTIONS:-64}
DURATION=${DURATION:-10s}
THREADS=${THREADS:-4}
PLAYERS=${PLAYERS:-1000000}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

# An existing build folder keeps its configuration; a new one is Release.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" --target ludo-server ludo-server-bench >/dev/null

WORK=$(mktemp -d)
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== rank query cost"
"$BUILD/ludo-server-bench" fill "$WORK/small.db" 10000 2>/dev/null
"$BUILD/ludo-server-bench" fill "$WORK/big.db" "$PLAYERS" 2>/dev/null
"$BUILD/ludo-server-bench" rank "$WORK/small.db" 10000 "$WORK/big.db" "$PLAYERS"

echo "== ludo-server with $PLAYERS players, $CONNECTIONS connections, $DURATION"
# The load comes from one address at full speed: the abuse limits are off.
printf 'threads = %d\nrate_per_address = 0\nrate_per_device = 0\nscore_rise_per_minute = 0\n' \
  $((CONNECTIONS * 2)) >"$WORK/server.conf"
mkfifo "$WORK/out"
"$BUILD/ludo-server" --port 0 --database "$WORK/big.db" --config "$WORK/server.conf" >"$WORK/out" 2>"$WORK/server.log" &
SERVER_PID=$!
read -r line <"$WORK/out"
URL=${line#listening on }
echo "$line"
export BENCH_PLAYERS=$PLAYERS
echo "-- POST /leaderboard (random stored player)"
wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s server/bench/leaderboard.lua "$URL/leaderboard"
echo "-- POST /ads_settings"
wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s server/bench/settings.lua "$URL/ads_settings"
echo "server answers: $(grep -c ' 200 ' "$WORK/server.log") ok, $(grep -vc ' 200 ' "$WORK/server.log") other lines"

echo "== nginx: the same settings answer as a static file (GET), same load"
mkdir -p "$WORK/www"
curl -s -X POST -H 'Content-Type: application/x-www-form-urlencoded' --data '{"version":"1"}' "$URL/ads_settings" >"$WORK/www/ads_settings"
# nginx's workers run as an unprivileged user.
chmod a+rx "$WORK" "$WORK/www"
chmod a+r "$WORK/www/ads_settings"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$WORK/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  types { application/json json; }
  default_type application/json;
  client_body_temp_path $WORK/nginx-tmp;
  proxy_temp_path $WORK/nginx-tmp;
  fastcgi_temp_path $WORK/nginx-tmp;
  uwsgi_temp_path $WORK/nginx-tmp;
  scgi_temp_path $WORK/nginx-tmp;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
  }
}
CONF
"$NGINX" -c "$WORK/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
sleep 0.5
curl -sf "http://127.0.0.1:$PORT/ads_settings" >/dev/null || { echo "nginx does not serve the file"; exit 1; }
wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "http://127.0.0.1:$PORT/ads_settings"
