#!/usr/bin/env bash
# Runs the suites whose clients reach servers by the name "localhost" once
# more under a standard hosts file, where localhost is ::1 as well as
# 127.0.0.1 (as on a fresh Debian or Windows), whatever this machine's own
# /etc/hosts says. The file is bind-mounted in a private mount namespace, so
# nothing outside this run sees it. Needs root (or sudo) and a build of
# scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
suites='^(support_test|backend_database_connect_test|drills_test)$'

hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$hosts"
chmod 644 "$hosts"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo --preserve-env)
# The suites fail at start unless localhost really resolves to both addresses.
"${sudo_cmd[@]}" unshare --mount sh -c \
  'mount --bind "$1" /etc/hosts && LUMEDRA_EXPECT_DUAL_STACK_LOCALHOST=1 ctest --test-dir "$2" --output-on-failure -j2 -R "$3"' \
  sh "$hosts" "$build" "$suites" </dev/null
