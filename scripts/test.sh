#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# warnings as errors, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A throwaway PostgreSQL cluster for the service tests (exports
# LUMEDRA_TEST_POSTGRES), stopped and removed however the run ends.
source tests/server/postgres-for-tests.sh
trap lumedra_stop_test_postgres EXIT
lumedra_start_test_postgres

source scripts/compiler-cache.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLUMEDRA_SANITIZE=ON -DLUMEDRA_WERROR=ON "${compiler_cache[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
