#!/usr/bin/env bash
# Online matches under load on one ludo-server process (SQLite in a temp
# folder), the clients spread over several load processes (each may open at
# most 20,000 files):
#   bash server/bench/online_load.sh [MATCHES] [SEATS] [SECONDS] [PROCESSES] [THINK_MS]
# from a build folder `build` (cmake --build build --target ludo-server
# ludo-online-load ludo-online-memory).
#
# Set-up (every client's registration and connection) comes first, in every
# load process, outside the measured window; then all processes start their
# windows together (the clients join over the first 5 s, then the measured
# window begins). Prints one figure a line: the answered actions a second,
# the time from an accepted action to each other seat's wait returning it
# (p50, p99 over every sample of every process), the server's resident memory
# per match at its peak (from /proc, over what it had before any client), and
# then the service's own memory per match without HTTP. THINK_MS (default 0:
# at once) is about how long a seat takes before each action.
#
# ONLINE_LOAD_URLS=HOST:PORT,HOST:PORT... plays against servers already
# running instead (the clients round-robin over them); ONLINE_LOAD_PIDS=PID,...
# names their processes for the memory figure.
set -euo pipefail
cd "$(dirname "$0")/../.."
matches=${1:-200} seats=${2:-4} secs=${3:-20} procs=${4:-4} think=${5:-0}
ulimit -n "$(ulimit -Hn)"
dir=$(mktemp -d)
pids=()
loads=()
cleanup() {
  for p in "${loads[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${own:-}" ] && kill "$own" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
urls=${ONLINE_LOAD_URLS:-}
if [ -z "$urls" ]; then
  # Every client sends from 127.0.0.1: the limits per address are off. The
  # bots act the moment they may, faster than a person could, so the limit
  # per device is raised (still checked on every request). Connections idle
  # through the other processes' set-up are kept.
  printf 'online_fill_ms = 2000\nmax_connections_per_address = 1000000\nrate_per_address = 0\nonline_rate_per_address = 0\nrate_per_device = 0\nonline_rate_per_device = 1000\nonline_burst_per_device = 4000\nidle_timeout_ms = 600000\n' >"$dir/load.conf"
  build/ludo-server --port 0 --database "$dir/load.db" --config "$dir/load.conf" >"$dir/out" 2>/dev/null &
  own=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$dir/out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "ludo-server did not start"; exit 1; }
  urls=127.0.0.1:$port
  pids=("$own")
else
  IFS=, read -r -a pids <<<"${ONLINE_LOAD_PIDS:-}"
fi
rss() {
  local sum=0 p
  for p in "${pids[@]}"; do sum=$((sum + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status"))); done
  echo "$sum"
}
before=$(rss)
per=$((matches / procs))
for p in $(seq 0 $((procs - 1))); do
  build/ludo-online-load --url "$urls" --matches "$per" --seats "$seats" --seconds "$secs" --think-ms "$think" --first $((p * per * seats)) \
    --latency-file "$dir/lat.$p" --ready-file "$dir/ready.$p" >"$dir/client.$p" &
  loads+=($!)
done
for p in $(seq 0 $((procs - 1))); do
  while [ ! -e "$dir/ready.$p" ]; do
    kill -0 "${loads[$p]}" 2>/dev/null || { echo "load process $p failed"; exit 1; }
    sleep 0.2
  done
done
kill -USR1 "${loads[@]}"
peak=$before
while kill -0 "${loads[0]}" 2>/dev/null; do
  now=$(rss); [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.5
done
wait "${loads[@]}"
loads=()
sum() { awk -F= -v k="$1" '$1 == k { s += $2 } END { printf "%d", s }' "$dir"/client.*; }
most() { awk -F= -v k="$1" '$1 == k && $2 > m { m = $2 } END { printf "%.1f", m }' "$dir"/client.*; }
window=$(most window_seconds)
echo "processes=$procs"
echo "matches=$((per * procs))"
echo "seats=$seats"
echo "think_ms=$think"
echo "setup_seconds=$(most setup_seconds)"
echo "setup_failed=$(sum setup_failed)"
echo "ramp_seconds=$(most ramp_seconds)"
echo "window_seconds=$window"
echo "actions=$(sum actions)"
echo "actions_per_sec=$(awk -v a="$(sum actions)" -v s="$window" 'BEGIN { printf "%.0f", a / s }')"
echo "clients_finished=$(sum clients_finished)"
echo "network_errors=$(sum network_errors)"
echo "refused_answers=$(sum refused_answers)"
sort -n "$dir"/lat.* | awk '{ a[NR] = $1 } END {
  printf "accepted_to_other_seats_ms_p50=%d\naccepted_to_other_seats_ms_p99=%d\naccepted_to_other_seats_ms_max=%d\nlatency_samples=%d\n",
         a[int(NR * 0.5) + 1], a[int(NR * 0.99) + 1], a[NR], NR }'
# An action's own answer, in the slowest load process.
echo "action_answer_ms_p50=$(most action_answer_ms_p50 | cut -d. -f1)"
echo "action_answer_ms_p99=$(most action_answer_ms_p99 | cut -d. -f1)"
echo "server_rss_per_match_kb=$(( (peak - before) / (per * procs) ))"
echo "server_rss_peak_kb=$peak"
build/ludo-online-memory 4000 200
