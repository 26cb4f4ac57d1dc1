#!/usr/bin/env bash
# Runs a program as a screen reader on Linux meets it: in a private X server,
# on a private D-Bus session that carries the AT-SPI bus, with Qt's
# accessibility switched on. Qt's offscreen platform has no accessibility
# backend (QAccessible::isActive() stays false and events are dropped), so
# this is where our widgets' accessibility events can be seen at all.
set -euo pipefail
launcher=/usr/libexec/at-spi-bus-launcher

if [ "${1:-}" = --inside-session ]; then
  shift
  "$launcher" --launch-immediately >/dev/null 2>&1 &
  launcher_pid=$!
  trap 'kill $launcher_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  "$@"
  exit
fi

for tool in Xvfb xdpyinfo dbus-run-session dbus-send "$launcher"; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing; install it with scripts/install-deps.sh" >&2
    exit 1
  }
done
displays=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displays" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$displays"' EXIT
for _ in $(seq 50); do [ -s "$displays" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$displays")
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
dbus-run-session -- "$0" --inside-session "$@"
