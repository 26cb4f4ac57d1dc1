#!/usr/bin/env bash
# Builds the dashboard and its test suites for Windows x86-64 (Release,
# warnings as errors) into build/windows, against the Qt that
# scripts/windows/build-qt.sh cross-built:
#
#   scripts/windows/build.sh [-DLUMEDRA_SETTING=value ...]
#
# Every argument is a LUMEDRA_* CMake setting, as for scripts/package.sh, so a
# site (or a test harness) builds a dashboard with its own addresses and CA:
#   scripts/windows/build.sh -DLUMEDRA_TRUSTED_CA=/path/site-ca.pem
# The build directory is configured afresh each time, so it carries exactly
# the settings given. LUMEDRA_WINDOWS_BUILD names another build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${LUMEDRA_WINDOWS_BUILD:-$root/build/windows}

source scripts/build-settings.sh
read_build_settings build.sh "$@"

scripts/install-deps.sh --windows
source scripts/windows/settings.sh
if ! scripts/windows/build-qt.sh --check >/dev/null; then
  echo "build.sh: no Qt for Windows in $windows_qt; run scripts/windows/build-qt.sh first" >&2
  exit 1
fi
scripts/windows/build-libraries.sh
source scripts/compiler-cache.sh

cmake --fresh -S "$root" -B "$build" -G Ninja "${compiler_cache[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DLUMEDRA_WINDOWS_ROOTS="$windows_qt;$windows_libraries" \
  -DCMAKE_BUILD_TYPE=Release -DLUMEDRA_BUILD_SERVICE=OFF -DLUMEDRA_WERROR=ON \
  "${settings[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
