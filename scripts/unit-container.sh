# shellcheck shell=bash
# Shared by the checks that run the packages under a live systemd (sourced,
# from the checkout's root, after scripts/service-checks.sh): a Debian 12 root
# booted by systemd-nspawn, its own systemd as PID 1, only loopback
# networking, every change in memory. The root is built once, with the
# dependencies of the packages in $work, into $LUMEDRA_UNIT_ROOT (default
# ~/.cache/lumedra-unit); the container, its mounts and processes end with the
# script, however it ends.
#
#   require_root_and_tools      stops a script not run as root; installs debootstrap
#   copy_current_packages       this checkout's dist/*.deb (built when missing)
#                               into $work; sets dashboard_deb and service_deb
#   prepare_root                makes the root when missing; installs into it
#                               what every package in $work depends on
#   boot_container              boots it; $work is /run/check inside, read-only
#   stop_container              halts it
#   inside COMMAND...           runs a command in the booted container
#   fail MESSAGE                stops the script, naming it
# and the unit's helpers below: main PID, journal, log, certificate, data,
# refused starts, timing.

cache=${LUMEDRA_UNIT_ROOT:-$HOME/.cache/lumedra-unit}
root=$cache/bookworm
unit=lumedra-service
work=$(mktemp -d)
chmod 0755 "$work"  # the container's users read the packages and the data there
booting=  # the timeout process that holds systemd-nspawn
container=  # the container's PID 1, as this machine sees it

say() { printf '\n==> %s\n' "$*"; }
fail() { echo "$(basename "$0" .sh): $*" >&2; exit 1; }

stop_container() {
  [ -n "$booting" ] || return 0
  # SIGTERM to nspawn halts the container's systemd cleanly.
  pkill -TERM -P "$booting" -x systemd-nspawn 2>/dev/null || true
  local _
  for _ in $(seq 100); do kill -0 "$booting" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$booting" 2>/dev/null || true
  wait "$booting" 2>/dev/null || true
  booting= container=
}
stop_container_and_clean() {
  stop_container
  rm -rf "$work"
}
trap stop_container_and_clean EXIT
trap 'exit 130' INT TERM HUP

require_root_and_tools() {
  [ "$(id -u)" -eq 0 ] || fail "run as root: the check boots a container"
  scripts/install-deps.sh --packaging --live-unit
}

copy_current_packages() {
  dashboard_deb=$(ls dist/lumedra_*.deb 2>/dev/null) && service_deb=$(ls dist/lumedra-service_*.deb) \
    || { scripts/package.sh; dashboard_deb=$(ls dist/lumedra_*.deb); service_deb=$(ls dist/lumedra-service_*.deb); }
  cp "$dashboard_deb" "$service_deb" "$work/"
}

# --- The root -------------------------------------------------------------

# In the root, with this machine's network, not booted.
in_root() {
  systemd-nspawn --quiet --register=no --keep-unit --machine=unitroot -D "$root" \
    --setenv=DEBIAN_FRONTEND=noninteractive "$@"
}

# This machine's apt entries for Debian 12 (suites bookworm, bookworm-updates,
# bookworm-security), in both of apt's formats: the root reads the same
# archives, whichever mirror this machine uses, and so gets the same updates.
debian_entries_list() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && grep -hE '^deb (\[[^]]*\] )?[^ ]+ bookworm(-updates|-security)? ' "$file"
  done
  return 0
}
debian_entries_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk -v RS= -v ORS='\n\n' \
      '/(^|\n)Types:[^\n]*deb/ && /(^|\n)Suites:[^\n]* bookworm(-updates|-security)?( |\n|$)/' "$file"
  done
  return 0
}

# The archive that holds bookworm itself, for debootstrap.
debian_archive() {
  local found
  found=$( { debian_entries_list | awk '{ i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                                           if ($(i + 1) == "bookworm") { print $i; exit } }'
             debian_entries_sources | awk -v RS= '/(^|\n)Suites:[^\n]* bookworm( |\n|$)/ {
                 if (match($0, /URIs:[ \t]*[^ \t\n]+/)) { split(substr($0, RSTART, RLENGTH), w, /[ \t]+/)
                                                           print w[2]; exit } }'
           } | head -n 1)
  echo "${found:-http://deb.debian.org/debian}"
}

make_root() {
  rm -rf "$root.new"
  mkdir -p "$cache"
  local archive
  archive=$(debian_archive)
  echo "making the root from $archive"
  debootstrap --variant=minbase \
    --include=systemd,systemd-sysv,dbus,ca-certificates,curl,openssl,procps,sqlite3,postgresql \
    bookworm "$root.new" "$archive"
  # The same archives and updates as this machine, so that the packages' versions fit.
  debian_entries_list > "$root.new/etc/apt/sources.list"
  debian_entries_sources > "$root.new/etc/apt/sources.list.d/debian.sources"
  [ -s "$root.new/etc/apt/sources.list" ] || [ -s "$root.new/etc/apt/sources.list.d/debian.sources" ] \
    || echo "deb $archive bookworm main" > "$root.new/etc/apt/sources.list"
  # PostgreSQL's own cluster stays off: the check makes one of its own.
  rm -f "$root.new"/etc/systemd/system/multi-user.target.wants/postgresql.service
  mv "$root.new" "$root"
}

