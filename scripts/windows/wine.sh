# Shared by the scripts in scripts/windows (sourced, after settings.sh): runs
# Windows programs under Wine in a private X server.
#
#   start_wine_desktop [openbox]   Xvfb (1280x800) and, if asked, openbox
#   stop_wine_desktop              ends the prefix's programs and both
#   wine_run PROGRAM.exe [ARG...]  runs a program in the prefix
#
# The Wine prefix lives in the Windows cache and says Windows 10 (Qt 6 needs
# it); the DLLs of the cross-built Qt and of the MinGW runtime are found
# through WINEPATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=${LUMEDRA_WINE_PREFIX:-$windows_cache/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko prompts, no menu entries, and no debugger on a crash (the
# process ends, as a test must).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

windows_runtime_folders() {
  local dll folders=("$windows_qt/bin")
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    folders+=("$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")
  done
  local folder joined=
  for folder in "${folders[@]}"; do joined+="${joined:+;}$(windows_path "$folder")"; done
  printf '%s' "$joined"
}
export WINEPATH
WINEPATH=$(windows_runtime_folders)

wine_run() { "$wine" "$@"; }

# A new prefix, once: made without a display, then told it is Windows 10.
ensure_wine_prefix() {
  [ -f "$WINEPREFIX/lumedra-windows-10" ] && return
  echo "== Making the Wine prefix $WINEPREFIX (once, about 15 s)"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  DISPLAY= "$wine" wineboot --init >/dev/null 2>&1
  DISPLAY= "$wine" winecfg /v win10 >/dev/null 2>&1
  wineserver_command -w
  touch "$WINEPREFIX/lumedra-windows-10"
}

wineserver_command() { "$wineserver" "$@"; }

start_wine_desktop() {
  ensure_wine_prefix
  local displays
  displays=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displays" >/dev/null 2>&1 &
  wine_xvfb=$!
  for _ in $(seq 50); do [ -s "$displays" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n 1 "$displays")
  rm -f "$displays"
  wine_openbox=
  if [ "${1:-}" = openbox ]; then
    openbox >/dev/null 2>&1 &
    wine_openbox=$!
    sleep 0.5
  fi
}

stop_wine_desktop() {
  wineserver_command -k 2>/dev/null || true
  kill $wine_openbox $wine_xvfb 2>/dev/null || true
}
