#!/usr/bin/env bash
# Resident memory of the dashboard over many refreshes: run a build made with
# -DLUMEDRA_REFRESH_SECONDS=1 against the service and sample its RSS.
# Usage: bench/startup/memory.sh DASHBOARD [SECONDS] [SAMPLE_EVERY]
set -euo pipefail
program=$1
seconds=${2:-600}
every=${3:-30}
config=$(mktemp -d)
XDG_CONFIG_HOME=$config "$program" >/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$config"' EXIT
echo "seconds rss_kib"
for ((t = 0; t <= seconds; t += every)); do
  echo "$t $(awk '/VmRSS/ {print $2}' /proc/$pid/status)"
  sleep "$every"
done