# Whatever the packages depend on, from Debian; the packages themselves are
# installed only inside the booted container.
install_dependencies() {
  local depends=()
  mapfile -t depends < <(for deb in "$work"/*.deb; do
                           dpkg-deb -f "$deb" Depends | sed 's/, /\n/g'
                         done | sort -u)
  in_root apt-get satisfy -y -qq "${depends[@]}" >/dev/null 2>&1 \
    || { in_root apt-get update -qq && in_root apt-get upgrade -y -qq \
           && in_root apt-get satisfy -y -qq "${depends[@]}"; } >/dev/null
  in_root apt-get clean
}

prepare_root() {
  say "The root: Debian 12 with systemd, in $root"
  local started=$SECONDS
  [ -d "$root" ] || make_root
  install_dependencies
  echo "ready in $((SECONDS - started)) s"
}

# --- The container ----------------------------------------------------------

inside() {
  nsenter -t "$container" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
systemctl_inside() { inside systemctl --no-pager "$@"; }

boot() {
  timeout 900 systemd-nspawn --quiet --register=no --keep-unit --machine=unitcheck \
    -D "$root" -b --console=passive --private-network --volatile=overlay \
    --bind-ro="$work:/run/check" >"$work/console.log" 2>&1 &
  booting=$!
  local nspawn= _
  for _ in $(seq 100); do
    nspawn=$(pgrep -P "$booting" -x systemd-nspawn || true)
    [ -z "$nspawn" ] || container=$(pgrep -P "$nspawn" | head -n 1 || true)
    [ -z "$container" ] || break
    sleep 0.1
  done
  [ -n "$container" ] || { cat "$work/console.log" >&2; fail "the container did not start"; }
  # systemctl answers once systemd has made its socket; then it waits itself.
  for _ in $(seq 100); do
    inside test -S /run/systemd/private && break
    sleep 0.1
  done
  timeout 60 nsenter -t "$container" -a systemctl is-system-running --wait \
    || { systemctl_inside --failed >&2 || true; fail "the container's systemd is not running"; }
}

boot_container() {
  say "Booting the root's systemd"
  local started=$SECONDS
  boot
  echo "running in $((SECONDS - started)) s: $(inside systemctl is-system-running)"
}

# --- The unit ---------------------------------------------------------------

# shellcheck disable=SC2034  # ask, in scripts/service-checks.sh, runs curl through it
service_curl=(inside curl)
main_pid() { systemctl_inside show -p MainPID --value "$unit"; }
journal() { inside journalctl --no-pager -o cat -u "$unit" "$@"; }
service_log() { inside cat /var/log/lumedra/service.log; }

# Places a new self-signed certificate for localhost with the given name.
place_certificate() {
  openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -sha256 -days 2 \
    -subj "/CN=$1" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
  chmod 0644 "$work/server.key"
  inside install -o root -g root -m 0644 /run/check/server.pem /etc/lumedra/tls/server.pem
  inside install -o root -g lumedra -m 0640 /run/check/server.key /etc/lumedra/tls/server.key
  rm -f "$work/server.key"
}

# Imports the data of scripts/service-checks.sh as the service's user.
import_check_data() {
  write_check_data "$work/data.csv"
  chmod 0644 "$work/data.csv"
  inside runuser -u lumedra -- lumedra-service import /run/check/data.csv \
    --config /etc/lumedra/service.json
}

# After a start that the service refused with exit status 2: the unit failed
# and, past RestartSec, not restarted; systemctl status gives the REASON.
expect_refused_start() {
  local _
  for _ in $(seq 100); do
    [ "$(systemctl_inside is-active "$unit" || true)" != failed ] || break
    sleep 0.1
  done
  sleep 3  # past RestartSec: a refused start is not restarted
  systemctl_inside status "$unit" >"$work/status" || true
  grep -E 'Active:|Process:|Main PID:|lumedra-service: ' "$work/status"
  grep -qF "$1" "$work/status" || fail "systemctl status does not say why"
  [ "$(systemctl_inside show -p ExecMainStatus --value "$unit")" = 2 ] \
    || fail "the refused start did not end with status 2"
  [ "$(systemctl_inside is-active "$unit" || true)" = failed ] || fail "the unit should have failed"
}

# Waits until the unit has a running main process different from $1.
wait_for_new_main_process() {
  local pid _
  for _ in $(seq 100); do
    pid=$(main_pid)
    [ "$pid" = 0 ] || [ "$pid" = "$1" ] || { echo "$pid"; return 0; }
    sleep 0.1
  done
  return 1
}

# The journal's position now, to read only what comes after it.
journal_cursor() { inside journalctl -n 0 --show-cursor -q | sed -n 's/^-- cursor: //p'; }
journal_since() { journal --after-cursor="$1"; }

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }
