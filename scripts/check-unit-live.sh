#!/usr/bin/env bash
# Checks the service's package under a live systemd: a Debian 12 root booted
# by systemd-nspawn (its own systemd as PID 1, only loopback networking, every
# change in memory), the packages in dist/ installed in it as an
# administrator would, then:
#   1. enabled but waiting for its certificate; started once one is there;
#   2. its sandbox: user, seccomp, no privileges, what it may write, files;
#   3. the limits on damage in force: memory, IPC, ports, start limit;
#   4. reload (certificate and log), and restart and stop during a save;
#   5. the PostgreSQL password through LoadCredential=, and its absence;
#   6. restart after the process is killed, and a crash loop stopped by the
#      start limit;
#   7. purge.
# Each step prints its evidence. The container and its root are
# scripts/unit-container.sh's.
#
# Needs root. Run by CI after scripts/check-packages.sh, which built dist/.
# What cannot be checked here: no cgroup controller is delegated to the
# container and this systemd has no BPF, so MemoryHigh=, MemoryMax=,
# TasksMax=, IPAddressDeny= and the like are not exercised (step 3 shows
# them as set, and says so).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/service-checks.sh
source scripts/unit-container.sh

require_root_and_tools
copy_current_packages
prepare_root

# --- The checks -------------------------------------------------------------

# The subject of the certificate a new TLS connection to the service gets.
served_subject() {
  inside sh -c 'openssl s_client -connect 127.0.0.1:8443 -servername localhost </dev/null 2>/dev/null |
                openssl x509 -noout -subject'
}

check_waits_for_certificate() {
  say "1. Installed: enabled, waiting for a certificate; started once one is there"
  inside apt-get install -y -q /run/check/"$(basename "$dashboard_deb")" \
    /run/check/"$(basename "$service_deb")" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "the packages did not install"; }
  grep '^lumedra-service:' "$work/install.log" \
    || { cat "$work/install.log" >&2; fail "the package said nothing about the certificate"; }
  local enabled active condition
  enabled=$(systemctl_inside is-enabled "$unit" || true)
  active=$(systemctl_inside is-active "$unit" || true)
  condition=$(systemctl_inside show -p ConditionResult --value "$unit")
  echo "is-enabled: $enabled; is-active: $active; ConditionResult: $condition"
  [ "$enabled" = enabled ] && [ "$active" = inactive ] && [ "$condition" = no ] \
    || fail "expected an enabled unit that did not start for want of its certificate"
  systemctl_inside status "$unit" | grep -F 'ConditionPathExists' || true

  place_certificate localhost
  import_check_data
  systemctl_inside start "$unit" || { systemctl_inside status "$unit" >&2 || true; fail "systemctl start failed"; }
  active=$(systemctl_inside is-active "$unit" || true)
  echo "after systemctl start: is-active: $active"
  [ "$active" = active ] || fail "the unit is not active"
  wait_for_service || { journal >&2; fail "the started service does not answer"; }
  check_every_action
}

