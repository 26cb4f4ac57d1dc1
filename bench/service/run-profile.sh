#!/usr/bin/env bash
# Where the service's time per request goes, beside nginx's: both servers
# as run-bench.sh starts them; for each mode (keep-alive, a new connection
# per request) a 10 s wrk run per server while `perf stat` counts the
# server's processor time and system calls, printed per request. Then a 10 s
# keep-alive run of the service under `perf record` (999 samples a second),
# printed as shares by library and by function, and drawn as a flame graph
# (flamegraph.py) into FLAME_GRAPH (default bench/service/flamegraph-keepalive.svg);
# last nginx's keep-alive run, sampled the same way, by library.
#
#   bench/service/run-profile.sh [ROUNDS]   (default 2)
#
# Needs wrk, nginx and perf (apt-get install wrk nginx-light linux-perf).
# Virtual machines often lack the processor's counters: cycles and
# instructions are then "not supported", and processor time is what is
# measured.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$root/build/bench-service
port=${PORT:-9443}
nginx_port=${NGINX_PORT:-9444}
rounds=${1:-2}
flame_graph=${FLAME_GRAPH:-$root/bench/service/flamegraph-keepalive.svg}
work=$(mktemp -d)
for tool in wrk nginx perf; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done
source "$root/bench/service/servers.sh"
trap stop_servers EXIT
source "$root/scripts/compiler-cache.sh"

build_service lumedra-service "${compiler_cache[@]}"
start_service
start_nginx "$(service_answer)"
nginx_workers=$(pgrep -P "$nginx_pid" | paste -sd,)

# The system calls counted beside the processor time: a server's reads and
# writes (nginx's OpenSSL uses read and write, the service recv and send), its
# waits and its thread hand-offs.
syscalls=(read write recvfrom sendto epoll_wait epoll_ctl futex)
syscall_events=$(printf 'syscalls:sys_enter_%s,' "${syscalls[@]}")

measure() {  # name pids port [wrk options]
  local name=$1 pids=$2 at=$3 stat requests
  shift 3
  perf stat -e "task-clock,${syscall_events%,}" -p "$pids" -o "$work/perf.txt" -- sleep 10 &
  stat=$!
  wrk -t2 -c64 -d10s --latency -s "$script" "$@" "https://127.0.0.1:$at$path" >"$work/wrk.txt"
  wait "$stat"
  requests=$(awk '/requests in/ { print $1 }' "$work/wrk.txt")
  awk -v name="$name" -v requests="$requests" \
    'FNR == NR && /^Requests\/sec:/ { rate = $2 } FNR == NR && $1 == "99%" { p99 = $2 }
     FNR != NR && /task-clock/ { gsub(",", "", $1); ms = $1 }
     FNR != NR && /syscalls:sys_enter_/ { gsub(",", "", $1); sub(".*sys_enter_", "", $2)
                                           calls = calls sprintf(" %s %.2f", $2, $1 / requests) }
     END { printf "%-20s %10s req/s   p99 %8s   %6.1f µs of CPU per request\n",
                  name, rate, p99, ms * 1000 / requests
           printf "%-20s system calls per request:%s\n", "", calls }' "$work/wrk.txt" "$work/perf.txt"
}

for ((round = 1; round <= rounds; round++)); do
  echo "==> Round $round (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
  measure "service keep-alive" "$service" "$port"
  measure "nginx keep-alive" "$nginx_workers" "$nginx_port"
  measure "service new conn." "$service" "$port" -H "Connection: close"
  measure "nginx new conn." "$nginx_workers" "$nginx_port" -H "Connection: close"
done

echo "==> The service's keep-alive run, sampled"
# DWARF call stacks: a Release build keeps no frame pointers.
perf record -F 999 --call-graph dwarf,16384 -p "$service" -o "$work/perf.data" -- sleep 10 \
  2>/dev/null &
recording=$!
wrk -t2 -c64 -d10s -s "$script" "https://127.0.0.1:$port$path" >/dev/null
wait "$recording"
report() { perf report -i "$work/perf.data" --no-children -g none --stdio "$@" 2>/dev/null | grep -E '^ +[0-9]'; }
report --sort dso --percent-limit 0.4
report --sort dso,symbol --percent-limit 0.4 | sed 's/  */ /g' | cut -c1-120 | head -n 40
perf script --no-inline -i "$work/perf.data" 2>/dev/null \
  | "$root/bench/service/flamegraph.py" "lumedra-service, keep-alive: where the processor time goes" \
  >"$flame_graph"
echo "==> Flame graph: $flame_graph"

echo "==> nginx's keep-alive run, sampled"
perf record -F 999 -p "$nginx_workers" -o "$work/nginx.data" -- sleep 10 2>/dev/null &
recording=$!
wrk -t2 -c64 -d10s -s "$script" "https://127.0.0.1:$nginx_port$path" >/dev/null
wait "$recording"
perf report -i "$work/nginx.data" --no-children --stdio --sort dso --percent-limit 0.4 2>/dev/null \
  | grep -E '^ +[0-9]'

