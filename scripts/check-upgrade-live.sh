#!/usr/bin/env bash
# Checks an upgrade from the previous release's packages to this checkout's,
# and the downgrade back, under a live systemd (the container of
# scripts/unit-container.sh), as an administrator meets them:
#   1. the previous release (the commit in packaging/previous-release) built
#      by its own scripts/package.sh in a temporary worktree; each of its
#      packages older than this checkout's (dpkg --compare-versions);
#   2. installed, started with a certificate, data imported, goals saved,
#      /etc/lumedra/service.json edited and in force;
#   3. `apt-get install` of this checkout's packages, non-interactive and
#      keeping changed conffiles as they are (the administrator's choice that
#      dpkg asks for), while a client reads the goals without pause;
#   4. after it: the unit active again with a new main process, started by
#      the package alone; the schema step in the journal; the edited
#      configuration kept byte for byte; every read answered but those sent
#      while no process listened (below); the goals saved before still read
#      back, and their record kept (below);
#   5. a database that a newer release wrote: the unit ends failed, not
#      restarted, `systemctl status` says why, the file keeps its bytes;
#   6. the downgrade, `apt-get install --allow-downgrades` of the previous
#      packages: a release that knows an older schema refuses the database as
#      in 5; one of the same schema, or from before schema versions (1.0.2),
#      runs on it and serves the goals. Its start writes nothing to the file.
#
# The reads during the upgrade: the package's postinst restarts the unit. The
# old process stops listening and drains: every connection it had accepted or
# the system had queued for it is answered. Until the new process listens, a
# new connection is refused (curl's status 7): that window is allowed and
# measured. Any other failure is not: an error status, a reset, a TLS failure,
# a time-out.
#
# The record across the upgrade: release 1.0.2 kept no record of goal
# changes, so the save made under it has none to keep; its trace is its line
# in the request log, which the upgrade keeps. The record starts at the
# upgrade, empty, with nothing invented, and its first change's "before" is
# what 1.0.2 saved: the record picks up exactly where the old release left
# the goals.
#
# Needs root. Run by CI after scripts/check-unit-live.sh. Each step prints
# its evidence. The previous tree is always in the same place, so that the
# compiler cache finds it again (Debian's flags name the tree's path); it is
# removed however the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/service-checks.sh
source scripts/unit-container.sh
source scripts/previous-release.sh

