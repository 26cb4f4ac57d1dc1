# The demo service for scripts/run.sh and scripts/windows/run.sh (sourced):
# a demo CA and a certificate for localhost kept in .demo/ (git-ignored), and
# the service on the demo database on ports 8443 and 8444 of 127.0.0.1 and ::1.
#
#   demo_certificates           makes the CA and certificate once
#   build_release               builds the dashboard (trusting the demo CA)
#                               and the service, Release, in build/release
#   start_demo_service [BINARY] starts the service (build_release's unless
#                               given) and waits until it serves; it stops
#                               when the script exits
# Needs $root (the project's root) and a function say.
demo=$root/.demo
release_build=$root/build/release

# make_demo_certificates: an ECDSA P-256 CA and a server certificate for
# localhost and 127.0.0.1 signed by it.
make_demo_certificates() {
  mkdir -p "$demo"
  chmod 700 "$demo"
  openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -sha256 \
    -days 3650 -subj "/O=Lumedra demo/CN=Lumedra demo CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$demo/ca.key" -out "$demo/ca.pem" 2>/dev/null
  openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -sha256 \
    -subj "/O=Lumedra demo/CN=localhost" -keyout "$demo/server.key" -out "$demo/server.csr" \
    2>/dev/null
  openssl x509 -req -in "$demo/server.csr" -CA "$demo/ca.pem" -CAkey "$demo/ca.key" \
    -CAcreateserial -days 825 -sha256 -out "$demo/server.pem" -extfile <(printf '%s\n' \
      "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1") 2>/dev/null
  rm -f "$demo/server.csr" "$demo/ca.srl"
}

demo_certificates() {
  if [ -f "$demo/ca.pem" ] && [ -f "$demo/server.pem" ] && [ -f "$demo/server.key" ]; then
    say "Using the demo CA and certificate in .demo/"
  else
    say "Making a demo CA and a certificate for localhost in .demo/ (ECDSA P-256)"
    make_demo_certificates
  fi
}

build_release() {
  say "Building the dashboard and the service (Release) in build/release"
  cmake -S "$root" -B "$release_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUMEDRA_BUILD_TESTS=OFF -DLUMEDRA_TRUSTED_CA="$demo/ca.pem" >/dev/null
  cmake --build "$release_build" -j"$(nproc)"
}

start_demo_service() {
  local service=${1:-$release_build/server/lumedra-service}
  say "Writing the demo configuration .demo/service.json"
  cat > "$demo/service.json" <<'JSON'
{
  "listen_address": ["127.0.0.1", "::1"],
  "ports": [8443, 8444],
  "certificate": "server.pem",
  "private_key": "server.key",
  "databases": {
    "localhost,1433": { "sqlite": "lumedra-demo.db", "pool_size": 4 }
  }
}
JSON

  say "Starting lumedra-service on https://localhost:8443 and :8444 (log: .demo/service.log)"
  # Only this run's lines count; the log exists before the service writes to it.
  touch "$demo/service.log"
  demo_log_start=$(wc -l < "$demo/service.log")
  "$service" --config "$demo/service.json" --demo 2>>"$demo/service.log" &
  demo_service_pid=$!
  trap stop_demo_service EXIT

  # Serving once both ports are logged; a service that exits early explains why in its log.
  until demo_service_log | grep "listening on https://127.0.0.1:8444" >/dev/null; do
    if ! kill -0 "$demo_service_pid" 2>/dev/null; then
      echo "lumedra-service did not start:" >&2
      demo_service_log >&2
      exit 1
    fi
    sleep 0.2
  done
}

# This run's lines of the service's log.
demo_service_log() { tail -n +"$((demo_log_start + 1))" "$demo/service.log"; }

stop_demo_service() {
  if kill -0 "$demo_service_pid" 2>/dev/null; then
    say "Stopping lumedra-service"
    kill -TERM "$demo_service_pid"
    wait "$demo_service_pid" || true
  fi
}
