#!/usr/bin/env bash
# Memory of the service per request queued for a database worker:
# REQUESTS (default 200) connections each send a save padded to BODY_BYTES
# (default 65536, the body limit) while queued_request_memory holds the
# SQLite database's write lock, one every GAP_MS (default 5) ms. The figure
# is the service's RSS growth over the requests, beside the body's size.
# SERVICE_BUILD=folder measures the lumedra-service of another build folder
# (an earlier commit's, say) with the same client.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${BUILD:-$root/build/bench-service}
service_build=${SERVICE_BUILD:-$build}
requests=${REQUESTS:-200}
body_bytes=${BODY_BYTES:-65536}
gap_ms=${GAP_MS:-5}
port=${PORT:-9443}
work=$(mktemp -d)
source "$root/bench/service/servers.sh"
# No nginx here: stop_servers would stop at its empty pid and leave $work.
trap 'stop_service; rm -rf "$work"' EXIT
# Each connection is a file descriptor, in the client and in the service.
ulimit -n "$(ulimit -Hn)"

if [ -n "${SERVICE_BUILD:-}" ]; then
  build_service queued_request_memory -DLUMEDRA_BUILD_BENCH=ON
else
  build_service "lumedra-service queued_request_memory" -DLUMEDRA_BUILD_BENCH=ON
fi

build=$service_build start_service
echo "==> ${service_build#"$root"/}/server/lumedra-service: $requests saves of $body_bytes bytes" \
  "queued behind a write lock"
load
"$build/bench/service/queued_request_memory" --port "$port" --pid "$service" \
  --ca "$root/tests/certs/test-ca.pem" --database "$work/demo.db" --requests "$requests" \
  --body-bytes "$body_bytes" --gap-ms "$gap_ms"
load
stop_service
echo "==> Service log: answers other than 200 in it:"
awk 'NF == 5 && $5 ~ /ms$/ && $4 != 200' "$work/service.log" | head -n 5
