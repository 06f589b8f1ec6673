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
# gets a fresh database; prints online_load.sh's figures for each, and last
# the mean actions a second for each count and their ratio to the first.
#
# The processes stand for hosts of their own: each service process runs on
# SERVICE_CORES cores of its own (default 3; 0 for no pinning), and the
# database and the load clients on the cores left, the same cores in every
# run, so a second process brings its own cores rather than taking the
# database's or the clients'.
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
max=1
for n in "${counts[@]}"; do [ "$n" -gt "$max" ] && max=$n; done
cores=${SERVICE_CORES:-3}
total=$(nproc)
shared_pin=()
if [ "$cores" -gt 0 ] && [ $((max * cores + 2)) -le "$total" ]; then
  shared_pin=(taskset -c "$((max * cores))-$((total - 1))")
  echo "each service process on $cores cores of its own; the database and the load clients on cores $((max * cores))-$((total - 1))"
else
  cores=0
  echo "no pinning: every process on any of the $total cores"
fi
servers=()
cleanup() {
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  $as "$pgbin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
$as "$pgbin/initdb" -D "$work/pg" -U ludo -A trust -E UTF8 --locale=C >/dev/null
$as "${shared_pin[@]}" "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg/server.log" -w \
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
    pin=()
    [ "$cores" -gt 0 ] && pin=(taskset -c "$(((i - 1) * cores))-$((i * cores - 1))")
    "${pin[@]}" build/ludo-server --port 0 --database "$url" --config "$work/server.conf" >"$out" 2>"$work/log.$run.$i" &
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
  ONLINE_LOAD_URLS=$urls ONLINE_LOAD_PIDS=$pids "${shared_pin[@]}" bash server/bench/online_load.sh "$matches" "$seats" "$secs" "$procs" |
    tee "$work/figures.$run"
  rate=$(sed -n 's/^actions_per_sec=//p' "$work/figures.$run")
  echo "$n ${rate:-0}" >>"$work/rates"
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${servers[@]}" 2>/dev/null || true
  servers=()
done
echo "== actions a second, the mean for each count of service processes"
awk '{ if (!runs[$1]) order[++k] = $1; sum[$1] += $2; runs[$1] += 1 }
  END { for (i = 1; i <= k; ++i) { n = order[i]; mean = sum[n] / runs[n]; if (i == 1) base = mean
          printf "processes=%d runs=%d actions_per_sec=%.0f vs_first=%.2fx\n", n, runs[n], mean, (base > 0 ? mean / base : 0) } }' "$work/rates"
