# Sourced by scripts/test.sh: a throwaway PostgreSQL cluster for the service's
# tests, in a temporary folder of its own, on a free loopback port, with a
# generated password; never the machine's own clusters.
#
# lumedra_start_test_postgres exports
#   LUMEDRA_TEST_POSTGRES       libpq connection string of the test database
#   LUMEDRA_TEST_POSTGRES_CTL   a pg_ctl command for that cluster ("stop -m fast",
#                               "start", "restart -m fast"), for the recovery tests
# or, when it cannot start one, says why and leaves them unset: the PostgreSQL
# tests then skip, or fail when CI=true.
# lumedra_stop_test_postgres stops the cluster and removes its folder; call it
# from an EXIT trap so that this happens on failure too.

lumedra_test_postgres_dir=""

# A port where nothing answers on loopback (bash's /dev/tcp, no other tool),
# below the ephemeral range: a port the kernel gave to a client connection
# (thousands after a test run) answers nothing but cannot be listened on.
lumedra_free_loopback_port() {
  local port ephemeral
  read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || ephemeral=32768
  [ "$ephemeral" -gt 21024 ] || ephemeral=32768
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % (ephemeral - 20000)))
    if ! (: </dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

lumedra_start_test_postgres() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL tests: postgresql is not installed; they will not run"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ] || ! id postgres >/dev/null 2>&1; then
    echo "PostgreSQL tests: the cluster runs as the user postgres, which needs root; they will not run"
    return 0
  fi
  lumedra_test_postgres_dir=$(mktemp -d /tmp/lumedra-test-postgres.XXXXXX)
  local dir=$lumedra_test_postgres_dir
  local password port
  password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  if ! port=$(lumedra_free_loopback_port); then
    echo "PostgreSQL tests: no free loopback port found; they will not run"
    return 0
  fi
  printf '%s\n' "$password" >"$dir/password"
  chown -R postgres: "$dir"
  chmod 700 "$dir"
  if ! runuser -u postgres -- "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
       --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1; then
    echo "PostgreSQL tests: initdb failed ($dir/initdb.log); they will not run"
    cat "$dir/initdb.log"
    return 0
  fi
  # Settings in the cluster's own file, so that a plain "pg_ctl start" in a
  # test brings it back on the same port.
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
CONF
  cat >"$dir/pg_ctl" <<CTL
#!/bin/sh
exec runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w "\$@"
CTL
  chmod 755 "$dir/pg_ctl"
  if ! "$dir/pg_ctl" start >/dev/null; then
    echo "PostgreSQL tests: the test cluster does not start; they will not run"
    cat "$dir/server.log"
    return 0
  fi
  if ! runuser -u postgres -- "$bin/psql" -q -h "$dir" -p "$port" -d postgres -v ON_ERROR_STOP=1 \
       -v password="$password" <<'SQL'
CREATE ROLE lumedra_test LOGIN PASSWORD :'password';
CREATE DATABASE lumedra_test OWNER lumedra_test ENCODING 'UTF8' TEMPLATE template0;
SQL
  then
    echo "PostgreSQL tests: cannot create the test role and database; they will not run"
    return 0
  fi
  export LUMEDRA_TEST_POSTGRES="host=127.0.0.1 port=$port dbname=lumedra_test user=lumedra_test password=$password"
  export LUMEDRA_TEST_POSTGRES_CTL="$dir/pg_ctl"
  echo "PostgreSQL tests: throwaway cluster in $dir on 127.0.0.1:$port"
}

lumedra_stop_test_postgres() {
  local dir=$lumedra_test_postgres_dir
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    "$dir/pg_ctl" stop -m immediate >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  lumedra_test_postgres_dir=""
}
