#!/bin/sh
# The window on Windows (under wine, on an X server, drawn by Qt's Windows
# platform plugin and style) shows what the window on Linux shows after the
# board scan: the same controls in the same places, captions, board list and
# texts, listed by --controls; pixels may differ. At 120, 144 and 192 DPI
# (125 %, 150 %, 200 %) the same window is scaled, not cut: the same listing,
# a picture half as large again at 150 %. At every scaling, on a 1280x720
# screen, the window's frame opens centred and wholly on the screen, as its
# "placement" line tells. The pictures stay in the work folder for a person
# to look at.
program="$1"
linux="$2"
work="$3/window-compare"
if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "no Linux program given (VELMARIN_LINUX_PROGRAM): nothing to compare with"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'set_dpi 96' EXIT
fail() {
  echo "$1"
  exit 1
}
size() {
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$1"
}

QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$linux" --simulate=mixed --virtual-time \
  --screenshot "$work/linux.png" --controls "$work/linux.txt" >/dev/null 2>&1 || fail "the Linux window drew nothing"
placed() {
  awk '/^placement / { split($3, f, ","); split($4, fs, "x"); split($6, a, ","); split($7, as, "x")
    fx = f[1]; fy = f[2]; fw = fs[1]; fh = fs[2]; ax = a[1]; ay = a[2]; aw = as[1]; ah = as[2]
    if (fx < ax || fy < ay || fx + fw > ax + aw || fy + fh > ay + ah) { print "not wholly on the screen"; exit }
    dx = (fx - ax) - (ax + aw - fx - fw); dy = (fy - ay) - (ay + ah - fy - fh)
    if (dx < -2 || dx > 2 || dy < -2 || dy > 2) { print "not centred"; exit }
    print "ok" }' "$1"
}
grep -v '^placement ' "$work/linux.txt" >"$work/linux.controls"
for dpi in 96 120 144 192; do
  set_dpi "$dpi"
  xvfb-run -a -s "-screen 0 1280x720x24" wine "$program" --simulate=mixed --virtual-time --screenshot "Z:$work/windows-$dpi.png" \
    --controls "Z:$work/windows-$dpi.txt" >/dev/null 2>&1 || fail "the Windows window drew nothing at $dpi DPI"
  tr -d '\r' <"$work/windows-$dpi.txt" >"$work/windows-$dpi.lf"
  [ "$(placed "$work/windows-$dpi.lf")" = ok ] ||
    fail "at $dpi DPI the window is $(placed "$work/windows-$dpi.lf"): $(grep '^placement ' "$work/windows-$dpi.lf")"
  grep -v '^placement ' "$work/windows-$dpi.lf" >"$work/windows-$dpi.controls"
  diff -u "$work/linux.controls" "$work/windows-$dpi.controls" || fail "at $dpi DPI the window shows otherwise than on Linux"
  ! grep " cut " "$work/windows-$dpi.lf" || fail "at $dpi DPI captions are cut"
done
set -- $(size "$work/windows-96.png")
width=$1
height=$2
set -- $(size "$work/windows-144.png")
[ $(($1 * 2)) -ge $((width * 3 - 4)) ] && [ $(($1 * 2)) -le $((width * 3 + 4)) ] &&
  [ $(($2 * 2)) -ge $((height * 3 - 4)) ] && [ $(($2 * 2)) -le $((height * 3 + 4)) ] ||
  fail "at 144 DPI the window is $1x$2, at 96 DPI ${width}x${height}: not scaled by 1.5"
echo "the same $(wc -l <"$work/linux.controls") controls at 96, 120, 144 and 192 DPI, centred on the screen; pictures in $work"
