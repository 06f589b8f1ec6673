#!/usr/bin/env bash
# Load benchmark of ludo-server on both backends, run on demand (not in CI):
# PLAYERS players stored (1,000,000), then a fixed count of requests over
# CONNECTIONS connections (64) to /leaderboard, /get_score and /update_score
# (each store a durable write); throughput, p50/p99 latency and failures.
# PostgreSQL runs as a throwaway cluster from the system's package, as the
# postgres user when run as root.
# Usage: bash server/bench/scale.sh [BUILD_DIR]   (default build-bench)
# Knobs: PLAYERS, CONNECTIONS, READS (200000), WRITES (20000).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
PLAYERS=${PLAYERS:-1000000}
CONNECTIONS=${CONNECTIONS:-64}
READS=${READS:-200000}
WRITES=${WRITES:-20000}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target ludo-server ludo-server-bench >/dev/null
BENCH="$BUILD/ludo-server-bench"

WORK=$(mktemp -d)
chmod 755 "$WORK"
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
AS=""
if [ "$(id -u)" -eq 0 ]; then AS="runuser -u postgres --"; fi
mkdir -p "$WORK/pg" "$WORK/sock"
[ -n "$AS" ] && chown postgres "$WORK/pg" "$WORK/sock"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
$AS "$PGBIN/initdb" -D "$WORK/pg" -U ludo -A trust -E UTF8 --locale=C >/dev/null
$AS "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
  -o "-c listen_addresses='' -k $WORK/sock -c max_connections=300 -c shared_buffers=512MB" start >/dev/null
PGURL="postgresql:///postgres?host=$WORK/sock&user=ludo"

printf 'threads = %d\n' $((CONNECTIONS * 2)) >"$WORK/server.conf"

run_backend() {  # NAME DATABASE
  local name=$1 db=$2
  echo "== $name: filling $PLAYERS players"
  "$BENCH" fill "$db" "$PLAYERS"
  "$BENCH" rank "$db" "$PLAYERS" 5000
  rm -f "$WORK/out"
  mkfifo "$WORK/out"
  "$BUILD/ludo-server" --port 0 --database "$db" --config "$WORK/server.conf" >"$WORK/out" 2>"$WORK/$name.log" &
  SERVER_PID=$!
  local line
  read -r line <"$WORK/out"
  local url=${line#listening on }
  echo "$name: $line"
  "$BENCH" load "$url" /leaderboard "$PLAYERS" "$READS" "$CONNECTIONS" || true
  "$BENCH" load "$url" /get_score "$PLAYERS" "$READS" "$CONNECTIONS" || true
  "$BENCH" load "$url" /update_score "$PLAYERS" "$WRITES" "$CONNECTIONS" || true
  kill "$SERVER_PID"
  wait "$SERVER_PID" || true
  SERVER_PID=""
  echo "$name: server log lines not 200: $(grep -E '^[A-Z]+ /' "$WORK/$name.log" | grep -vc ' 200 ' || true)"
}

run_backend sqlite "$WORK/bench.db"
run_backend postgresql "$PGURL"
