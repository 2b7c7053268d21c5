#!/bin/sh
# Installing over an install, under wine: an older build installed first (the
# test packs one, with a lower version and every file different); while
# either program runs, neither the installer nor the uninstaller changes a
# file, and silently they end with a status that is not 0; a file that
# cannot be put in place (another program holds it open) fails the
# install whole, the old install left as it was, the older build's extra
# plugin (a file the new build does not ship) included; a program started
# after the installer began to unpack is seen before any file is moved
# (status 3, nothing changed); and the upgrade
# replaces every file, removes the extra plugin and its folder, keeps a file
# the user put into the folder, and leaves one Add/Remove Programs entry,
# with a result equal, byte for byte, to a fresh install of the new build.
setup="$1"
work="$2/installer-upgrade"
build="$3"
hold_file="$4"
run_during_unpack="$5"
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

# The older build: the same files, each one changed, and one more
# (imageformats\qgif.dll), version 1.10.07.40.
(cd "$build" && cpack -G NSIS -B "$work/older" -D CPACK_PACKAGE_VERSION=1.10.7.40 \
  -D CPACK_VELMARIN_VERSION4=1.10.7.40 -D CPACK_VELMARIN_DISPLAY_VERSION=1.10.07.40 \
  -D "CPACK_PRE_BUILD_SCRIPTS=$(realpath "$here/older_build.cmake")" >"$work/older.log" 2>&1) ||
  fail "the older installer could not be packed: $(tail -n 5 "$work/older.log")"
older="$work/older/velmarin-update-1.10.7.40-win64-setup.exe"
[ -f "$older" ] || fail "no older installer: $(ls "$work/older")"

make_prefix
wine "$older" /S || fail "the older build did not install"
wineserver -w
[ "$(entry_value HKLM DisplayVersion)" = "1.10.07.40" ] || fail "the older build's entry: $(entry_value HKLM DisplayVersion)"
[ -f "$folder/imageformats/qgif.dll" ] || fail "the older build did not install its extra plugin"
# A file of the user's own, which no install shipped.
printf 'station 4, bench B\r\n' >"$folder/station-notes.txt"
# A damaged list of the older install's files, naming a file outside the
# folder: never removed.
grep -q '^imageformats\\qgif.dll' "$folder/installed-files.txt" || fail "the older install's list lacks its extra plugin"
printf '..\\beside.txt\r\nC:\\beside.txt\r\n' >>"$folder/installed-files.txt"
printf 'not shipped\r\n' >"$folder/../beside.txt"
snapshot "$folder" >"$work/older.txt"
grep -q 'velmarin-update.exe$' "$work/older.txt" || fail "the older build installed no program"

# While each program runs (a board folder watched until it is stopped).
mkdir -p "$work/boards"
boards="Z:$(printf '%s' "$work/boards" | tr '/' '\\')"
for program in velmarin-update-cli.exe velmarin-update.exe; do
  wine "$installed\\$program" --simulate-dir "$boards" --list --watch >"$work/running.out" 2>&1 &
  for i in $(seq 120); do
    grep -q 'holds no board file yet' "$work/running.out" && break
    sleep 0.5
  done
  grep -q 'holds no board file yet' "$work/running.out" || fail "$program did not start: $(cat "$work/running.out")"
  wine "$setup" /S
  status=$?
  [ "$status" -ne 0 ] || fail "the installer ended 0 while $program ran"
  snapshot "$folder" | cmp -s - "$work/older.txt" || fail "the installer changed files while $program ran"
  uninstall_in_place "$installed"
  status=$?
  [ "$status" -ne 0 ] || fail "the uninstaller ended 0 while $program ran"
  snapshot "$folder" | cmp -s - "$work/older.txt" || fail "the uninstaller changed files while $program ran"
  [ "$(entry_value HKLM DisplayVersion)" = "1.10.07.40" ] || fail "the entry changed while $program ran"
  wineserver -k
  wineserver -w
  echo "while $program ran: installer and uninstaller refused, status $status, nothing changed"
done

# A program started once the installer has begun to unpack (its first look
# for a running program passed): the installer looks again right before its
# moves and refuses, nothing changed, the staged files gone.
wine "$run_during_unpack" "$installed" "Z:$(printf '%s' "$setup" | tr '/' '\\')" /S >"$work/during-unpack.out" 2>&1
wineserver -k
wineserver -w
tr -d '\r' <"$work/during-unpack.out" >"$work/during-unpack.txt"
grep -qx 'taken before the moves' "$work/during-unpack.txt" ||
  fail "the program was not started before the installer's moves: $(cat "$work/during-unpack.txt")"
grep -qx 'installer status 3' "$work/during-unpack.txt" ||
  fail "a program started during the unpacking: $(cat "$work/during-unpack.txt"), not status 3"
[ ! -e "$folder/.new-install" ] && [ ! -e "$folder/.previous-install" ] ||
  fail "a program started during the unpacking: staging or backup left: $(ls -a "$folder")"
snapshot "$folder" | cmp -s - "$work/older.txt" || fail "the installer changed files while a program started during its unpacking ran"
[ "$(entry_value HKLM DisplayVersion)" = "1.10.07.40" ] || fail "the entry changed while a program started during the unpacking ran"
echo "a program started during the unpacking: status 3, nothing changed"

