#!/usr/bin/env bash
# Checks the Windows installer as a Windows user meets it, under Wine in a
# private X server with openbox:
#   1. builds it trusting the demo CA (scripts/windows/package.sh);
#   2. installs it silently and checks Program Files, the Start-menu entry
#      and the uninstall key;
#   3. starts the installed dashboard (with no DLL path of the build's: it
#      runs on what it shipped) against the native service with demo data,
#      and waits for its first answered request in the service's log and for
#      its window on screen (screenshot: build/windows/check/installed.png);
#   4. uninstalls silently: nothing is left in Program Files and the
#      uninstall key is gone, while the user's choices in HKCU stay.
# Before 2, the upgrade: the previous release's installer (the commit in
# packaging/previous-release, built by its own scripts/windows/package.sh
# in a temporary worktree with the same cross-built Qt) is installed and its
# dashboard run, then this one is installed over it, both silently: one
# uninstall entry, with the new version; one lumedra.exe, the new one; the
# user's choices as the previous dashboard left them.
#
#   scripts/windows/check-installer.sh
#
# LUMEDRA_SERVICE_BINARY names an already built lumedra-service; without it
# the service is built in build/release (scripts/run.sh's build).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
started=$SECONDS
check=$root/build/windows/check
say() { printf '\n==> %s\n' "$*"; }
fail() { echo "check-installer.sh: $*" >&2; exit 1; }

source scripts/demo-service.sh
demo_certificates
service=${LUMEDRA_SERVICE_BINARY:-}
if [ -z "$service" ]; then
  build_release
  service=$release_build/server/lumedra-service
