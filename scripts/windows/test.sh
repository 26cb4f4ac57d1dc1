#!/usr/bin/env bash
# Builds the dashboard's test suites for Windows (scripts/windows/build.sh)
# and runs them as .exe files under Wine in a private X server, judged as on
# Linux: CTest's verdicts, with the output of every failure.
#
#   scripts/windows/test.sh [ctest arguments, e.g. -R components]
#
# Suites with the scripted HTTPS server get their TLS from a native front
# (tests/support/tls_front.py): Wine's Schannel has no server side. The
# suite against the real service runs LUMEDRA_SERVICE_BINARY, a Linux
# lumedra-service (tests/support/live_service.py), and skips without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
scripts/windows/build.sh
source scripts/windows/settings.sh
source scripts/windows/wine.sh
start_wine_desktop
trap stop_wine_desktop EXIT
# The preference store is the registry: every run starts without choices.
wine_run reg delete 'HKCU\Software\Virento' /f >/dev/null 2>&1 || true
ctest --test-dir build/windows --output-on-failure --timeout 600 "$@"
elapsed=$((SECONDS - started))
echo "Windows tests under Wine: $((elapsed / 60)) min $((elapsed % 60)) s"
