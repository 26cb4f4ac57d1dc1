#!/usr/bin/env bash
# Builds the dashboard's Windows installer, dist/lumedra-<version>-win64-setup.exe,
# with CPack's NSIS generator (packaging/windows/installer.cmake):
#
#   scripts/windows/package.sh [-DLUMEDRA_SETTING=value ...]
#
# The settings are a site's, as for scripts/windows/build.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${LUMEDRA_WINDOWS_BUILD:-$root/build/windows}
scripts/windows/build.sh "$@"
rm -rf "$build/cpack"
(cd "$build" && cpack -B "$build/cpack" >/dev/null)
mkdir -p dist
rm -f dist/lumedra-*-win64-setup.exe
cp "$build"/cpack/lumedra-*-win64-setup.exe dist/
ls -1 dist/lumedra-*-win64-setup.exe