check_sandbox() {
  say "2. The sandbox"
  local pid uid limit granted
  pid=$(main_pid)
  uid=$(inside id -u lumedra)
  inside grep -E '^(Uid|Seccomp|NoNewPrivs|CapEff):' "/proc/$pid/status" | tee "$work/status"
  grep -Eq "^Uid:\s+$uid\s+$uid\s+$uid\s+$uid\$" "$work/status" || fail "not running as lumedra ($uid)"
  grep -Eq '^Seccomp:\s+2$' "$work/status" || fail "no system call filter"
  grep -Eq '^NoNewPrivs:\s+1$' "$work/status" || fail "NoNewPrivs is off"
  grep -Eq '^CapEff:\s+0+$' "$work/status" || fail "it has effective capabilities"

  # Writes as the service's user, in its own mount namespace.
  local place expected outcome
  for place in /var/lib/lumedra:yes /var/log/lumedra:yes /etc/lumedra:no /var/lib:no /usr/local:no \
               /root:no /home:no; do
    expected=${place#*:} place=${place%:*}
    if inside nsenter -t "$pid" -m -S "$uid" -G "$uid" touch "$place/.write-probe" 2>"$work/probe.err"; then
      outcome=yes
      inside nsenter -t "$pid" -m rm -f "$place/.write-probe"
      echo "writes to $place: allowed"
    else
      outcome=no
      echo "writes to $place: refused ($(sed 's/.*: //' "$work/probe.err"))"
    fi
    [ "$outcome" = "$expected" ] || fail "writing to $place: expected $expected"
  done

  granted=$(systemctl_inside show -p LimitNOFILE --value "$unit")
  inside grep 'Max open files' "/proc/$pid/limits"
  limit=$(service_log | grep -o 'open-file limit: [0-9]*' | tail -n 1)
  echo "the service logged \"$limit\"; the unit grants $granted"
  [ "$limit" = "open-file limit: $granted" ] || fail "the logged limit is not the unit's"
  if service_log | grep -F 'refused'; then fail "the service logged a refusal"; fi
  if inside journalctl --no-pager -o cat | grep -E 'SIGSYS|Bad system call|status=31/SYS'; then
    fail "a system call was refused"
  fi
  echo "no refusal in the service's log, no SIGSYS in the journal"
}

# Converts a systemd time span ("1min", "2s") to whole seconds.
timespan_seconds() {
  inside systemd-analyze timespan "$1" | awk '/μs:/ { print int($2 / 1000000) }'
}

check_damage_limits() {
  say "3. The limits on damage in force: memory, IPC, ports, start limit"
  systemctl_inside show -p MemoryHigh -p MemoryMax -p MemoryCurrent -p PrivateIPC \
    -p StartLimitIntervalUSec -p StartLimitBurst -p StartLimitAction -p Restart -p RestartUSec \
    "$unit" | tee "$work/limits"
  # systemctl show prints nothing at all for an empty list of bind rules.
  local property value
  for property in SocketBindAllow SocketBindDeny; do
    value=$(systemctl_inside show -p "$property" --value "$unit")
    echo "$property=${value:-(none: the ports are the configuration's, see the unit's comment)}"
  done
  local high max interval burst restart_sec
  high=$(sed -n 's/^MemoryHigh=//p' "$work/limits")
  max=$(sed -n 's/^MemoryMax=//p' "$work/limits")
  [[ $high =~ ^[0-9]+$ && $max =~ ^[0-9]+$ ]] || fail "MemoryHigh= or MemoryMax= is not set"
  [ "$high" -lt "$max" ] || fail "MemoryHigh= is not below MemoryMax="
  grep -qx 'PrivateIPC=yes' "$work/limits" || fail "PrivateIPC= is off"

  # Only the values are checked: where no memory controller is delegated, as
  # here, the unit's cgroup has no memory.max and the kernel enforces neither.
  local cgroup file enforced=
  cgroup=$(systemctl_inside show -p ControlGroup --value "$unit")
  for file in "/sys/fs/cgroup$cgroup/memory.max" "/sys/fs/cgroup/unified$cgroup/memory.max"; do
    if inside test -e "$file"; then
      enforced="$file: $(inside cat "$file"), memory.high: $(inside cat "${file%max}high")"
    fi
  done
  if [ -n "$enforced" ]; then
    echo "enforced by the kernel: $enforced"
  else
    echo "NOT ENFORCED in this container: no cgroup controller is delegated to it, so the" \
         "unit's cgroup $cgroup has no memory.max and MemoryCurrent is not counted."
    echo "On a machine the kernel holds them in /sys/fs/cgroup$cgroup/memory.high and memory.max."
  fi

  local pid
  pid=$(main_pid)
  echo "the service at rest, after the requests of step 1:" \
       "$(inside grep -E '^VmRSS:' "/proc/$pid/status" | tr -s ' \t' ' ')," \
       "$(inside grep -E '^Pss:' "/proc/$pid/smaps_rollup" | tr -s ' \t' ' ')," \
       "$(inside grep -E '^Threads:' "/proc/$pid/status" | tr -s ' \t' ' ')"

  local own host
  own=$(inside readlink "/proc/$pid/ns/ipc")
  host=$(inside readlink /proc/1/ns/ipc)
  echo "IPC namespace: the service's $own, the container's systemd's $host"
  [ "$own" != "$host" ] || fail "the service shares the system's IPC namespace"

  # No bind allow-list in the unit (its comment says why); this systemd
  # could not apply one anyway.
  echo "this systemd: $(inside systemctl --version | grep -o '[-+]BPF_FRAMEWORK')"

  # A crash loop must be able to reach the start limit: more starts than the
  # burst, RestartSec apart, must fit in the interval (step 6 runs one).
  interval=$(timespan_seconds "$(sed -n 's/^StartLimitIntervalUSec=//p' "$work/limits")")
  burst=$(sed -n 's/^StartLimitBurst=//p' "$work/limits")
  restart_sec=$(timespan_seconds "$(sed -n 's/^RestartUSec=//p' "$work/limits")")
  echo "a crash loop tries start $((burst + 1)) some $(( burst * restart_sec )) s after its first" \
       "($burst x RestartSec); the start limit allows $burst starts in $interval s"
  [ $(( burst * restart_sec )) -lt "$interval" ] || fail "a crash loop would never reach the start limit"

  local answer
  answer=$(ask https://localhost:8443/healthz)
  echo "under these limits, GET /healthz: $answer"
  [ "$answer" = '200 {"status":"ok"}' ] || fail "the service does not answer under its limits"
}

check_reload_and_stops() {
  say "4. Reload: a new certificate, a new log file"
  echo "before: $(served_subject)"
  place_certificate localhost-renewed
  inside mv /var/log/lumedra/service.log /var/log/lumedra/service.log.1
  systemctl_inside reload "$unit"
  local subject
  subject=$(served_subject)
  echo "after systemctl reload: $subject"
  [[ $subject == *localhost-renewed* ]] || fail "reload did not swap the certificate"
  ask "$public_address" '{"db_host":"localhost,1433","action":""}' >/dev/null
  inside tail -n 2 /var/log/lumedra/service.log
  service_log | grep -q ' 200 ' || fail "reload did not reopen the log"

  local action goal=500
  for action in restart stop; do
    say "4. systemctl $action while a save waits for the database"
    save_during "$action" "$goal"
    goal=$((goal + 100))
  done
  systemctl_inside start "$unit"
  wait_for_service || fail "the service did not come back"
}

# Holds the database's write lock for 2 s, sends a save that waits for it,
# then runs `systemctl ACTION`: the save must still be answered and stored,
# and the old process end with 0 after its drain.
save_during() {
  local action=$1 goal=$2 cursor answer
  cursor=$(journal_cursor)
  inside runuser -u lumedra -- sh -c \
    '(echo "BEGIN EXCLUSIVE;"; sleep 2; echo "COMMIT;") | sqlite3 /var/lib/lumedra/lumedra.db' &
  local lock=$!
  sleep 0.3
  ask "$local_network_address" \
    "{\"db_host\":\"localhost,1433\",\"action\":\"guardaMetas\",\"sucursal\":12,\"base\":$goal,\"optima\":$((goal + 1)),\"ideal\":$((goal + 2))}" \
    >"$work/save" &
  local save=$!
  sleep 0.5
  systemctl_inside "$action" "$unit"
  wait "$save" || fail "the save got no answer"
  wait "$lock"
  answer=$(cat "$work/save")
  echo "the save, answered during $action: $answer"
  [ "$answer" = '200 {"guardado":true}' ] || fail "the save was not answered"
  journal_since "$cursor" | grep -E 'Stopping|stopping on|draining|drained|stopped|Deactivated|Main process exited' \
    | tee "$work/stop.log"
  grep -q '^drained: every connection closed$' "$work/stop.log" || fail "no drain in the journal"
  grep -q 'Deactivated successfully' "$work/stop.log" || fail "the old process did not end with 0"
  if [ "$action" = stop ]; then
    [ "$(systemctl_inside show -p Result --value "$unit")" = success ] || fail "stop did not end in success"
    systemctl_inside start "$unit"
  fi
  wait_for_service || fail "no answer after systemctl $action"
  local saved
  saved=$(ask "$public_address" '{"db_host":"localhost,1433","action":"consultaMetas","sucursal":12}')
  echo "stored: $saved"
  [[ $saved == *"\"meta_base\":$goal,"* ]] || fail "the save answered during $action was not stored"
}

check_credentials() {
  say "5. The PostgreSQL password through LoadCredential="
  local password
  password=$(openssl rand -hex 16)
  inside pg_createcluster 15 points --port 5433 >/dev/null
  inside pg_ctlcluster 15 points start
  printf "CREATE ROLE points LOGIN PASSWORD '%s';\nCREATE DATABASE points OWNER points ENCODING 'UTF8' TEMPLATE template0;\n" \
    "$password" | inside runuser -u postgres -- psql -q -p 5433 -v ON_ERROR_STOP=1
  inside install -d -m 0700 /etc/credstore
  printf '%s\n' "$password" | inside sh -c 'umask 077 && cat > /etc/credstore/lumedra-db-password'
  # The administrator imports with the password in the environment; the
  # service reads it from the credential systemd hands it.
  inside sed -i 's|"localhost,1433": {[^}]*}|"localhost,1433": { "postgresql": "host=127.0.0.1 port=5433 dbname=points user=points", "password_env": "LUMEDRA_DB_PASSWORD", "password_file": "/run/credentials/lumedra-service.service/lumedra-db-password", "pool_size": 2 }|' \
    /etc/lumedra/service.json
  inside grep -F '"postgresql"' /etc/lumedra/service.json
  inside sh -c 'LUMEDRA_DB_PASSWORD=$(cat /etc/credstore/lumedra-db-password) \
                exec runuser -u lumedra -- lumedra-service import /run/check/data.csv --config /etc/lumedra/service.json'
  systemctl_inside restart "$unit"
  wait_for_service || { journal | tail -n 20 >&2; fail "no answer with PostgreSQL"; }
  local pid
  pid=$(main_pid)
  inside ls -l "/run/credentials/$unit.service/"
  check_every_action

  local where
  for where in "systemctl cat" "systemctl show" "the journal" "the service's log"; do
    case $where in
      "systemctl cat") systemctl_inside cat "$unit" ;;
      "systemctl show") systemctl_inside show "$unit" ;;
      "the journal") inside journalctl --no-pager -o export ;;
      "the service's log") service_log ;;
    esac >"$work/text"
    if grep -qF "$password" "$work/text"; then fail "the password is in $where"; fi
    echo "the password is not in $where"
  done

  say "5. Without the credential file"
  inside rm /etc/credstore/lumedra-db-password
  # Type=exec: systemctl returns once the program runs; it ends soon after.
  systemctl_inside restart "$unit" || true
  expect_refused_start 'cannot read the password file'

  printf '%s\n' "$password" | inside sh -c 'umask 077 && cat > /etc/credstore/lumedra-db-password'
  systemctl_inside reset-failed "$unit"
  systemctl_inside start "$unit"
  wait_for_service || fail "no answer with the credential back"
}