fi
say "Building the installer (trusting the demo CA)"
scripts/windows/package.sh -DLUMEDRA_TRUSTED_CA="$demo/ca.pem"
installer=$(ls dist/lumedra-*-win64-setup.exe)
new_program=$(ls "${LUMEDRA_WINDOWS_BUILD:-$root/build/windows}"/cpack/_CPack_Packages/win64/NSIS/*/lumedra.exe)

source scripts/previous-release.sh
say "Building the previous release's installer, from $previous_commit"
trap remove_previous_tree EXIT
check_out_previous_release "${TMPDIR:-/tmp}/lumedra-previous-windows"
# It builds against the Qt in the cache, which carries this tree's patches:
# with its own list the previous tree's scripts would not recognise that Qt.
# The patches only add to Qt, so the previous dashboard runs as it did.
rm -f "$previous_tree"/scripts/windows/qt-patches/*.patch
cp scripts/windows/qt-patches/*.patch "$previous_tree/scripts/windows/qt-patches/"
mkdir -p "$check"
LUMEDRA_WINDOWS_BUILD=$previous_tree/build/windows \
  "$previous_tree/scripts/windows/package.sh" -DLUMEDRA_TRUSTED_CA="$demo/ca.pem" \
  >"$check/previous-build.log" 2>&1 \
  || { tail -n 30 "$check/previous-build.log" >&2; fail "the previous release's installer did not build"; }
previous_installer=$check/$(basename "$(ls "$previous_tree"/dist/lumedra-*-win64-setup.exe)")
cp "$previous_tree"/dist/lumedra-*-win64-setup.exe "$previous_installer"
remove_previous_tree
echo "built: $(basename "$previous_installer")"

source scripts/windows/settings.sh
source scripts/windows/wine.sh
start_wine_desktop openbox
start_demo_service "$service"
trap 'stop_wine_desktop; stop_demo_service' EXIT
program_files="$WINEPREFIX/drive_c/Program Files/Lumedra"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Lumedra"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumedra'
choices_key='HKCU\Software\Virento\Lumedra'
reg_query() { wine_run reg query "$@" 2>/dev/null | tr -d '\r'; }
# The uninstall entries of Lumedra, any version, 64- and 32-bit.
lumedra_uninstall_entries() {
  local uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall'
  { reg_query "HKLM\\$uninstall"; reg_query "HKLM\\Software\\WOW6432Node\\${uninstall#Software\\}"; } \
    | grep -ci '\\Uninstall\\Lumedra' || true
}

# Starts the installed dashboard against the service, waits for its first
# answered request and its window, takes a screenshot into $check/$1.png
# and closes it as a user does: the program must end by itself.
run_installed_dashboard() {
  local dashboard
  WINEPATH= wine_run "C:\\Program Files\\Lumedra\\lumedra.exe" >"$check/$1.out" 2>&1 &
  dashboard=$!
  answered() { demo_service_log | grep ' consultaPuntos 200 ' >/dev/null; }
  on_screen() { xwininfo -root -tree | grep '"Virento - Lumedra"' >/dev/null; }
  for _ in $(seq 600); do
    answered && on_screen && break
    kill -0 "$dashboard" 2>/dev/null || { cat "$check/$1.out" >&2; fail "the dashboard ended early"; }
    sleep 0.1
  done
  answered || fail "no answered points request in the service's log"
  on_screen || fail "no window \"Virento - Lumedra\" on screen"
  demo_service_log | grep ' consultaPuntos 200 ' | sed -n 1p
  demo_log_start=$(wc -l <"$demo/service.log")
  sleep 1
  import -window root "$check/$1.png"
  echo "screenshot: $check/$1.png"
  wine_run taskkill /im lumedra.exe >/dev/null
  for _ in $(seq 300); do kill -0 "$dashboard" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$dashboard" 2>/dev/null || fail "the dashboard did not end within 30 s of its window closing"
  wait "$dashboard" || fail "the dashboard ended with status $? after its window closed"
  echo "closed: the dashboard ended by itself"
  reg_query "$choices_key" | grep -q sucursalFiltro || fail "the dashboard stored no choice in $choices_key"
}

say "Installing the previous release, $(basename "$previous_installer"), and running it"
wine_run "$previous_installer" /S
wineserver_command -w
reg_query "$uninstall_key" /v DisplayVersion | grep DisplayVersion
run_installed_dashboard previous
choices_before=$(reg_query "$choices_key")

say "Installing $installer silently over it"
wine_run "$installer" /S
wineserver_command -w
entries=$(lumedra_uninstall_entries)
[ "$entries" = 1 ] || fail "$entries uninstall entries name Lumedra, not one"
version=$(reg_query "$uninstall_key" /v DisplayVersion | awk '/DisplayVersion/ { print $3 }')
[ "$version" = "$(basename "$installer" | sed 's/^lumedra-\(.*\)-win64-setup.exe$/\1/')" ] \
  || fail "the uninstall entry says version $version"
echo "one uninstall entry, version $version"
programs=$(find "$WINEPREFIX/drive_c" -iname lumedra.exe | wc -l)
[ "$programs" = 1 ] || fail "$programs lumedra.exe files on drive C:, not one"
cmp -s "$program_files/lumedra.exe" "$new_program" || fail "Program Files holds another lumedra.exe than this build's"
echo "one lumedra.exe, this build's"
[ "$(reg_query "$choices_key")" = "$choices_before" ] || fail "the user's choices changed in the upgrade"
echo "the user's choices as the previous dashboard left them"
for file in lumedra.exe Uninstall.exe Qt6Core.dll platforms/qwindows.dll tls/qschannelbackend.dll \
            styles/qwindowsvistastyle.dll libstdc++-6.dll; do
  [ -f "$program_files/$file" ] || fail "the installer left out $file"
done
[ -f "$start_menu/Lumedra.lnk" ] || fail "no Start-menu entry Lumedra\\Lumedra"
reg_query "$uninstall_key" /v DisplayName | grep -q Lumedra || fail "no uninstall key $uninstall_key"
echo "installed: $(cd "$program_files" && find . -type f | wc -l) files, $(du -sh "$program_files" | cut -f1)"
reg_query "$uninstall_key" | grep -E 'DisplayName|DisplayVersion|UninstallString'

say "Starting the installed dashboard against the service"
run_installed_dashboard installed

say "Uninstalling silently"
wine_run "C:\\Program Files\\Lumedra\\Uninstall.exe" /S
wineserver_command -w
[ ! -e "$program_files" ] || fail "left in Program Files: $(cd "$program_files" && find . | tr '\n' ' ')"
[ ! -e "$start_menu" ] || fail "the Start-menu entry is still there"
! reg_query "$uninstall_key" >/dev/null || fail "the uninstall key is still there"
echo "uninstalled: Program Files\\Lumedra and the uninstall key are gone"
echo "the user's choices stay:"
reg_query "$choices_key"
elapsed=$((SECONDS - started))
echo "Installer check passed in $((elapsed / 60)) min $((elapsed % 60)) s"
