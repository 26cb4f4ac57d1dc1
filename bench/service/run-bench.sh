#!/usr/bin/env bash
# Drives consultaPuntos on the demo database with wrk over loopback: once with
# keep-alive connections, once with a new TLS connection per request (the
# dashboard's own pattern). 64 connections each; DURATION (default 30s).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$root/build/bench-service
duration=${DURATION:-30s}
connections=64
port=${PORT:-9443}
url=https://127.0.0.1:$port/phpapi/consultaPuntosOperadores.php
work=$(mktemp -d)

echo "==> Building lumedra-service (Release) in build/bench-service"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMEDRA_BUILD_DASHBOARD=OFF -DLUMEDRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lumedra-service -j2 >/dev/null

# A worker thread holds a keep-alive connection for its whole life, so the
# pool gets more threads than wrk opens connections.
cat > "$work/service.json" <<JSON
{
  "ports": [$port],
  "certificate": "$root/tests/certs/server-valid.pem",
  "private_key": "$root/tests/certs/server-valid.key",
  "threads": $((connections + 16)),
  "databases": { "localhost,1433": { "sqlite": "demo.db", "pool_size": 8 } }
}
JSON

echo "==> Starting the service on 127.0.0.1:$port with the demo database"
"$build/server/lumedra-service" --config "$work/service.json" --demo 2>"$work/service.log" &
service=$!
trap 'kill -TERM $service 2>/dev/null; wait $service 2>/dev/null || true; rm -rf "$work"' EXIT
until grep -q "listening on" "$work/service.log"; do
  kill -0 $service 2>/dev/null || { cat "$work/service.log"; exit 1; }
  sleep 0.2
done

script=$root/bench/service/consulta_puntos.lua
# Other work on the machine skews the figures: show how busy it was.
load() { echo "    load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"; }
echo
echo "==> Keep-alive: $connections connections, $duration"
load
wrk -t2 -c$connections -d"$duration" --latency -s "$script" "$url"
load
echo
echo "==> New TLS connection per request (Connection: close): $connections connections, $duration"
load
wrk -t2 -c$connections -d"$duration" --latency -s "$script" -H "Connection: close" "$url"
load
echo
echo "==> Service log: $(wc -l < "$work/service.log") lines; answers other than 200 in it:"
awk 'NF == 5 && $5 ~ /ms$/ && $4 != 200' "$work/service.log" | head -n 5
