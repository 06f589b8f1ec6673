#!/usr/bin/env bash
# Online matches under load on one ludo-server process (SQLite in a temp
# folder), the clients spread over several load processes (each may open at
# most 20,000 files):
#   bash server/bench/online_load.sh [MATCHES] [SEATS] [SECONDS] [PROCESSES]
# from a build folder `build` (cmake --build build --target ludo-server
# ludo-online-load ludo-online-memory). Prints the answered actions a second,
# the time from an accepted action to every other seat's wait returning it
# (p50, p99 over all processes), the server's resident memory per match at
# its peak, and then the service's own memory per match without HTTP.
set -euo pipefail
cd "$(dirname "$0")/../.."
matches=${1:-200} seats=${2:-4} secs=${3:-20} procs=${4:-4}
ulimit -n "$(ulimit -Hn)"
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
# Every client sends from 127.0.0.1: the limits per address are off; those
# per device stay as configured by default.
printf 'online_fill_ms = 2000\nmax_connections_per_address = 1000000\nrate_per_address = 0\nonline_rate_per_address = 0\nrate_per_device = 0\n' >"$dir/load.conf"
build/ludo-server --port 0 --database "$dir/load.db" --config "$dir/load.conf" >"$dir/out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$dir/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "ludo-server did not start"; exit 1; }
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
before=$(rss)
per=$((matches / procs))
loads=()
for p in $(seq 0 $((procs - 1))); do
  build/ludo-online-load 127.0.0.1 "$port" "$per" "$seats" "$secs" 0 $((p * per * seats)) "$dir/lat.$p" >"$dir/client.$p" &
  loads+=($!)
done
peak=$before
while kill -0 "${loads[0]}" 2>/dev/null; do
  now=$(rss); [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.5
done
wait "${loads[@]}"
awk '/^matches=/ { n++; for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] += kv[2] } if ($0 ~ /seconds=/) { split($0, a, "seconds="); s = a[2] + 0 } }
     END { printf "processes=%d matches=%d clients_finished=%d actions=%d seconds=%.1f actions_per_sec=%.0f\n", n, v["matches"], v["clients_finished"], v["actions"], s, v["actions"] / s }' "$dir"/client.*
sort -n "$dir"/lat.* | awk '{ a[NR] = $1 } END { printf "accepted_to_other_seats_ms p50=%d p99=%d (samples %d)\n", a[int(NR * 0.5) + 1], a[int(NR * 0.99) + 1], NR }'
echo "server_rss_per_match_kb=$(( (peak - before) / matches )) (peak ${peak} kB, before ${before} kB, ${matches} matches)"
build/ludo-online-memory 4000 200
