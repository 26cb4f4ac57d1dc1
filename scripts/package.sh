#!/usr/bin/env bash
# Builds the Debian packages "lumedra" (dashboard) and "lumedra-service" in
# Release and puts them into dist/.
#
#   scripts/package.sh [-DLUMEDRA_SETTING=value ...]
#
# Every argument is a LUMEDRA_* CMake setting given to this build, e.g. a
# site's own service addresses and certificate authority:
#   scripts/package.sh -DLUMEDRA_PUBLIC_URL=https://example.com/phpapi/consultaPuntosOperadores.php \
#                      -DLUMEDRA_TRUSTED_CA=/path/site-ca.pem
# The build directory is configured afresh each time, so the packages carry
# exactly the settings given (the defaults otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/package

source scripts/build-settings.sh
read_build_settings package.sh "$@"

scripts/install-deps.sh
source scripts/compiler-cache.sh

# Debian's hardening flags: fortified functions, stack protector, full RELRO.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake --fresh -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DLUMEDRA_BUILD_TESTS=OFF "${compiler_cache[@]}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  "${settings[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
# Afresh: packages of an earlier version would be taken along below.
rm -rf "$build/cpack"
(cd "$build" && cpack -B "$build/cpack" >/dev/null)

mkdir -p dist
rm -f dist/lumedra_*.deb dist/lumedra-service_*.deb
cp "$build"/cpack/*.deb dist/
ls -1 dist/*.deb
