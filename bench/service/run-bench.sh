#!/usr/bin/env bash
# Drives consultaPuntos on the demo database with wrk over loopback: once with
# keep-alive connections, once with a new TLS connection per request (the
# dashboard's own pattern). 64 connections each; DURATION (default 30s).
# Beside each run, the same wrk run against nginx answering the same bytes
# with a fixed "return 200" over the same TLS settings and certificate, as the
# ceiling that this machine allows.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$root/build/bench-service
duration=${DURATION:-30s}
connections=64
port=${PORT:-9443}
nginx_port=${NGINX_PORT:-9444}
work=$(mktemp -d)
command -v wrk >/dev/null && command -v nginx >/dev/null \
  || { echo "needs wrk and nginx (apt-get install wrk nginx-light)"; exit 1; }
source "$root/bench/service/servers.sh"
trap stop_servers EXIT

build_service lumedra-service
start_service
start_nginx "$(service_answer)"

run() {  # name port [wrk options]
  local name=$1 at=$2
  shift 2
  echo
  echo "==> $name: $connections connections, $duration"
  load
  wrk -t2 -c$connections -d"$duration" --latency -s "$script" "$@" "https://127.0.0.1:$at$path" \
    | tee "$work/$name.txt"
  load
}
rate() { awk '/^Requests\/sec:/ { print $2 }' "$work/$1.txt"; }
share() { awk -v a="$(rate "$1")" -v b="$(rate "$2")" 'BEGIN { printf "%.0f %%", 100 * a / b }'; }

run service-keep-alive "$port"
run nginx-keep-alive "$nginx_port"
run service-close "$port" -H "Connection: close"
run nginx-close "$nginx_port" -H "Connection: close"

echo
echo "==> Service against nginx: keep-alive $(share service-keep-alive nginx-keep-alive)" \
  "(goal ≥ 50 %), new connection per request $(share service-close nginx-close) (goal ≥ 85 %)"
echo "==> Service log: $(wc -l < "$work/service.log") lines; answers other than 200 in it:"
awk 'NF == 5 && $5 ~ /ms$/ && $4 != 200' "$work/service.log" | head -n 5
