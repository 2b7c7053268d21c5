#!/bin/sh
# What the Debian package is made of, installed into a folder of the test's
# own as cpack installs it: the manual pages render without a warning, the
# completion is where bash-completion looks for each program, the AppStream
# data is valid and names the desktop entry installed beside it, the
# changelog parses and names the program's version, and the user guide is in
# the doc folder with every link leading somewhere within it, NEWS.md as a
# page and every picture its pages show.
#   installed_files.sh BUILD_DIR WORK DOCS_CHECK PYTHON VERSION PROGRAM
build="$1"
work="$2/installed"
check="$3"
python="$4"
version="$5"
# The version as the program names itself (1.10.07.48), which the releases give.
shown="$("$6" --version | awk '{ print $2 }')"
failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}
rm -rf "$work"
DESTDIR="$work" cmake --install "$build" --prefix /usr >/dev/null || { echo "the install failed"; exit 1; }
usr="$work/usr"

for page in velmarin-update velmarin-update-cli; do
  manual="$usr/share/man/man1/$page.1.gz"
  [ -f "$manual" ] || { fail "no manual page $page"; continue; }
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q "^EXIT STATUS" || fail "$page.1 has no EXIT STATUS"
  zcat "$manual" | grep -A 2 '^\.SH NAME' | grep -q "^$page - " || fail "$page.1 does not begin with its name and what it does"
done

completions="$usr/share/bash-completion/completions"
[ -f "$completions/velmarin-update" ] || fail "no completion for velmarin-update"
[ "$(readlink "$completions/velmarin-update-cli")" = "velmarin-update" ] || fail "no completion for velmarin-update-cli"

metainfo="$usr/share/metainfo/example.velmarin.update.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "the AppStream data is not valid"
  desktop="$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")"
  [ -f "$usr/share/applications/$desktop" ] || fail "the AppStream data names $desktop, which is not installed"
  grep -q "<release version=\"$shown\"" "$metainfo" || fail "the AppStream data has no release $shown"
  grep -q '<screenshot type="default">' "$metainfo" || fail "the AppStream data has no screenshot"
else
  fail "no AppStream data"
fi

doc="$usr/share/doc/velmarin-update"
changelog="$doc/changelog.gz"
if [ -f "$changelog" ]; then
  zcat "$changelog" >"$work/changelog"
  debian_version="$(echo "$version" | awk -F. '{ for (i = 1; i <= NF; i++) printf "%s%d", (i > 1 ? "." : ""), $i }')"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$debian_version" ] ||
    fail "the changelog's last version is not $debian_version"
else
  fail "no changelog"
fi
[ -f "$doc/index.html" ] || fail "no user guide in $doc"
for page in window-and-console station station-window reports recovering real-boards-linux news; do
  [ -f "$doc/$page.html" ] || fail "the user guide has no $page.html"
done
"$python" "$check" guide "$doc" || fail "the user guide's links"
# The pictures of the pages are in the guide (docs/images/ too).
"$python" "$check" pictures "$(dirname "$check")/../.." "$doc" || fail "the user guide's pictures"

echo "installed files: $failures failed"
[ "$failures" -eq 0 ]
