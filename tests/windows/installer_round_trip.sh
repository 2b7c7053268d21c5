#!/bin/sh
# The Windows installer under wine, in a prefix of its own made for the test,
# as a Windows user or an administrator's script would use it: a silent
# install; the licence texts shipped, plain and whole; the Start-menu entry's
# target is the installed window's program, and the entry itself starts the
# window; both installed programs update virtual boards with every DLL that
# wine carries and Windows lacks disabled; the window's captions fit with only
# the faces a Windows machine and the install provide (the host's fonts hidden
# from wine from the prefix's making on), and do not without the install's
# fonts; the Add/Remove Programs entry with its value types; and a silent
# uninstall that leaves no file, Start-menu entry or registry key. Wine makes
# no menu entries in the user's home for any of it.
setup="$1"
work="$2/installer"
wine_only="$3"
if [ ! -f "$setup" ]; then
  echo "no installer at $setup (scripts/package-windows makes it)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/installer_common.sh"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarin Update"
uninstall_key="HKLM\\$uninstall_key"
vendor_key='HKLM\Software\Velmarin Messtechnik'
wineserver -k >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1' EXIT
# The host's fonts are hidden from wine from the start: a prefix made while
# they are visible records them in its registry and keeps loading them. Only
# the prefix's own faces and those the install carries are then seen, as on a
# Windows machine.
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$work/no-fonts.conf"
export FONTCONFIG_FILE="$work/no-fonts.conf"
# Wine's menu builder would copy the Start menu into the user's home
# (~/.local/share/applications/wine, ~/.config/menus): it is disabled in every
# wine call here, and the home it would write to is the test's own, where the
# end of the test finds nothing.
no_menus="$WINEDLLOVERRIDES"
# The prefix is made whole, and the installer's processes have all ended,
# before anything is checked. A fresh prefix says it is Windows 7, which the
# installer refuses: it is told Windows 10.
make_prefix
system32="$WINEPREFIX/drive_c/windows/system32"

wine "$setup" /S || fail "the silent install failed"
wineserver -w
# Wine made no menu entry in the home its menu builder would write to.
no_menus_made() {
  ! find "$work/home" \( -path '*/applications/*' -o -path '*/menus/*' \) -type f 2>/dev/null | grep . ||
    fail "wine wrote menu entries into the user's home"
}
no_menus_made
[ -f "$folder/velmarin-update.exe" ] && [ -f "$folder/velmarin-update-cli.exe" ] || fail "the programs are not installed"
[ -f "$folder/platforms/qwindows.dll" ] && [ -f "$folder/Qt6Widgets.dll" ] || fail "Qt is not installed with them"
[ -f "$folder/licenses/qt/LGPL-3.0-only.txt" ] || fail "Qt's licence is not installed"
for part in freetype zlib harfbuzz-ng libpng pcre2; do
  [ -f "$folder/licenses/qt-third-party/$part.txt" ] || fail "the licence of $part, built into Qt, is not installed"
done
! grep -rL "$(printf '\r')" "$folder/licenses" | grep . || fail "licence texts without Windows line ends"
# A Windows machine has no /usr/share/common-licenses: every licence a shipped
# text names there is written out in that text. The texts are plain, not
# Debian's machine-readable copyright files.
find "$folder/licenses" -type f | while IFS= read -r text; do
  tr -d '\r' <"$text" >"$work/licence.lf"
  grep -q '^Format: http' "$work/licence.lf" && echo "${text#"$folder"/} is a machine-readable copyright file"
  grep -o '/usr/share/common-licenses/[A-Za-z0-9+_.-]*[A-Za-z0-9+_-]' "$work/licence.lf" | sort -u |
    while IFS= read -r named; do
      if [ ! -f "$named" ]; then
        echo "${text#"$folder"/} names $named, which this machine lacks to compare"
        continue
      fi
      tr -s ' \t\n' '   ' <"$named" >"$work/named.flat"
      tr -s ' \t\n' '   ' <"$work/licence.lf" | grep -qF -f "$work/named.flat" ||
        echo "${text#"$folder"/} names $named without its text"
    done
done >"$work/licence-faults.txt"
[ ! -s "$work/licence-faults.txt" ] || fail "licence texts: $(cat "$work/licence-faults.txt")"
# The header-only libraries compiled into both programs: their notices, which
# CLI11's licence asks for in every binary distribution, and ours names them.
grep -q 'Redistributions in binary form must reproduce' "$folder/licenses/cli11.txt" &&
  grep -q 'University of Cincinnati' "$folder/licenses/cli11.txt" || fail "CLI11's licence is not installed"
grep -q 'Permission is hereby granted, free of charge' "$folder/licenses/nlohmann-json.txt" &&
  grep -q 'Niels Lohmann' "$folder/licenses/nlohmann-json.txt" || fail "nlohmann-json's licence is not installed"
tr -d '\r' <"$folder/licenses/velmarin-update.txt" | tr -s ' \n' '  ' | grep -q 'CLI11.*Niels Lohmann' ||
  fail "our licence does not name CLI11 and nlohmann-json among what ships"

