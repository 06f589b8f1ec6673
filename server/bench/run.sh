#!/usr/bin/env bash
# Benchmark of ludo-server beside nginx, run on demand (not in CI), in one run:
#   - the rank query and the whole leaderboard read at 10,000 and PLAYERS players;
#   - the app-settings and leaderboard endpoints at 64 and 256 connections
#     with wrk (PLAYERS stored, a random one each request), beside nginx
#     serving the same JSON answers as static files, with as many worker
#     processes as the server has network threads: requests a second, p99,
#     and the ratios to nginx;
#   - 10,000 slow-loris sockets held while two clients' latency is measured;
#   - 15,000 idle keep-alive connections from three client processes, and
#     the server's resident memory;
#   - 24 requests of a million header fields each, and the server's memory
#     after them (a fresh server, so its peak is theirs).
# The slow and idle clients come from 127.0.0.2 and up, 200 connections an
# address, within the default cap per address; the request rate limits are
# off, as wrk sends from one address at full speed.
# Usage: bash server/bench/run.sh [BUILD_DIR]   (default build-bench)
# Knobs: DURATION (10s), THREADS (wrk's, 4), IO (the server's network
# threads and nginx's workers, 4), PLAYERS (1000000), SLOW (10000), IDLE (15000).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
DURATION=${DURATION:-10s}
THREADS=${THREADS:-4}
IO=${IO:-4}
PLAYERS=${PLAYERS:-1000000}
SLOW=${SLOW:-10000}
IDLE=${IDLE:-15000}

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
BENCH="$BUILD/ludo-server-bench"

WORK=$(mktemp -d)
SERVER_PID=""
NGINX_PID=""
CLIENT_PIDS=()
cleanup() {
  for p in "${CLIENT_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# The clients hold thousands of sockets each.
ulimit -n "$(ulimit -Hn)"

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

start_server() {  # sets URL and SERVER_PID
  rm -f "$WORK/out"
  mkfifo "$WORK/out"
  "$BUILD/ludo-server" --port 0 --database "$WORK/big.db" --config "$WORK/server.conf" >"$WORK/out" 2>>"$WORK/server.log" &
  SERVER_PID=$!
  local line
  read -r line <"$WORK/out"
  URL=${line#listening on }
}
stop_server() {
  kill "$SERVER_PID"
  wait "$SERVER_PID" || true
  SERVER_PID=""
}

echo "== rank query cost"
"$BENCH" fill "$WORK/small.db" 10000 2>/dev/null
"$BENCH" fill "$WORK/big.db" "$PLAYERS" 2>/dev/null
"$BENCH" rank "$WORK/small.db" 10000 "$WORK/big.db" "$PLAYERS"

# wrk comes from one address at full speed: the abuse limits are off.
printf 'io_threads = %d\nrate_per_address = 0\nrate_per_device = 0\nscore_rise_per_minute = 0\n' "$IO" >"$WORK/server.conf"
start_server
echo "== ludo-server $URL: $PLAYERS players; settings: $(tr '\n' ' ' <"$WORK/server.conf")(the rest default); rss $(rss "$SERVER_PID") MB"

# nginx: the same answers as files, on loopback, as this user, in $WORK.
mkdir -p "$WORK/www"
curl -s -X POST --data '{"version":"1"}' "$URL/ads_settings" >"$WORK/www/ads_settings"
curl -s -X POST --data '{"unique":"bench-0"}' "$URL/leaderboard" >"$WORK/www/leaderboard"
chmod a+rx "$WORK" "$WORK/www"
chmod a+r "$WORK/www/"*
NPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$WORK/nginx.conf" <<CONF
worker_processes $IO;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 4096; }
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
    listen 127.0.0.1:$NPORT;
    root $WORK/www;
  }
}
CONF
"$NGINX" -c "$WORK/nginx.conf" -p "$WORK" -g 'daemon off;' 2>>"$WORK/nginx-error.log" &
NGINX_PID=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$NPORT/ads_settings" >/dev/null && break; sleep 0.1; done
curl -sf "http://127.0.0.1:$NPORT/ads_settings" >/dev/null || { echo "nginx does not serve the file"; exit 1; }
echo "== nginx http://127.0.0.1:$NPORT: worker_processes $IO, the same JSON as static files (GET)"

