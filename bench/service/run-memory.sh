#!/usr/bin/env bash
# Memory per open TLS keep-alive connection, the service's and nginx's, one
# after the other in one run: CONNECTIONS (default 6000) connections, each
# sending consultaPuntos every PERIOD_MS (default 6000) ms, spread out.
# connection_memory reads each server's PSS before the connections open and
# with all of them open; the figure is the difference over the connections.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$root/build/bench-service
connections=${CONNECTIONS:-6000}
period_ms=${PERIOD_MS:-6000}
port=${PORT:-9443}
nginx_port=${NGINX_PORT:-9444}
work=$(mktemp -d)
command -v nginx >/dev/null || { echo "needs nginx (apt-get install nginx-light)"; exit 1; }
source "$root/bench/service/servers.sh"
trap stop_servers EXIT
# Each connection is a file descriptor, in the client and in the server.
ulimit -n "$(ulimit -Hn)"

build_service "lumedra-service connection_memory" -DLUMEDRA_BUILD_BENCH=ON

measure() {  # name port pid
  echo
  echo "==> $1: $connections connections, a request on each every $period_ms ms"
  load
  "$build/bench/service/connection_memory" --port "$2" --pid "$3" --connections "$connections" \
    --period-ms "$period_ms" --ca "$root/tests/certs/test-ca.pem" --body "$body" \
    | tee "$work/$1.txt"
  load
}
per_connection() { awk '/^per connection:/ { print $3 }' "$work/$1.txt"; }

start_service
answer=$(service_answer)
measure service "$port" "$service"
stop_service

# Each worker may take every connection.
start_nginx "$answer" $((connections + 64))
measure nginx "$nginx_port" "$nginx_pid"

echo
echo "==> Per open connection: service $(per_connection service) KiB," \
  "nginx $(per_connection nginx) KiB, service/nginx" \
  "$(awk -v a="$(per_connection service)" -v b="$(per_connection nginx)" \
    'BEGIN { printf "%.2f", a / b }') (goal ≤ 1)"
echo "==> Service log: answers other than 200 in it:"
awk 'NF == 5 && $5 ~ /ms$/ && $4 != 200' "$work/service.log" | head -n 5