# The Start-menu entry: its target is the installed window's program.
link="$menu/Velmarin Update.lnk"
[ -f "$link" ] || fail "no Start-menu entry"
target="$( (strings -n 8 "$link"; strings -n 8 -e l "$link") | grep -io '[a-z]:\\.*\.exe$' | head -n 1)"
[ -n "$target" ] || fail "the Start-menu entry names no program: $(strings -n 8 "$link" | head)"
unix_target="$WINEPREFIX/drive_c/$(printf '%s' "${target#?:\\}" | tr '\\' '/')"
[ -f "$unix_target" ] || fail "the Start-menu entry points at $target, which is not there"
[ "$(printf '%s' "$target" | tr 'A-Z' 'a-z')" = "$(printf '%s' "$installed\\velmarin-update.exe" | tr 'A-Z' 'a-z')" ] ||
  fail "the Start-menu entry points at $target, not at the installed window"

# Both programs with wine's extra DLLs disabled, as on a stock Windows. The
# list must be DLL names, each in the prefix (so that a name mistyped there
# does not pass unnoticed), and it makes one WINEDLLOVERRIDES value.
sed -e 's/#.*//' -e 's/[[:space:]]//g' "$wine_only" | tr 'A-Z' 'a-z' | grep -v '^$' >"$work/wine-only.txt"
! grep -Evx '[a-z0-9_.-]+\.(dll|drv)' "$work/wine-only.txt" || fail "not DLL names in $wine_only"
while IFS= read -r name; do
  [ -f "$system32/$name" ] || echo "$name"
done <"$work/wine-only.txt" >"$work/not-in-prefix.txt"
[ ! -s "$work/not-in-prefix.txt" ] || fail "$wine_only names DLLs a fresh prefix lacks: $(cat "$work/not-in-prefix.txt")"
# The DLLs among them that wine's own copies of Windows' DLLs import (its
# user32.dll imports zlib1.dll, its d3d11.dll wined3d.dll), walked from what
# the window's program loads: without them no window can be made under wine,
# while Windows' own DLLs need none. The import tables (dll_imports_closed.sh)
# show that nothing shipped imports them; the window runs with every other
# one disabled, the console updater with all of them disabled.
: >"$work/kept.txt"
: >"$work/walked.txt"
find "$folder" \( -iname '*.dll' -o -iname 'velmarin-update.exe' \) >"$work/load.txt"
while [ -s "$work/load.txt" ]; do
  file="$(head -n 1 "$work/load.txt")"
  sed -i 1d "$work/load.txt"
  grep -qxF "$file" "$work/walked.txt" && continue
  echo "$file" >>"$work/walked.txt"
  for name in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    if [ -f "$folder/$name" ] || [ ! -f "$system32/$name" ]; then
      continue
    fi
    echo "$system32/$name" >>"$work/load.txt"
    case "$file" in
    "$system32"/*) grep -qxF "$name" "$work/wine-only.txt" && echo "$name ${file##*/}" >>"$work/kept.txt" ;;
    esac
  done
done
sort -u "$work/kept.txt" -o "$work/kept.txt"
overrides="$(sed 's/\.dll$//' "$work/wine-only.txt" | paste -sd, -)=d;$no_menus"
cut -d' ' -f1 "$work/kept.txt" | sed 's/\.dll$//' >"$work/kept-names.txt"
window_overrides="$(sed 's/\.dll$//' "$work/wine-only.txt" | grep -vxF -f "$work/kept-names.txt" | paste -sd, -)=d;$no_menus"
echo "the window keeps, for wine's own DLLs: $(awk '{ by[$1] = by[$1] (by[$1] ? ", " : "") $2 }
  END { for (name in by) printf "%s (imported by %s) ", name, by[name] }' "$work/kept.txt")"
# On a failure the same run is repeated with wine's own error messages, which
# name a DLL that could not be loaded, and once with wine's DLLs all present.
updates_without() {
  program="$1"
  disabled="$2"
  output="$(WINEDLLOVERRIDES="$disabled" wine "$installed\\$program" --simulate --virtual-time --unattended --board 0 2>&1 | tr -d '\r')"
  printf '%s\n' "$output" | grep -q '^Update successfully ended$' && return 0
  echo "$program without wine's extra DLLs ($disabled) ended with no successful update:"
  printf '%s\n' "$output" | tail -n 20
  echo "--- again, with wine's error messages:"
  WINEDEBUG=err+all WINEDLLOVERRIDES="$disabled" wine "$installed\\$program" --simulate --virtual-time --unattended --board 0 2>&1 |
    tr -d '\r' | tail -n 30
  echo "--- again, with wine's DLLs all present:"
  wine "$installed\\$program" --simulate --virtual-time --unattended --board 0 2>&1 | tr -d '\r' | tail -n 5
  return 1
}
updates_without velmarin-update-cli.exe "$overrides" || fail "the console updater needs a DLL that Windows lacks"
updates_without velmarin-update.exe "$window_overrides" || fail "the window's program needs a DLL that Windows lacks"

