#!/bin/sh
# The user guide of the Windows install under wine, in a prefix of its own:
# the Start menu's "User guide" entry opens the guide's first page, a local
# HTML file in the program folder; every link of the guide leads to a page
# or a picture beside it; and the silent uninstall takes the guide and the
# entry away.
#   installer_user_guide.sh SETUP WORK DOCS_CHECK PYTHON
setup="$1"
work="$2/installer-guide"
check="$3"
python="$4"
if [ ! -f "$setup" ]; then
  echo "no installer at $setup (scripts/package-windows makes it)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/installer_common.sh"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmarin Update"
trap 'wineserver -k >/dev/null 2>&1' EXIT
make_prefix
wine "$setup" /S || fail "the silent install failed"
wineserver -w

link="$menu/User guide.lnk"
[ -f "$link" ] || fail "no \"User guide\" in the Start menu: $(ls "$menu")"
target="$( (strings -n 8 "$link"; strings -n 8 -e l "$link") | grep -io '[a-z]:\\.*\.html$' | head -n 1)"
[ "$(printf '%s' "$target" | tr 'A-Z' 'a-z')" = "$(printf '%s' "$installed\\guide\\index.html" | tr 'A-Z' 'a-z')" ] ||
  fail "the \"User guide\" entry points at '$target', not at the installed guide"
guide="$folder/guide"
[ -f "$guide/index.html" ] || fail "the guide is not installed"
grep -q '<title>Velmarin Update</title>' "$guide/index.html" || fail "index.html is not the guide's first page"
for page in window-and-console station reports recovering windows; do
  [ -f "$guide/$page.html" ] || fail "the guide has no $page.html"
done
"$python" "$check" guide "$guide" || fail "the guide's links"
# A local page: nothing in it is fetched from elsewhere.
! grep -Eo '(src|href)="(https?:)?//[^"]*"' "$guide"/*.html | grep -v 'href="https' ||
  fail "the guide loads something from the network"

wine "$folder/Uninstall.exe" /S || fail "the silent uninstall failed"
for i in $(seq 120); do
  [ ! -e "$guide" ] && [ ! -e "$link" ] && break
  sleep 0.5
done
[ ! -e "$guide" ] || fail "the guide is still there after the uninstall"
[ ! -e "$link" ] || fail "the \"User guide\" entry is still there after the uninstall"
echo "the Start menu's User guide opens the installed guide, whose links all resolve; the uninstall takes both away"
