#!/usr/bin/env bash
# Online matches on PostgreSQL served by one and then by two ludo-server
# processes with online_shared = 1 on one throwaway cluster (from the
# system's package, as the postgres user when run as root), each time under
# the same load from server/bench/online_load.sh, its clients round-robin
# over the processes:
#   bash server/bench/online_shared.sh [MATCHES] [SEATS] [SECONDS] [LOAD_PROCESSES] [SERVERS...]
# (default 1000 4 20 4, then 1 2; a count may come again, as 1 2 1 2 to
# see the first run's warm-up apart) from a build folder `build` (cmake --build
# build --target ludo-server ludo-online-load ludo-online-memory). Each run
# gets a fresh database; prints online_load.sh's figures for each.
set -euo pipefail
cd "$(dirname "$0")/../.."
matches=${1:-1000} seats=${2:-4} secs=${3:-20} procs=${4:-4}
shift $(($# < 4 ? $# : 4))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2)
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
chmod 755 "$work"
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as=""
if [ "$(id -u)" -eq 0 ]; then as="runuser -u postgres --"; fi
mkdir -p "$work/pg" "$work/sock"
if [ -n "$as" ]; then chown postgres "$work/pg" "$work/sock"; fi
servers=()
cleanup() {
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  $as "$pgbin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
$as "$pgbin/initdb" -D "$work/pg" -U ludo -A trust -E UTF8 --locale=C >/dev/null
$as "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg/server.log" -w \
  -o "-c listen_addresses='' -k $work/sock -c max_connections=400 -c shared_buffers=256MB" start >/dev/null

# As online_load.sh configures its own server, with sharing on and room in
# the pool for the workers' transactions.
printf 'online_shared = 1\nthreads = 32\ndatabase_connections = 40\nonline_fill_ms = 2000\nmax_connections_per_address = 1000000\nrate_per_address = 0\nonline_rate_per_address = 0\nrate_per_device = 0\nonline_rate_per_device = 1000\nonline_burst_per_device = 4000\nidle_timeout_ms = 600000\n' >"$work/server.conf"

run=0
for n in "${counts[@]}"; do
  run=$((run + 1))
  db="load${run}_$n"
  "$pgbin/psql" -q -h "$work/sock" -U ludo -d postgres -c "CREATE DATABASE $db"
  url="postgresql:///$db?host=$work/sock&user=ludo"
  servers=()
  urls=""
  for i in $(seq "$n"); do
    out="$work/out.$run.$i"
    build/ludo-server --port 0 --database "$url" --config "$work/server.conf" >"$out" 2>"$work/log.$run.$i" &
    servers+=($!)
    port=
    for _ in $(seq 100); do
      port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$out")
      [ -n "$port" ] && break
      sleep 0.1
    done
    [ -n "$port" ] || { echo "ludo-server did not start: $(cat "$work/log.$run.$i")"; exit 1; }
    urls="${urls:+$urls,}127.0.0.1:$port"
  done
  echo "== $n service process(es) on PostgreSQL, online_shared = 1"
  pids=$(IFS=,; echo "${servers[*]}")
  ONLINE_LOAD_URLS=$urls ONLINE_LOAD_PIDS=$pids bash server/bench/online_load.sh "$matches" "$seats" "$secs" "$procs"
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${servers[@]}" 2>/dev/null || true
  servers=()
done
