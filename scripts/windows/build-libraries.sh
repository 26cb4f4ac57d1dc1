#!/usr/bin/env bash
# Puts the libraries the Windows build needs besides Qt into one folder of
# the Windows cache, from Debian's own packages: nlohmann-json's and Boost's
# headers (header-only, so the host's copies serve) and GoogleTest, built for
# Windows from Debian's googletest source. Nothing of the host's /usr/include
# reaches a Windows compile but these headers.
#
#   scripts/windows/build-libraries.sh
#
# Nothing is done when the folder holds the same package versions already.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
source scripts/windows/settings.sh

versions=$(dpkg-query -W -f='${Package} ${Version}\n' nlohmann-json3-dev libboost1.74-dev googletest)
stamp=$windows_libraries/lumedra-build.stamp
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$versions" ]; then
  exit 0
fi

echo "== Preparing nlohmann-json, Boost's headers and GoogleTest for Windows in $windows_libraries"
rm -rf "$windows_libraries"
mkdir -p "$windows_libraries/include" "$windows_libraries/share/cmake"
cp -r /usr/include/nlohmann "$windows_libraries/include/"
cp -r /usr/share/cmake/nlohmann_json "$windows_libraries/share/cmake/"
ln -s /usr/include/boost "$windows_libraries/include/boost"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S /usr/src/googletest -B "$work" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$windows_libraries" \
  -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build "$work" >/dev/null
cmake --install "$work" >/dev/null
printf '%s' "$versions" >"$stamp"
