#!/usr/bin/env bash
# Checks the Debian packages the way a distribution would, on this machine:
# builds them (scripts/package.sh), runs lintian, desktop-file-validate,
# appstreamcli and systemd-analyze on them, installs both with apt-get, runs
# the installed service as its unit would (user lumedra, the packaged
# configuration, a throwaway certificate) and sends it one request of each
# action, then purges both packages and checks that nothing is left behind
# but the system user, which Debian keeps.
#
# Needs root: it installs and removes packages. Run by CI after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/service-checks.sh
work=$(mktemp -d)
service_pid=

say() { printf '\n==> %s\n' "$*"; }
fail() { echo "check-packages: $*" >&2; exit 1; }

cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    wait "$service_pid" || true
  fi
  rm -f /etc/lumedra/tls/server.pem /etc/lumedra/tls/server.key
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lumedra lumedra-service \
    >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || fail "run as root: the check installs and purges the packages"
scripts/install-deps.sh --packaging

say "Building the packages"
scripts/package.sh
dashboard_deb=$(ls dist/lumedra_*.deb)
service_deb=$(ls dist/lumedra-service_*.deb)

say "lintian (errors fail; the warnings kept are explained in packaging/README.md)"
lintian --fail-on error --tag-display-limit 0 "$dashboard_deb" "$service_deb"

say "Validating the desktop entry and the metainfo as packaged"
dpkg-deb -x "$dashboard_deb" "$work/dashboard"
dpkg-deb -x "$service_deb" "$work/service"
desktop-file-validate "$work/dashboard/usr/share/applications/lumedra.desktop"
appstreamcli validate --no-net "$work/dashboard/usr/share/metainfo/com.virento.Lumedra.metainfo.xml"

say "Installing both packages"
# A failed earlier run may have left them installed.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lumedra lumedra-service >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$dashboard_deb" "./$service_deb"
unit=/lib/systemd/system/lumedra-service.service
# The unit refers to the installed program and manual page, so verify it now.
systemd-analyze verify "$unit"
# Exposure on systemd's scale of 0-10; "OK" ends at 4.9. Ours is 1.2.
systemd-analyze security --offline=true --threshold=20 "$unit" | tail -n 1
getent passwd lumedra >/dev/null || fail "the package made no user lumedra"
[ -x /usr/bin/lumedra ] || fail "the dashboard is not in /usr/bin"

say "Importing data and starting the installed service as its unit would"
openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -sha256 -days 2 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout /etc/lumedra/tls/server.key -out /etc/lumedra/tls/server.pem 2>/dev/null
chgrp lumedra /etc/lumedra/tls/server.key
chmod 0640 /etc/lumedra/tls/server.key
write_check_data "$work/data.csv"
chmod 0644 "$work/data.csv"
chmod 0755 "$work"
runuser -u lumedra -- lumedra-service import "$work/data.csv" --config /etc/lumedra/service.json
runuser -u lumedra -- lumedra-service --check --config /etc/lumedra/service.json

user=$(sed -n 's/^User=//p' "$unit")
read -r -a exec_start <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
(umask "$(sed -n 's/^UMask=//p' "$unit")"
 exec setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs \
   --bounding-set=-all --inh-caps=-all -- "${exec_start[@]}") 2>"$work/service.err" &
service_pid=$!

wait_for_service || { cat "$work/service.err" >&2; fail "the service did not answer"; }

say "One request of each action, and the health check"
failed=0
check_every_action || failed=1

kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=
[ "$status" -eq 0 ] || { cat "$work/service.err" >&2; fail "the service exited with $status on SIGTERM"; }
[ "$failed" -eq 0 ] || { cat "$work/service.err" >&2; fail "requests answered wrongly"; }
[ -s /var/lib/lumedra/lumedra.db ] || fail "no database in /var/lib/lumedra"
grep -q ' guardaMetas 200 ' /var/log/lumedra/service.log \
  || fail "the request log /var/log/lumedra/service.log has no line of the save"

say "Starting the installed dashboard (offscreen, 5 s)"
# Still running when the time is up: its libraries and Qt plugins were found.
status=0
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" timeout 5 /usr/bin/lumedra \
  >"$work/dashboard.out" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/dashboard.out" >&2; fail "the dashboard exited with $status"; }
echo "ok      the dashboard ran until stopped"

say "Purging both packages"
# The certificate is the administrator's, so the administrator removes it.
rm -f /etc/lumedra/tls/server.pem /etc/lumedra/tls/server.key
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lumedra lumedra-service
# man-db's cache of formatted pages (systemd-analyze verify opened the
# manual page) is man-db's to expire, not the package's.
left=$(find /etc /usr /var /lib /run -xdev -name '*lumedra*' -not -path '/var/cache/man/*' \
         2>/dev/null || true)
if dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' lumedra lumedra-service 2>/dev/null \
     | grep -v '^un '; then
  fail "dpkg still knows the packages above"
fi
[ -z "$left" ] || fail "left behind after the purge:"$'\n'"$left"
getent passwd lumedra >/dev/null && echo "kept, as Debian does: the system user lumedra"
say "The packages build, validate, install, serve and purge cleanly"