check_restart_on_failure() {
  say "6. Restart on failure"
  local pid new cursor killed restarted answered restart_sec
  restart_sec=$(systemctl_inside show -p RestartUSec --value "$unit")
  pid=$(main_pid)
  cursor=$(journal_cursor)
  inside kill -KILL "$pid"
  killed=$(milliseconds)
  new=$(wait_for_new_main_process "$pid") || fail "systemd did not start it again"
  restarted=$(milliseconds)
  wait_for_service || fail "the restarted service does not answer"
  answered=$(milliseconds)
  journal_since "$cursor" | grep -E 'Main process exited|Scheduled restart|Started'
  echo "killed $pid; $new started $((restarted - killed)) ms later (RestartSec=$restart_sec)" \
       "and answered $((answered - restarted)) ms after its start"
  [ $((answered - restarted)) -lt $(( ${restart_sec%s} * 1000 )) ] \
    || fail "the restarted service took longer than RestartSec to answer"

  say "6. A crash loop: restarted up to the start limit, then failed"
  local burst restarts=0 began state result _
  burst=$(systemctl_inside show -p StartLimitBurst --value "$unit")
  # Counts the starts from here, as after a long quiet run.
  systemctl_inside reset-failed "$unit"
  began=$(milliseconds)
  while :; do
    pid=$(main_pid)
    inside kill -KILL "$pid"
    new= state=
    for _ in $(seq 100); do
      state=$(systemctl_inside is-active "$unit" || true)
      [ "$state" != failed ] || break
      new=$(main_pid)
      [ "$state" != active ] || [ "$new" = 0 ] || [ "$new" = "$pid" ] || break
      new=
      sleep 0.1
    done
    [ -n "$new" ] || break
    restarts=$((restarts + 1))
    [ "$restarts" -le "$burst" ] || fail "still restarted after $restarts crashes"
  done
  echo "$restarts restarts, then $state, $(( ($(milliseconds) - began) / 1000 )) s after the first crash:"
  systemctl_inside status "$unit" >"$work/status" || true
  grep -E 'Active:|repeated too quickly|Failed to start' "$work/status"
  [ "$state" = failed ] && grep -q 'Start request repeated too quickly' "$work/status" \
    || fail "the crash loop did not end at the start limit"
  [ "$restarts" -eq "$burst" ] || fail "$restarts restarts, not StartLimitBurst=$burst"
  systemctl_inside reset-failed "$unit"
  systemctl_inside start "$unit"
  wait_for_service || fail "no answer after reset-failed and start"
  echo "after systemctl reset-failed and start: $(systemctl_inside is-active "$unit" || true)," \
       "GET /healthz: $(ask https://localhost:8443/healthz)"

  systemctl_inside stop "$unit"
  result=$(systemctl_inside show -p Result --value "$unit")
  echo "after systemctl stop: $(systemctl_inside is-active "$unit" || true), Result=$result"
  [ "$result" = success ] || fail "the stop was not clean"
}

