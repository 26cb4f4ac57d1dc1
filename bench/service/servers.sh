# shellcheck shell=bash disable=SC2154 # root, build, work and the ports: set by the caller
# Sourced by the benchmark scripts of this folder: builds lumedra-service,
# starts it with the demo database, and starts nginx answering the same bytes
# over the same TLS settings and certificate. The caller sets root, build,
# work, port and nginx_port; stop_servers stops what is running.

path=/phpapi/consultaPuntosOperadores.php
script=$root/bench/service/consulta_puntos.lua
body=$(sed -n "s/^wrk.body = '\(.*\)'$/\1/p" "$script")
service=
nginx_pid=

build_service() {  # "target..." [cmake option...]
  local targets=$1
  shift
  echo "==> Building $targets (Release) in ${build#"$root"/}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUMEDRA_BUILD_DASHBOARD=OFF -DLUMEDRA_BUILD_TESTS=OFF "$@" >/dev/null
  # shellcheck disable=SC2086 # one word per target
  cmake --build "$build" --target $targets -j"${JOBS:-2}" >/dev/null
}

start_service() {
  cat > "$work/service.json" <<JSON
{
  "ports": [$port],
  "certificate": "$root/tests/certs/server-valid.pem",
  "private_key": "$root/tests/certs/server-valid.key",
  "max_connections_per_client": 100000,
  "databases": { "localhost,1433": { "sqlite": "demo.db", "pool_size": 8 } }
}
JSON
  echo "==> Starting the service on 127.0.0.1:$port with the demo database"
  "$build/server/lumedra-service" --config "$work/service.json" --demo 2>"$work/service.log" &
  service=$!
  until grep -q "listening on" "$work/service.log"; do
    kill -0 "$service" 2>/dev/null || { cat "$work/service.log"; exit 1; }
    sleep 0.2
  done
}

# The service's answer, for nginx to send.
service_answer() {
  curl -sS --cacert "$root/tests/certs/test-ca.pem" -H "Content-Type: application/json" \
    --data-binary "$body" "https://localhost:$port$path"
}

start_nginx() {  # answer [worker_connections]
  local answer=$1 connections=${2:-4096}
  echo "==> Starting nginx on 127.0.0.1:$nginx_port answering the same ${#answer} bytes"
  mkdir -p "$work/nginx"
  cat > "$work/nginx.conf" <<NGINX
daemon off;
worker_processes auto;
worker_rlimit_nofile $((connections + 64));
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections $connections; }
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
}

stop_service() {
  [ -n "$service" ] && { kill -TERM "$service" 2>/dev/null; wait "$service" 2>/dev/null || true; }
  service=
}

stop_nginx() {
  [ -n "$nginx_pid" ] && { kill -QUIT "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true; }
  nginx_pid=
}

stop_servers() {
  stop_service
  stop_nginx
  rm -rf "$work"
}

# Other work on the machine skews the figures: show how busy it was.
load() { echo "    load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"; }