# The window as a Windows machine draws it: no host font, only the prefix's
# own and the face the install carries; no caption may be cut. A copy of the
# program folder without its fonts folder, drawn the same way, shows that the
# listing sees a missing face: its captions are cut.
draw() {
  WINEDLLOVERRIDES="$window_overrides" xvfb-run -a -s "-screen 0 1280x960x24" \
    wine "$1\\velmarin-update.exe" --simulate=mixed --virtual-time --screenshot "Z:$work/$2.png" \
    --controls "Z:$work/$2.txt" >/dev/null 2>&1
  [ -s "$work/$2.txt" ] || fail "the window in $1 drew nothing"
}
draw "$installed" window
! grep " cut " "$work/window.txt" || fail "with the host's fonts hidden, captions are cut"
cp -r "$folder" "$WINEPREFIX/drive_c/no-fonts"
rm -r "$WINEPREFIX/drive_c/no-fonts/fonts"
draw 'C:\no-fonts' no-fonts
grep -q " cut " "$work/no-fonts.txt" ||
  fail "without the install's fonts no caption is cut: the check cannot see a missing face (are the host's fonts hidden?)"
rm -r "$WINEPREFIX/drive_c/no-fonts"
# Nor has the prefix taken in any face from outside it.
for key in 'HKCU\Software\Wine\Fonts\External Fonts' 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'; do
  ! wine reg query "$key" 2>/dev/null | tr -d '\r' | grep -i 'REG_SZ *z:' || fail "the prefix loads host fonts ($key)"
done

# The Start-menu entry itself, started as Explorer starts it, brings up the
# window (a top-level window with the main window's caption, on the screen).
title="$(sed -n '1s/^window "\(.*\)" .*/\1/p' "$work/window.txt")"
[ -n "$title" ] || fail "the control listing names no window caption"
cat >"$work/start-menu.sh" <<'EOF'
wine start "$1" >/dev/null 2>&1 || { echo "wine start failed on $1"; exit 1; }
for i in $(seq 120); do
  for id in $(xwininfo -root -children | grep -F "\"$2\": (\"velmarin-update.exe\"" | awk '{print $1}'); do
    if xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
      echo "$id"
      wineserver -k
      exit 0
    fi
  done
  sleep 0.5
done
echo "no window \"$2\" came up; the top-level windows:"
xwininfo -root -children | grep '^ *0x'
wineserver -k
exit 1
EOF
menu_link='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Velmarin Update\Velmarin Update.lnk'
started="$(WINEDLLOVERRIDES="$window_overrides" xvfb-run -a -s "-screen 0 1280x960x24" \
  sh "$work/start-menu.sh" "$menu_link" "$title" 2>/dev/null)" ||
  fail "the Start-menu entry did not bring up the window: $started"
wineserver -k >/dev/null 2>&1
wineserver -w

# The entry in the list of installed programs, with the types Windows expects.
wine reg query "$uninstall_key" >"$work/entry.txt" 2>&1 || fail "no Add/Remove Programs entry"
tr -d '\r' <"$work/entry.txt" >"$work/entry.lf"
check() {
  grep -Eq "^ +$1 +$2 +$3\$" "$work/entry.lf" || fail "Add/Remove Programs: no $1 of type $2 matching $3: $(cat "$work/entry.lf")"
}
check DisplayName REG_SZ "Velmarin Update"
check DisplayIcon REG_SZ 'C:\\Program Files\\Velmarin Update\\velmarin-update\.exe,0'
check EstimatedSize REG_DWORD '0x[0-9a-f]{4,}'
check NoModify REG_DWORD 0x1
check NoRepair REG_DWORD 0x1
check UninstallString REG_SZ '"C:\\Program Files\\Velmarin Update\\Uninstall\.exe"'
check Publisher REG_SZ "Velmarin Messtechnik"
# The version in the program's own form, as its Info dialog and reports give it.
display="$(sed -n 's/.*kProgramVersion = "\([0-9.]*\)".*/\1/p' "$(dirname "$0")/../../src/program/program_version.h")"
check DisplayVersion REG_SZ "$(printf '%s' "$display" | sed 's/\./\\./g')"

wine "$folder/Uninstall.exe" /S || fail "the silent uninstall failed"
# The uninstaller runs on from a copy of itself after it returns.
for i in $(seq 120); do
  [ ! -e "$folder" ] && [ ! -e "$menu" ] && break
  sleep 0.5
done
[ ! -e "$folder" ] || fail "the program folder is still there: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the Start-menu entry is still there"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the Add/Remove Programs entry is still there"
! wine reg query "$vendor_key" >/dev/null 2>&1 || fail "the empty $vendor_key key is still there"
no_menus_made
echo "installed, the Start-menu entry starts the window, ran without wine's extra DLLs, captions fit only with the install's fonts, uninstalled"
