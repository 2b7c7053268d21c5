#!/bin/sh
# The window's program from the unpacked zip, with no user and no display
# (--unattended --screenshot), as a test station's script runs it: it draws
# its picture offscreen, so the zip must carry the offscreen platform plugin
# beside the Windows one. The run ends 0 and the file is a PNG picture.
zip="$(realpath -m "$1")"
work="$2/zip-picture"
if [ ! -f "$zip" ]; then
  echo "nothing at $zip (scripts/package-windows makes it)"
  exit 77
fi
fail() {
  echo "$1"
  exit 1
}
rm -rf "$work"
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip") || fail "cannot unpack $zip"
folder="$(find "$work/unpacked" -name velmarin-update.exe -printf '%h\n' | head -n 1)"
[ -n "$folder" ] || fail "no window's program in $zip"
windows() {
  printf 'Z:%s' "$1" | tr '/' '\\'
}
env -u DISPLAY -u WAYLAND_DISPLAY wine "$folder/velmarin-update.exe" --unattended --simulate --virtual-time --board 0 \
  --screenshot "$(windows "$work/shot.png")" >"$work/run.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the unattended run with a picture ended $status: $(tr -d '\r' <"$work/run.out" | tail -n 5)"
[ "$(head -c 8 "$work/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "the unattended run wrote no PNG picture: $(ls -l "$work" | tail -n +2)"
echo "the zip's window program drew its picture with no display: $(wc -c <"$work/shot.png") bytes"
