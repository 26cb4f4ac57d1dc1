#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Only what is missing is installed; needs root (or sudo) when anything is.
#
#   scripts/install-deps.sh [--bench] [--packaging] [--live-unit] [--windows]
#
# --bench adds what the benchmarks need (bench/README.md), --packaging what
# checking the Debian packages needs (scripts/check-packages.sh), --live-unit
# what checking the service's unit under a live systemd needs
# (scripts/check-unit-live.sh), --windows
# what building, running and packaging the dashboard for Windows needs
# (scripts/windows/).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git openssl
  qt6-base-dev libqt6network6 libgl-dev
  nlohmann-json3-dev libboost-stacktrace-dev
  libboost1.74-dev libssl-dev libsoci-dev libsqlite3-dev libpq-dev libhowardhinnant-date-dev tzdata
  libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  fonts-font-awesome fonts-dejavu-core
  xvfb xauth openbox imagemagick x11-utils
  dbus-daemon dbus-bin at-spi2-core
  postgresql haproxy python3 iproute2
)
for option in "$@"; do
  case $option in
    --bench) packages+=(qt6-charts-dev libqt6opengl6-dev libbenchmark-dev wrk nginx) ;;
    --packaging) packages+=(lintian desktop-file-utils appstream systemd curl) ;;
    --live-unit) packages+=(debootstrap systemd-container) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                          mingw-w64-x86-64-dev dpkg-dev wine64 wine nsis) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
