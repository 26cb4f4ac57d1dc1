#!/usr/bin/env bash
# Runs the whole system on this machine: installs what is missing, builds the
# dashboard and the service (Release), makes a demo CA and a certificate for
# localhost once, starts the service on the demo database (ports 8443 and 8444 on
# 127.0.0.1 and ::1), opens the dashboard and stops the service when the dashboard closes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
demo=$root/.demo
build=$root/build/release

say() { printf '\n==> %s\n' "$*"; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the dashboard cannot
open a window. Run this script inside a virtual X display instead:

    scripts/install-deps.sh     # once, as root: brings xvfb-run (package xvfb)
    xvfb-run -a -s '-screen 0 1280x800x24' scripts/run.sh
TEXT
  exit 1
fi

say "Installing the Debian packages that are missing"
scripts/install-deps.sh

# make_demo_certificates: an ECDSA P-256 CA and a server certificate for
# localhost and 127.0.0.1 signed by it, kept in .demo/ (git-ignored).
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

if [ -f "$demo/ca.pem" ] && [ -f "$demo/server.pem" ] && [ -f "$demo/server.key" ]; then
  say "Using the demo CA and certificate in .demo/"
else
  say "Making a demo CA and a certificate for localhost in .demo/ (ECDSA P-256)"
  make_demo_certificates
fi

say "Building the dashboard and the service (Release) in build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMEDRA_BUILD_TESTS=OFF -DLUMEDRA_TRUSTED_CA="$demo/ca.pem" >/dev/null
cmake --build "$build" -j"$(nproc)"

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
log_start=$(wc -l < "$demo/service.log")
"$build/server/lumedra-service" --config "$demo/service.json" --demo 2>>"$demo/service.log" &
service_pid=$!
stop_service() {
  if kill -0 "$service_pid" 2>/dev/null; then
    say "Stopping lumedra-service"
    kill -TERM "$service_pid"
    wait "$service_pid" || true
  fi
}
trap stop_service EXIT

# Serving once both ports are logged; a service that exits early explains why in its log.
until tail -n +"$((log_start + 1))" "$demo/service.log" | grep -q "listening on https://127.0.0.1:8444"; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "lumedra-service did not start:" >&2
    tail -n +"$((log_start + 1))" "$demo/service.log" >&2
    exit 1
  fi
  sleep 0.2
done

dashboard=$build/src/lumedra
[ -x "$dashboard" ] || dashboard=$(find "$build" -name lumedra -type f -perm -u+x | head -n 1)
if [ -z "$dashboard" ]; then
  echo "The dashboard executable 'lumedra' was not built; the service alone is no use." >&2
  exit 1
fi

say "Opening the dashboard ($dashboard); close it to stop the service"
"$dashboard"
