#!/bin/sh
# The Windows installer under wine, as a Windows user or an administrator's
# script would use it: a silent install, both installed programs on virtual
# boards (the window drawn on an X server through its own platform plugin and
# style), and a silent uninstall that leaves neither the program folder nor
# the Start-menu entry behind.
setup="$1"
if [ ! -f "$setup" ]; then
  echo "no installer at $setup (scripts/package-windows makes it)"
  exit 77
fi
folder="$WINEPREFIX/drive_c/Program Files/Velmarin Update"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarin Update"
installed='C:\Program Files\Velmarin Update'
fail() {
  echo "$1"
  exit 1
}

wine "$setup" /S || fail "the silent install failed"
[ -f "$folder/velmarin-update.exe" ] && [ -f "$folder/velmarin-update-cli.exe" ] || fail "the programs are not installed"
[ -f "$folder/platforms/qwindows.dll" ] && [ -f "$folder/Qt6Widgets.dll" ] || fail "Qt is not installed with them"
[ -f "$folder/licenses/qt/LGPL-3.0-only.txt" ] || fail "Qt's licence is not installed"
[ -f "$menu/Velmarin Update.lnk" ] || fail "no Start-menu entry"

for program in velmarin-update-cli.exe velmarin-update.exe; do
  output="$(wine "$installed\\$program" --simulate --virtual-time --unattended 2>&1 | tr -d '\r')"
  printf '%s\n' "$output" | grep -q '^Update successfully ended$' || fail "$program: no successful update: $output"
done
picture="$(mktemp -d)/window.png"
xvfb-run -a wine "$installed\\velmarin-update.exe" --simulate --virtual-time --screenshot "Z:$picture" >/dev/null 2>&1
[ "$(stat -c %s "$picture" 2>/dev/null || echo 0)" -gt 2000 ] || fail "the installed window drew no picture"
rm -rf "$(dirname "$picture")"

wine "$folder/Uninstall.exe" /S || fail "the silent uninstall failed"
# The uninstaller runs on from a copy of itself after it returns.
for i in $(seq 120); do
  [ ! -e "$folder" ] && [ ! -e "$menu" ] && break
  sleep 0.5
done
[ ! -e "$folder" ] || fail "the program folder is still there: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the Start-menu entry is still there"
echo "installed, ran both programs, uninstalled"
