#!/bin/sh
# The install for the user alone (/CurrentUser): into the user's programs
# folder, with the Start-menu entry in the user's own menu and the Add/Remove
# Programs entry in the user's registry, nothing in Program Files or for all
# users; the installed console updater runs; the uninstaller removes it all.
# The installer asks Windows for no more than the user has (highestAvailable):
# a standard user installs this way with no administrator's rights. And the
# installer refuses a Windows older than the supported ones (the Windows 7 a
# fresh wine prefix says it is) before changing anything. Beside an install
# for the user alone, an install for every user is refused, and the other way
# round (two entries in the list of programs otherwise): silently with a
# status that is not 0, nothing changed.
setup="$1"
work="$2/installer-current-user"
here="$(dirname "$0")"
if [ ! -f "$setup" ]; then
  echo "no installer at $setup (scripts/package-windows makes it)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
. "$here/installer_common.sh"
trap 'wineserver -k >/dev/null 2>&1' EXIT
display="$(sed -n 's/.*kProgramVersion = "\([0-9.]*\)".*/\1/p' "$here/../../src/program/program_version.h")"

level="$(wrestool -x --raw -t24 "$setup" 2>/dev/null | tr '\n' ' ' | grep -o 'requestedExecutionLevel level="[a-zA-Z]*"')"
[ "$level" = 'requestedExecutionLevel level="highestAvailable"' ] ||
  fail "the installer asks for $level, not for what the user has (highestAvailable)"

fresh_prefix
wine "$setup" /S /CurrentUser
status=$?
wineserver -w
[ "$status" -ne 0 ] || fail "the installer ended 0 on the Windows 7 of a fresh wine prefix"
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Velmarin Update*' -print -quit)" ] || fail "the refused install left files"
wine winecfg -v win10 >/dev/null 2>&1
wineserver -w

user_home="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
own="$user_home/AppData/Local/Programs/Velmarin Update"
menu="$user_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velmarin Update"
wine "$setup" /S /CurrentUser || fail "the install for the current user failed"
wineserver -w
[ -f "$own/velmarin-update.exe" ] && [ -f "$own/Uninstall.exe" ] || fail "nothing in the user's programs folder: $(ls "$user_home/AppData/Local")"
[ ! -e "$folder" ] || fail "the install for the current user wrote into Program Files"
[ -f "$menu/Velmarin Update.lnk" ] || fail "no Start-menu entry in the user's own menu"
[ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarin Update" ] ||
  fail "a Start-menu entry for every user"
[ "$(entry_value HKCU DisplayVersion)" = "$display" ] || fail "no entry in the user's list of programs"
location="$(entry_value HKCU InstallLocation)"
case "$location" in
*'\AppData\Local\Programs\Velmarin Update') ;;
*) fail "the user's entry names the folder $location" ;;
esac
[ -z "$(entry_value HKLM DisplayName)" ] || fail "an entry for every user"
snapshot "$own" >"$work/own.txt"
wine "$setup" /S /AllUsers
status=$?
wineserver -w
[ "$status" -ne 0 ] || fail "an install for every user beside the user's own ended 0"
[ ! -e "$folder" ] || fail "the refused install for every user wrote into Program Files"
[ -z "$(entry_value HKLM DisplayName)" ] || fail "the refused install for every user left an entry"
snapshot "$own" | cmp -s - "$work/own.txt" || fail "the refused install for every user changed the user's install"
[ "$(entry_value HKCU DisplayVersion)" = "$display" ] || fail "the refused install changed the user's entry"
output="$(wine "$location\\velmarin-update-cli.exe" --simulate --virtual-time --unattended --board 0 2>&1 | tr -d '\r')"
printf '%s\n' "$output" | grep -q '^Update successfully ended$' || fail "the installed console updater: $(printf '%s' "$output" | tail -n 5)"

uninstall "$location" || fail "the uninstall failed"
for i in $(seq 120); do
  [ ! -e "$own" ] && [ ! -e "$menu" ] && break
  sleep 0.5
done
[ ! -e "$own" ] || fail "the uninstall left $(ls "$own")"
[ ! -e "$menu" ] || fail "the uninstall left the Start-menu entry"
[ -z "$(entry_value HKCU DisplayName)" ] || fail "the uninstall left the user's entry"
! wine reg query 'HKCU\Software\Velmarin Messtechnik' >/dev/null 2>&1 || fail "the uninstall left the user's keys"
# For every user first, then for the user alone beside it.
wine "$setup" /S /AllUsers || fail "the install for every user failed"
wineserver -w
snapshot "$folder" >"$work/all.txt"
wine "$setup" /S /CurrentUser
other=$?
wineserver -w
[ "$other" -ne 0 ] || fail "an install for the user alone beside one for every user ended 0"
[ ! -e "$own" ] || fail "the refused install for the user alone wrote $(ls "$own")"
[ -z "$(entry_value HKCU DisplayName)" ] || fail "the refused install for the user alone left an entry"
snapshot "$folder" | cmp -s - "$work/all.txt" || fail "the refused install for the user alone changed the install for every user"
uninstall "$installed" || fail "the uninstall for every user failed"
printf "beside each other, refused both ways (status %s and %s); " "$status" "$other"
printf "refused on Windows 7; installed for the current user alone into %s, ran, uninstalled\n" "$location"
