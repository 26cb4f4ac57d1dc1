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
path=/phpapi/consultaPuntosOperadores.php
work=$(mktemp -d)
command -v wrk >/dev/null && command -v nginx >/dev/null \
  || { echo "needs wrk and nginx (apt-get install wrk nginx-light)"; exit 1; }

echo "==> Building lumedra-service (Release) in build/bench-service"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMEDRA_BUILD_DASHBOARD=OFF -DLUMEDRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lumedra-service -j2 >/dev/null

cat > "$work/service.json" <<JSON
{
  "ports": [$port],
  "certificate": "$root/tests/certs/server-valid.pem",
  "private_key": "$root/tests/certs/server-valid.key",
  "databases": { "localhost,1433": { "sqlite": "demo.db", "pool_size": 8 } }
}
JSON

service=
nginx_pid=
stop_all() {
  [ -n "$service" ] && { kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null || true; }
  [ -n "$nginx_pid" ] && { kill -QUIT "$nginx_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap stop_all EXIT

echo "==> Starting the service on 127.0.0.1:$port with the demo database"
"$build/server/lumedra-service" --config "$work/service.json" --demo 2>"$work/service.log" &
service=$!
until grep -q "listening on" "$work/service.log"; do
  kill -0 "$service" 2>/dev/null || { cat "$work/service.log"; exit 1; }
  sleep 0.2
done

script=$root/bench/service/consulta_puntos.lua
body=$(sed -n "s/^wrk.body = '\(.*\)'$/\1/p" "$script")
answer=$(curl -sS --cacert "$root/tests/certs/test-ca.pem" -H "Content-Type: application/json" \
  --data-binary "$body" "https://localhost:$port$path")

echo "==> Starting nginx on 127.0.0.1:$nginx_port answering the same ${#answer} bytes"
mkdir -p "$work/nginx"
cat > "$work/nginx.conf" <<NGINX
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $root/tests/certs/server-valid.pem;
    ssl_certificate_key $root/tests/certs/server-valid.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305;
    keepalive_requests 1000;
    keepalive_timeout 15s;
    location / {
      default_type "application/json; charset=utf-8";
      return 200 '$answer';
    }
  }
}
NGINX
nginx -c "$work/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
until curl -sk -o /dev/null "https://127.0.0.1:$nginx_port/"; do
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/nginx/error.log"; exit 1; }
  sleep 0.2
done

# Other work on the machine skews the figures: show how busy it was.
load() { echo "    load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"; }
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
