#!/usr/bin/env bash
# Builds Qt's qtbase for Windows x86-64 (MinGW-w64, posix threads) from
# Debian's own qt6-base source, the same version as the host Qt and with
# Debian's patches, and installs it into a cache folder outside the checkout:
#
#   scripts/windows/build-qt.sh [--check]
#
# --check builds nothing: it says whether the cache holds this Qt (exit 0) or
# not (exit 1).
# The folder is $LUMEDRA_WINDOWS_CACHE/qt-<version> (LUMEDRA_WINDOWS_CACHE
# defaults to ~/.cache/lumedra-windows). Nothing is done when that version was
# built there with the same options. About 25 minutes on two idle cores.
#
# TLS goes through Windows' own Schannel; no OpenSSL, SQL, D-Bus, printing or
# OpenGL. The patches in scripts/windows/qt-patches are applied after
# Debian's. Tablet input is off: Debian's source drops the Wintab headers, and
# the dashboard takes no tablet input.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

# deb-src entries for the archives apt already reads packages from, in both
# of apt's formats.
add_source_entries() {
  echo "Adding deb-src entries for Debian's source packages"
  local ours=/etc/apt/sources.list.d/debian-deb-src file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$file" ] && [ "$file" != "$ours.list" ]; then sed -n 's/^deb /deb-src /p' "$file"; fi
  done | $sudo_cmd tee "$ours.list" >/dev/null
  for file in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ] && [ "$file" != "$ours.sources" ]; then
      sed -n '/^Types:/s/.*/Types: deb-src/p; /^\(URIs\|Suites\|Components\|Signed-By\):/p; /^$/p' "$file"
      echo
    fi
  done | $sudo_cmd tee "$ours.sources" >/dev/null
  $sudo_cmd apt-get update -qq
}
sudo_cmd=
[ "$(id -u)" -eq 0 ] || sudo_cmd=sudo

started=$SECONDS
[ "${1:-}" = --check ] || scripts/install-deps.sh --windows
source scripts/windows/settings.sh
options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_schannel=ON -DFEATURE_openssl=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_opengl=OFF -DFEATURE_direct2d=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_accessibility=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
)
patches=(scripts/windows/qt-patches/*.patch)
stamp_text="qt6-base $windows_qt_version
$(printf '%s\n' "${options[@]}")
$(sha256sum "${patches[@]}")"

if [ -f "$windows_qt/lumedra-build.stamp" ] && [ "$(cat "$windows_qt/lumedra-build.stamp")" = "$stamp_text" ]; then
  echo "Qt $windows_qt_version for Windows is in $windows_qt"
  exit 0
fi
if [ "${1:-}" = --check ]; then
  echo "No Qt $windows_qt_version for Windows with these options in $windows_qt"
  exit 1
fi

[ -n "$(command -v dpkg-source)" ] || { echo "build-qt.sh: dpkg-dev is missing" >&2; exit 1; }

work=$windows_cache/qt-work
rm -rf "$work" "$windows_qt"
mkdir -p "$work"
echo "== Getting Debian's qt6-base $windows_qt_version source"
# The source comes from the same archive apt already uses; a deb-src entry
# for it is added when the system has none.
fetch_source() { (cd "$work" && apt-get source --download-only "qt6-base=$windows_qt_version"); }
if ! fetch_source >/dev/null 2>&1; then
  add_source_entries
  fetch_source >/dev/null
fi
# dpkg-source unpacks and applies debian/patches.
(cd "$work" && dpkg-source -x qt6-base_*.dsc source >/dev/null 2>&1)
for patch in "${patches[@]}"; do
  patch -d "$work/source" -p1 --quiet <"$patch"
done

echo "== Configuring qtbase for x86_64-w64-mingw32"
cmake -S "$work/source" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$windows_qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${options[@]}" >"$work/configure.log" 2>&1 \
  || { tail -40 "$work/configure.log"; exit 1; }
grep -q 'Accessibility .*yes' "$work/build/config.summary" \
  || { echo "build-qt.sh: Qt's accessibility support is not built in" >&2; exit 1; }
grep -q 'Schannel .*yes' "$work/build/config.summary" \
  || { echo "build-qt.sh: Qt's Schannel backend is not built in" >&2; exit 1; }

echo "== Building qtbase (progress as [done/total])"
# Ninja's status line, one line per 50 steps, so a log shows how far it got.
if ! NINJA_STATUS='[%f/%t] ' cmake --build "$work/build" --parallel "$(nproc)" 2>&1 \
     | tee "$work/build.log" \
     | awk '/^\[[0-9]+\/[0-9]+\]/ { split(substr($1, 2), n, "/"); if (n[1] % 50 == 0 || n[1] == n[2]) { print $1; fflush() } }'; then
  grep -B2 -A20 -m3 'FAILED' "$work/build.log" || tail -40 "$work/build.log"
  exit 1
fi
cmake --install "$work/build" >/dev/null

printf '%s' "$stamp_text" >"$windows_qt/lumedra-build.stamp"
rm -rf "$work"
elapsed=$((SECONDS - started))
echo "Qt $windows_qt_version for Windows is in $windows_qt ($((elapsed / 60)) min $((elapsed % 60)) s)"
