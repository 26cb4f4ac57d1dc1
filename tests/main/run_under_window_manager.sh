#!/usr/bin/env bash
# Runs a test in a private X server with openbox, where maximising and
# activation are done by a real window manager:
#   run_under_window_manager.sh PROGRAM [ARGUMENT...]
# The program (a Windows one under Wine too) draws with Qt's platform named in
# LUMEDRA_DESKTOP_PLATFORM, xcb unless set.
set -euo pipefail
command -v Xvfb >/dev/null && command -v openbox >/dev/null || {
  echo "Xvfb or openbox is missing; install them with scripts/install-deps.sh" >&2
  exit 1
}
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $openbox $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
openbox=$!
sleep 0.5
DISPLAY=$display QT_QPA_PLATFORM=${LUMEDRA_DESKTOP_PLATFORM:-xcb} "$@"
