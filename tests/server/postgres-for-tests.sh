# Sourced by scripts/test.sh: starts the Debian PostgreSQL cluster on loopback
# (as its own user, postgres), makes a test role and database, and exports
# LUMEDRA_TEST_POSTGRES for the service's tests. Without root or without
# PostgreSQL it says why and leaves the variable unset; those tests then skip.
lumedra_start_test_postgres() {
  if ! command -v pg_lsclusters >/dev/null; then
    echo "PostgreSQL tests: postgresql is not installed; they will be skipped"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "PostgreSQL tests: not root, cannot start a cluster; they will be skipped"
    return 0
  fi
  local version
  version=$(ls /usr/lib/postgresql | sort -V | tail -n 1)
  pg_lsclusters -h | grep -q "^$version main" || pg_createcluster "$version" main >/dev/null
  if ! pg_ctlcluster "$version" main start 2>/dev/null &&
     ! pg_ctlcluster "$version" main status >/dev/null 2>&1; then
    echo "PostgreSQL tests: cluster $version/main does not start; they will be skipped"
    return 0
  fi
  local port
  port=$(pg_lsclusters -h | awk -v v="$version" '$1 == v && $2 == "main" { print $3 }')
  if ! runuser -u postgres -- psql -q -p "$port" -v ON_ERROR_STOP=1 <<'SQL'
SELECT 'CREATE ROLE lumedra_test LOGIN PASSWORD ''lumedra_test'''
WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'lumedra_test') \gexec
SELECT 'CREATE DATABASE lumedra_test OWNER lumedra_test ENCODING ''UTF8'' TEMPLATE template0'
WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = 'lumedra_test') \gexec
SQL
  then
    echo "PostgreSQL tests: cannot create the test role and database; they will be skipped"
    return 0
  fi
  export LUMEDRA_TEST_POSTGRES="host=127.0.0.1 port=$port dbname=lumedra_test user=lumedra_test password=lumedra_test"
  echo "PostgreSQL tests: cluster $version/main on 127.0.0.1:$port"
}
lumedra_start_test_postgres
