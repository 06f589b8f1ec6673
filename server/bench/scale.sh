#!/usr/bin/env bash
# Load and fault benchmark of ludo-server on both backends, run on demand
# (not in CI). For SQLite and for PostgreSQL (a throwaway cluster from the
# system's package, as the postgres user when run as root):
#   - the rank query and the leaderboard read at 10,000 and PLAYERS players;
#   - PLAYERS (1,000,000) stored, then a fixed count of requests over
#     CONNECTIONS (64) connections to /leaderboard, /get_score and
#     /update_score (each store a durable write): throughput, p50/p99, failures;
#   - the server killed with SIGKILL under a write load, restarted, and every
#     answered write checked;
#   - PostgreSQL restarted under load: successes, clean errors, anything else.
# Usage: bash server/bench/scale.sh [BUILD_DIR]   (default build-bench)
# Knobs: PLAYERS, CONNECTIONS, READS (200000), WRITES (20000).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-bench}
PLAYERS=${PLAYERS:-1000000}
CONNECTIONS=${CONNECTIONS:-64}
READS=${READS:-200000}
WRITES=${WRITES:-20000}

# An existing build folder keeps its configuration; a new one is Release.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" --target ludo-server ludo-server-bench >/dev/null
BENCH="$BUILD/ludo-server-bench"

WORK=$(mktemp -d)
chmod 755 "$WORK"
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
AS=""
if [ "$(id -u)" -eq 0 ]; then AS="runuser -u postgres --"; fi
mkdir -p "$WORK/pg" "$WORK/sock"
if [ -n "$AS" ]; then chown postgres "$WORK/pg" "$WORK/sock"; fi
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  $AS "$PGBIN/pg_ctl" -D "$WORK/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
PGOPTS="-c listen_addresses='' -k $WORK/sock -c max_connections=300 -c shared_buffers=512MB"
$AS "$PGBIN/initdb" -D "$WORK/pg" -U ludo -A trust -E UTF8 --locale=C >/dev/null
$AS "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w -o "$PGOPTS" start >/dev/null
"$PGBIN/psql" -q -h "$WORK/sock" -U ludo -d postgres -c "CREATE DATABASE small" -c "CREATE DATABASE big"
pgurl() { echo "postgresql:///$1?host=$WORK/sock&user=ludo"; }

# The load comes from one address at full speed: the abuse limits are off.
printf 'threads = %d\nrate_per_address = 0\nrate_per_device = 0\nscore_rise_per_minute = 0\n' \
  $((CONNECTIONS * 2)) >"$WORK/server.conf"

start_server() {  # DATABASE LOG; sets URL and SERVER_PID
  rm -f "$WORK/out"
  mkfifo "$WORK/out"
  "$BUILD/ludo-server" --port 0 --database "$1" --config "$WORK/server.conf" >"$WORK/out" 2>>"$2" &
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

run_backend() {  # NAME SMALL_DATABASE BIG_DATABASE
  local name=$1 small=$2 big=$3 log="$WORK/$1.log"
  echo "== $name: rank query cost"
  "$BENCH" fill "$small" 10000 2>/dev/null
  "$BENCH" fill "$big" "$PLAYERS" 2>/dev/null
  "$BENCH" rank "$small" 10000 "$big" "$PLAYERS" 10000
  echo "== $name: $PLAYERS players, $CONNECTIONS connections"
  start_server "$big" "$log"
  "$BENCH" load "$URL" /leaderboard "$PLAYERS" "$READS" "$CONNECTIONS" || true
  "$BENCH" load "$URL" /get_score "$PLAYERS" "$READS" "$CONNECTIONS" || true
  "$BENCH" load "$URL" /update_score "$PLAYERS" "$WRITES" "$CONNECTIONS" || true
  stop_server
  echo "$name: request log lines not 200: $(grep -E '^[A-Z]+ /' "$log" | grep -vc ' 200 ' || true)"

  echo "== $name: SIGKILL under write load"
  start_server "$big" "$log"
  "$BENCH" kill-writes "$URL" "$CONNECTIONS" "$WORK/answered" &
  local writer=$!
  sleep 3
  kill -KILL "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
  wait "$writer" || true
  start_server "$big" "$log"
  "$BENCH" verify "$URL" "$WORK/answered" || true
  stop_server
}

run_backend sqlite "$WORK/small.db" "$WORK/big.db"
run_backend postgresql "$(pgurl small)" "$(pgurl big)"

echo "== postgresql: the database restarted under load"
start_server "$(pgurl big)" "$WORK/outage.log"
"$BENCH" outage "$URL" "$PLAYERS" "$CONNECTIONS" 8 &
load_pid=$!
sleep 2
start=$(date +%s.%N)
$AS "$PGBIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -m fast -w -o "$PGOPTS" restart >/dev/null
echo "database restart took $(echo "$(date +%s.%N) - $start" | bc) s, starting at about 2 s"
wait "$load_pid" || true
stop_server