started_at=$SECONDS
db=/var/lib/lumedra/lumedra.db
config=/etc/lumedra/service.json
# apt-get answers dpkg's conffile question with the administrator's file.
keep_conffiles=(-o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

trap 'remove_previous_tree; stop_container_and_clean' EXIT

# The schema version a tree's release writes; nothing for a release from
# before schema versions.
schema_version_of() {
  sed -n 's/^inline constexpr int kSchemaVersion = \([0-9]*\);$/\1/p' "$1/server/db/schema.h"
}

deb_field() { dpkg-deb -f "$1" "$2"; }

# This checkout's package of the same name as the package $1 must be newer.
expect_newer_than() {
  local package current
  package=$(deb_field "$1" Package)
  current=$(ls "dist/${package}"_*.deb)
  echo "$package: $(deb_field "$1" Version) → $(deb_field "$current" Version)"
  dpkg --compare-versions "$(deb_field "$current" Version)" gt "$(deb_field "$1" Version)" \
    || fail "$current is not newer than the previous release's $(basename "$1")"
}

build_previous_packages() {
  say "1. The previous release's packages, from $previous_commit"
  check_out_previous_release "${TMPDIR:-/tmp}/lumedra-previous-release"
  local began=$SECONDS deb
  "$previous_tree/scripts/package.sh" >"$work/previous-build.log" 2>&1 \
    || { tail -n 30 "$work/previous-build.log" >&2; fail "the previous release did not build"; }
  echo "built by its own scripts/package.sh in $((SECONDS - began)) s"
  previous_debs=()
  for deb in "$previous_tree"/dist/*.deb; do
    expect_newer_than "$deb"
    cp "$deb" "$work/"
    previous_debs+=("/run/check/$(basename "$deb")")
  done
  previous_version=$(deb_field "$previous_tree"/dist/lumedra-service_*.deb Version)
  previous_schema=$(schema_version_of "$previous_tree")
  remove_previous_tree
}

installed_versions() {
  inside dpkg-query -W -f='${Package} ${Version}\n' lumedra lumedra-service | paste -sd ' '
}

# Saves branch 12's goals through the local network's port.
save_goals() {
  local answer
  answer=$(ask "$local_network_address" \
    "{\"db_host\":\"localhost,1433\",\"action\":\"guardaMetas\",\"sucursal\":12,\"base\":$1,\"optima\":$2,\"ideal\":$3}")
  echo "guardaMetas $1, $2, $3: $answer"
  [ "$answer" = '200 {"guardado":true}' ] || fail "the save was not taken"
}
expect_goals() {
  local answer
  answer=$(ask "$public_address" '{"db_host":"localhost,1433","action":"consultaMetas","sucursal":12}')
  echo "consultaMetas: $answer"
  [ "$answer" = "200 {\"metas\":{\"meta_base\":$1,\"meta_optima\":$2,\"meta_ideal\":$3}}" ] \
    || fail "expected the goals $1, $2, $3"
}

database_sum() { inside sha256sum "$db" | cut -d ' ' -f 1; }
database_version() { inside runuser -u lumedra -- sqlite3 "$db" 'PRAGMA user_version'; }
goal_changes() {
  inside runuser -u lumedra -- lumedra-service goal-changes --config "$config" | tr -d '\r'
}

install_previous_release() {
  say "2. $previous_version installed and started, goals saved, the configuration edited"
  inside apt-get install -y -q "${previous_debs[@]}" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "the previous packages did not install"; }
  echo "installed: $(installed_versions)"
  place_certificate localhost
  import_check_data
  systemctl_inside start "$unit"
  wait_for_service || { journal >&2; fail "the previous release does not answer"; }
  save_goals 210 320 430
  expect_goals 210 320 430

  inside sed -i 's/"max_connections": 10000,/"max_connections": 5000,/' "$config"
  inside grep -F '"max_connections"' "$config"
  systemctl_inside restart "$unit"
  wait_for_service || { journal >&2; fail "the previous release refused the edited configuration"; }
  edited_config_sum=$(inside sha256sum "$config" | cut -d ' ' -f 1)
  echo "the previous release runs with the edit (main PID $(main_pid))"
}

# Reads branch 12's goals without pause, a new connection each time, until
# /run/reads.stop exists (at most 3 min or 20,000 reads). Each line: start and
# end in ms, curl's status, the HTTP status.
start_reads() {
  inside sh -c '
    reads=0 until=$(( $(date +%s) + 180 ))
    while [ ! -e /run/reads.stop ] && [ "$reads" -lt 20000 ] && [ "$(date +%s)" -lt "$until" ]; do
      began=$(date +%s%3N)
      code=$(curl -s -o /dev/null -w "%{http_code}" --max-time 10 --cacert /etc/lumedra/tls/server.pem \
               -H "Content-Type: application/json" --data-binary "$1" "$2")
      status=$?
      echo "$began $(date +%s%3N) $status $code"
      reads=$((reads + 1))
    done' reads '{"db_host":"localhost,1433","action":"consultaMetas","sucursal":12}' "$public_address" \
    >"$work/reads" &
  reads_pid=$!
}
stop_reads() {
  inside touch /run/reads.stop
  wait "$reads_pid"
}

# Every read answered 200, or refused (status 7) while no process listened.
tally_reads() {
  awk '$3 == 0 && $4 == 200 { answered++; next }
       $3 == 7 { refused++; if (!first) first = $1; last = $2; next }
       { other++; print "  failed: curl status " $3 ", HTTP " $4 " at " $1 }
       END { printf "%d reads: %d answered 200, %d refused", NR, answered, refused
             if (refused) printf " within %d ms while no process listened", last - first
             printf ", %d other failures\n", other
             exit (other > 0 || answered == 0) }' "$work/reads"
}

upgrade() {
  say "3. Upgrade to $current_version while a client reads"
  old_pid=$(main_pid)
  upgrade_cursor=$(journal_cursor)
  start_reads
  sleep 1
  inside apt-get install -y -q "${keep_conffiles[@]}" /run/check/"$(basename "$dashboard_deb")" \
    /run/check/"$(basename "$service_deb")" >"$work/upgrade.log" 2>&1 \
    || { stop_reads; cat "$work/upgrade.log" >&2; fail "the upgrade failed"; }
  wait_for_service || { stop_reads; journal >&2; fail "no answer after the upgrade"; }
  sleep 1
  stop_reads
  grep -E "^(Unpacking|Setting up) lumedra|^Configuration file| ==> " "$work/upgrade.log"
}

check_after_upgrade() {
  say "4. After the upgrade"
  echo "installed: $(installed_versions)"
  local active pid
  active=$(systemctl_inside is-active "$unit" || true)
  pid=$(main_pid)
  echo "is-active: $active; main PID $old_pid before, $pid now (no systemctl start since)"
  [ "$active" = active ] && [ "$pid" != 0 ] && [ "$pid" != "$old_pid" ] \
    || fail "the package did not start a new process"

  journal_since "$upgrade_cursor" | grep -F 'schema' | tee "$work/schema.log"
  grep -Eq "schema [0-9]+ → $current_schema\$" "$work/schema.log" || fail "no schema step in the journal"
  echo "PRAGMA user_version: $(database_version)"

  inside grep -F '"max_connections"' "$config"
  inside ls "$config.dpkg-dist"
  [ "$(inside sha256sum "$config" | cut -d ' ' -f 1)" = "$edited_config_sum" ] \
    || fail "$config is not the administrator's any more"
  echo "$config: the administrator's, byte for byte; the package's new one beside it"

  tally_reads || fail "reads failed during the upgrade beyond the restart's window"

  expect_goals 210 320 430
  echo "the save made under $previous_version, in the request log kept across the upgrade:"
  service_log | grep ' guardaMetas 200 ' | sed 's/^/  /'
  [ "$(service_log | grep -c ' guardaMetas 200 ')" = 1 ] || fail "the old save's log line is gone"
  goal_changes >"$work/changes"
  echo "goal-changes after the upgrade:"
  sed 's/^/  /' "$work/changes"
  [ "$(wc -l <"$work/changes")" = 1 ] || fail "the record holds changes nobody made since the upgrade"
  save_goals 220 330 440
  goal_changes >"$work/changes"
  echo "goal-changes after a save:"
  sed 's/^/  /' "$work/changes"
  [ "$(wc -l <"$work/changes")" = 2 ] \
    && tail -n 1 "$work/changes" | grep -Eq '^[^,]+,12,210,320,430,220,330,440,127\.0\.0\.1,,8444$' \
    || fail "the save is not recorded as a change from the goals saved before the upgrade"
  expect_goals 220 330 440
}

# After a start on a database that a newer release wrote: refused, and the
# file has the sha256 $1 it had before.
expect_refused_newer_schema() {
  expect_refused_start "newer than this release's"
  expect_database_unchanged "$1"
}
expect_database_unchanged() {
  local after
  after=$(database_sum)
  echo "lumedra.db sha256 before: $1"
  echo "lumedra.db sha256 after:  $after"
  [ "$after" = "$1" ] || fail "the database file changed"
}

check_newer_schema_refused() {
  say "5. A database that a newer release wrote (its version raised by hand)"
  systemctl_inside stop "$unit"
  inside runuser -u lumedra -- sqlite3 "$db" "PRAGMA user_version = $((current_schema + 1))"
  echo "PRAGMA user_version: $(database_version)"
  local before
  before=$(database_sum)
  systemctl_inside start "$unit" || true
  expect_refused_newer_schema "$before"
  inside runuser -u lumedra -- sqlite3 "$db" "PRAGMA user_version = $current_schema"
  systemctl_inside reset-failed "$unit"
  systemctl_inside start "$unit"
  wait_for_service || fail "no answer with the database's version back"
}

downgrade() {
  say "6. Downgrade to $previous_version"
  # Stopped, the service has folded its write-ahead log into the file.
  systemctl_inside stop "$unit"
  local before
  before=$(database_sum)
  inside apt-get install -y -q --allow-downgrades "${keep_conffiles[@]}" "${previous_debs[@]}" \
    >"$work/downgrade.log" 2>&1 || { cat "$work/downgrade.log" >&2; fail "the downgrade failed"; }
  grep -E "^(Unpacking|Setting up) lumedra|dpkg: warning: downgrading" "$work/downgrade.log"
  echo "installed: $(installed_versions)"
  if [ -n "$previous_schema" ] && [ "$previous_schema" -lt "$current_schema" ]; then
    echo "$previous_version writes schema $previous_schema; the database is at $current_schema"
    expect_refused_newer_schema "$before"
    return
  fi
  echo "$previous_version writes schema ${previous_schema:-1, from before schema versions}; the database" \
       "is at $current_schema: it runs on it"
  wait_for_service || { journal >&2; fail "$previous_version does not answer"; }
  echo "is-active: $(systemctl_inside is-active "$unit" || true)"
  expect_goals 220 330 440
  expect_database_unchanged "$before"
}

require_root_and_tools
copy_current_packages
current_version=$(deb_field "$service_deb" Version)
current_schema=$(schema_version_of .)
build_previous_packages
prepare_root
boot_container
install_previous_release
upgrade
check_after_upgrade
check_newer_schema_refused
downgrade
stop_container
say "$previous_version → $current_version and back in $((SECONDS - started_at)) s: the unit restarts by" \
    "itself, migrates, keeps the goals, their record and the edited configuration; a newer schema" \
    "stops it and keeps the file's bytes"