check_purge() {
  say "7. Purge"
  inside apt-get purge -y -q lumedra lumedra-service >"$work/purge.log" 2>&1 \
    || { cat "$work/purge.log" >&2; fail "the purge failed"; }
  grep -E '^(Removing|Purging)' "$work/purge.log"
  local left expected
  left=$(inside find / -xdev \( -path /proc -o -path /sys -o -path /run/check \) -prune \
           -o -name '*lumedra*' -print | sort)
  echo "named after the project after the purge:"
  echo "${left:-nothing}" | sed 's/^/  /'
  # The certificate and the password are the administrator's, not the package's.
  expected=$(printf '%s\n' /etc/credstore/lumedra-db-password /etc/lumedra)
  [ "$left" = "$expected" ] || fail "left behind beyond the administrator's own files"
  echo "in /etc/lumedra, the administrator's certificate only:"
  inside find /etc/lumedra -type f | sed 's/^/  /'
  [ "$(inside find /etc/lumedra -type f | sort)" = "$(printf '%s\n' /etc/lumedra/tls/server.key /etc/lumedra/tls/server.pem)" ] \
    || fail "the package left files in /etc/lumedra"
  inside getent passwd lumedra >/dev/null && echo "kept, as Debian does: the system user lumedra"
  echo "no unit, no enablement link, no databases, no logs"
}

boot_container
check_waits_for_certificate
check_sandbox
check_damage_limits
check_reload_and_stops
check_credentials
check_restart_on_failure
check_purge
stop_container
say "The unit starts, holds its sandbox, reloads, restarts and purges under a live systemd"
