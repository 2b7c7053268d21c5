#!/bin/sh
# The Windows installer under wine, in a prefix of its own made for the test,
# as a Windows user or an administrator's script would use it: a silent
# install; the Start-menu entry's target is the installed window's program;
# both installed programs update virtual boards with every
# DLL that wine carries and Windows lacks disabled; the window's captions fit
# with only the faces a Windows machine and the install provide (the host's
# fonts hidden from wine); the Add/Remove Programs entry with its value types;
# and a silent uninstall that leaves no file, Start-menu entry or registry key.
setup="$1"
work="$2/installer"
wine_only="$3"
if [ ! -f "$setup" ]; then
  echo "no installer at $setup (scripts/package-windows makes it)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
folder="$WINEPREFIX/drive_c/Program Files/Velmarin Update"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarin Update"
installed='C:\Program Files\Velmarin Update'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmarin Update'
vendor_key='HKLM\Software\Velmarin Messtechnik'
fail() {
  echo "$1"
  exit 1
}
wineserver -k >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1' EXIT
# The prefix is made whole, and the installer's processes have all ended,
# before anything is checked.
wine wineboot --init >/dev/null 2>&1
wineserver -w

wine "$setup" /S || fail "the silent install failed"
wineserver -w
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

# Both programs with wine's extra DLLs disabled, as on a stock Windows. Wine's
# own user32.dll imports its zlib1.dll, so a window cannot be made under wine
# without it: the window's program runs with the others disabled, and the
# import tables (dll_imports_closed.sh) show it needs no zlib1.dll either.
overrides="$(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e 's/\.dll$//' "$wine_only" | grep -v '^$' | paste -sd, -)=d"
window_overrides="$(printf '%s' "$overrides" | sed 's/^zlib1,//')"
# On a failure the same run is repeated with wine's own error messages, which
# name a DLL that could not be loaded, and once with wine's DLLs all present.
updates_without() {
  program="$1"
  disabled="$2"
  output="$(WINEDLLOVERRIDES="$disabled" wine "$installed\\$program" --simulate --virtual-time --unattended 2>&1 | tr -d '\r')"
  printf '%s\n' "$output" | grep -q '^Update successfully ended$' && return 0
  echo "$program without wine's extra DLLs ($disabled) ended with no successful update:"
  printf '%s\n' "$output" | tail -n 20
  echo "--- again, with wine's error messages:"
  WINEDEBUG=err+all WINEDLLOVERRIDES="$disabled" wine "$installed\\$program" --simulate --virtual-time --unattended 2>&1 |
    tr -d '\r' | tail -n 30
  echo "--- again, with wine's DLLs all present:"
  wine "$installed\\$program" --simulate --virtual-time --unattended 2>&1 | tr -d '\r' | tail -n 5
  return 1
}
updates_without velmarin-update-cli.exe "$overrides" || fail "the console updater needs a DLL that Windows lacks"
updates_without velmarin-update.exe "$window_overrides" || fail "the window's program needs a DLL that Windows lacks"

# The window as a Windows machine draws it: no host font, only the prefix's
# own and the face the install carries; no caption may be cut.
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$work/no-fonts.conf"
FONTCONFIG_FILE="$work/no-fonts.conf" WINEDLLOVERRIDES="$window_overrides" xvfb-run -a -s "-screen 0 1280x960x24" \
  wine "$installed\\velmarin-update.exe" --simulate=mixed --virtual-time --screenshot "Z:$work/window.png" \
  --controls "Z:$work/window.txt" >/dev/null 2>&1
[ -s "$work/window.txt" ] || fail "the installed window drew nothing"
! grep " cut " "$work/window.txt" || fail "with the host's fonts hidden, captions are cut"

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
echo "installed, Start-menu entry on the window, ran without wine's extra DLLs, uninstalled"
