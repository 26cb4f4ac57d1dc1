#!/usr/bin/env bash
# Runs the whole system on this machine: installs what is missing, builds the
# dashboard and the service (Release), makes a demo CA and a certificate for
# localhost once, starts the service on the demo database (ports 8443 and 8444 on
# 127.0.0.1 and ::1), opens the dashboard and stops the service when the dashboard closes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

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

source scripts/demo-service.sh
demo_certificates

build_release
start_demo_service

dashboard=$release_build/src/lumedra
[ -x "$dashboard" ] || dashboard=$(find "$release_build" -name lumedra -type f -perm -u+x | head -n 1)
if [ -z "$dashboard" ]; then
  echo "The dashboard executable 'lumedra' was not built; the service alone is no use." >&2
  exit 1
fi

say "Opening the dashboard ($dashboard); close it to stop the service"
"$dashboard"
