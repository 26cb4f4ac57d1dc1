#!/usr/bin/env bash
# The whole system as a Windows user sees it: the service (native, demo data,
# ports 8443 and 8444 on loopback, as scripts/run.sh starts it) and the
# Windows dashboard under Wine, built to trust the demo CA. Closing the
# dashboard stops the service. Needs a display, like scripts/run.sh:
#
#   xvfb-run -a -s '-screen 0 1280x800x24' scripts/windows/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

say() { printf '\n==> %s\n' "$*"; }

if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set); run: xvfb-run -a -s '-screen 0 1280x800x24' $0" >&2
  exit 1
fi

source scripts/demo-service.sh
demo_certificates
build_release
say "Building the dashboard for Windows in build/windows"
scripts/windows/build.sh -DLUMEDRA_TRUSTED_CA="$demo/ca.pem"
start_demo_service

source scripts/windows/settings.sh
source scripts/windows/wine.sh
ensure_wine_prefix
say "Opening the dashboard under Wine; close it to stop the service"
wine_run build/windows/src/lumedra.exe