# wrk's summary as "RPS P99_MS ERRORS".
wrk_run() {  # CONNECTIONS URL [SCRIPT]
  local out
  out=$(wrk -t"$THREADS" -c"$1" -d"$DURATION" --latency ${3:+-s "$3"} "$2")
  echo "$out" >>"$WORK/wrk.log"
  echo "$out" | awk '
    /Requests\/sec:/ { rps = $2 }
    /^ +99%/ { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
               p99 = (u == "us") ? v / 1000 : (u == "s") ? v * 1000 : (u == "m") ? v * 60000 : v }
    /Socket errors/ { err = $0 }
    /Non-2xx/ { non2xx = $NF }
    END { printf "%s %.2f %s\n", rps, p99, (non2xx == "" ? 0 : non2xx) }'
}

export BENCH_PLAYERS=$PLAYERS
printf '%-12s %5s | %12s %9s | %12s %9s | %9s %9s\n' endpoint conns "ludo req/s" "p99 ms" "nginx req/s" "p99 ms" "req/s x" "p99 x"
for c in 64 256; do
  for what in settings leaderboard; do
    if [ "$what" = settings ]; then
      read -r lr lp le <<<"$(wrk_run "$c" "$URL/ads_settings" server/bench/settings.lua)"
      read -r nr np ne <<<"$(wrk_run "$c" "http://127.0.0.1:$NPORT/ads_settings")"
    else
      read -r lr lp le <<<"$(wrk_run "$c" "$URL/leaderboard" server/bench/leaderboard.lua)"
      read -r nr np ne <<<"$(wrk_run "$c" "http://127.0.0.1:$NPORT/leaderboard")"
    fi
    printf '%-12s %5d | %12.0f %9.2f | %12.0f %9.2f | %9.2f %9.2f' "$what" "$c" "$lr" "$lp" "$nr" "$np" \
      "$(echo "$lr / $nr" | bc -l)" "$(echo "$lp / $np" | bc -l)"
    [ "$le" != 0 ] || [ "$ne" != 0 ] && printf '  (non-2xx: ludo %s, nginx %s)' "$le" "$ne"
    printf '\n'
  done
done
echo "server answers logged: $(grep -c ' 200 ' "$WORK/server.log") ok, $(grep -vc ' 200 ' "$WORK/server.log") other lines"

echo "== $SLOW slow-loris sockets (one header byte a second) for 8 s"
"$BENCH" slowloris "$URL" "$SLOW" 8 0
echo "server rss $(rss "$SERVER_PID") MB"

echo "== $IDLE idle keep-alive connections from 3 processes"
before=$(rss "$SERVER_PID")
per=$((IDLE / 3))
for i in 0 1 2; do
  "$BENCH" idle "$URL" "$per" 12 $((100 + i * (per / 200 + 1))) "$WORK/ready$i" >"$WORK/idle$i.out" &
  CLIENT_PIDS+=($!)
done
for _ in $(seq 600); do
  [ -f "$WORK/ready0" ] && [ -f "$WORK/ready1" ] && [ -f "$WORK/ready2" ] && break
  sleep 0.1
done
sleep 1
held=$(cat "$WORK"/ready* | awk '{ s += $1 } END { print s }')
echo "connections held: $held; server rss $before MB before, $(rss "$SERVER_PID") MB with them; open files $(ls /proc/"$SERVER_PID"/fd | wc -l)"
{ "$BENCH" load "$URL" /leaderboard "$PLAYERS" 2000 1 || true; } | sed 's/^/  one more client meanwhile: /'
wait "${CLIENT_PIDS[@]}" || true
CLIENT_PIDS=()
cat "$WORK"/idle*.out
stop_server

echo "== 24 requests of 1,000,000 header fields each, on a fresh server"
start_server
echo "server rss $(rss "$SERVER_PID") MB at start"
"$BENCH" flood "$URL" 1000000 24 "$SERVER_PID"
stop_server