# A file of the install that another program holds open with no sharing
# (late in the order of the moves, so that many were made before it): the
# install fails whole.
wine "$hold_file" "$installed\\styles\\qwindowsvistastyle.dll" >"$work/held.out" 2>&1 &
for i in $(seq 120); do
  grep -q '^held' "$work/held.out" && break
  sleep 0.5
done
grep -q '^held' "$work/held.out" || fail "the file could not be held: $(cat "$work/held.out")"
wine "$setup" /S
status=$?
wineserver -k
wineserver -w
[ "$status" -ne 0 ] || fail "the installer ended 0 with a file it could not write"
snapshot "$folder" >"$work/after-failure.txt"
[ -f "$folder/imageformats/qgif.dll" ] || fail "a failed install removed the older build's extra plugin"
diff "$work/older.txt" "$work/after-failure.txt" >"$work/failure.diff" ||
  fail "a failed install left a mixed folder: $(head -n 20 "$work/failure.diff")"
[ "$(entry_value HKLM DisplayVersion)" = "1.10.07.40" ] || fail "a failed install changed the entry"
echo "a file held open: status $status, the older install as it was"

# The upgrade.
wine "$setup" /S || fail "the upgrade failed"
wineserver -w
[ "$(entry_value HKLM DisplayVersion)" = "$display" ] || fail "after the upgrade the entry says $(entry_value HKLM DisplayVersion)"
entries="$( (wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s) 2>/dev/null | tr -d '\r' |
  grep -c 'DisplayName *REG_SZ *Velmarin Update')"
[ "$entries" -eq 1 ] || fail "after the upgrade $entries Add/Remove Programs entries"
! grep -rl "older build" "$folder" | grep . || fail "files of the older build are left after the upgrade"
[ ! -e "$folder/imageformats" ] || fail "the older build's extra plugin is left after the upgrade: $(ls "$folder/imageformats")"
[ "$(cat "$folder/station-notes.txt" 2>/dev/null)" = "$(printf 'station 4, bench B\r')" ] ||
  fail "the upgrade removed or changed the user's own file"
[ -f "$folder/../beside.txt" ] || fail "the upgrade removed a file outside its folder that a damaged list named"
# Without the user's file, against a fresh install (which lacks it).
rm "$folder/station-notes.txt"
snapshot "$folder" >"$work/upgraded.txt"

# Against a fresh install of the new build.
uninstall "$installed" || fail "the uninstall failed"
for i in $(seq 120); do
  [ ! -e "$folder" ] && break
  sleep 0.5
done
[ ! -e "$folder" ] || fail "the uninstall left $(ls "$folder")"
wine "$setup" /S || fail "the fresh install failed"
wineserver -w
snapshot "$folder" >"$work/fresh.txt"
diff "$work/fresh.txt" "$work/upgraded.txt" >"$work/upgrade.diff" ||
  fail "the upgrade differs from a fresh install: $(head -n 20 "$work/upgrade.diff")"
echo "upgraded from 1.10.07.40 to $display: $(grep -c ' ./' "$work/fresh.txt") files as a fresh install's, the extra plugin gone, the user's file kept, one entry"

# Into another folder beside this install (of the same kind): refused with
# status 5, the other folder not made, the entry still naming this folder.
# (/D= must come last and unquoted: through cmd, as a script gives it.)
printf '@"%s" /S /D=C:\\Second Folder\r\n@exit /b %%errorlevel%%\r\n' "Z:$(printf '%s' "$setup" | tr '/' '\\')" >"$work/second.bat"
wine cmd /c "Z:$(printf '%s' "$work/second.bat" | tr '/' '\\')" >/dev/null 2>&1
status=$?
wineserver -w
[ "$status" -eq 5 ] || fail "an install into a second folder ended $status, not 5"
[ ! -e "$WINEPREFIX/drive_c/Second Folder" ] || fail "the refused install into a second folder wrote $(ls "$WINEPREFIX/drive_c/Second Folder")"
[ "$(entry_value HKLM InstallLocation)" = "$installed" ] ||
  fail "the refused install into a second folder moved the entry to $(entry_value HKLM InstallLocation)"
snapshot "$folder" | cmp -s - "$work/fresh.txt" || fail "the refused install into a second folder changed the install"
echo "an install into a second folder: status 5, nothing changed"

# What an install cut off during its moves leaves (its staged files and the
# old ones set aside) goes with the uninstall.
mkdir -p "$folder/.new-install/platforms" "$folder/.previous-install/platforms"
cp "$folder/velmarin-update.exe" "$folder/.new-install/"
cp "$folder/platforms/qwindows.dll" "$folder/.new-install/platforms/"
cp "$folder/velmarin-update-cli.exe" "$folder/.previous-install/"
cp "$folder/platforms/qwindows.dll" "$folder/.previous-install/platforms/"
printf 'velmarin-update-cli.exe\r\n' >"$folder/.previous-install/.set-aside.txt"
uninstall_in_place "$installed" || fail "the uninstall after a cut-off install failed"
wineserver -w
[ ! -e "$folder/.new-install" ] || fail "the uninstall left the staged files of a cut-off install: $(ls -a "$folder/.new-install")"
[ ! -e "$folder/.previous-install" ] || fail "the uninstall left the set-aside files of a cut-off install: $(ls -a "$folder/.previous-install")"
[ ! -e "$folder/velmarin-update.exe" ] || fail "the uninstall after a cut-off install left the program"
echo "the uninstall after a cut-off install: staging and backup gone"
