#!/bin/sh
# The window on Windows (under wine, drawn by Qt's Windows platform plugin and
# style) shows what the window on Linux shows after the board scan: the same
# controls in the same places, captions, board list and texts, listed by
# --controls; pixels may differ. At 120, 144 and 192 DPI (125 %, 150 %,
# 200 %) the same window is scaled, not cut: the same listing, a picture half
# as large again at 150 %. On a 1280x720 and a 1920x1080 screen (wine's
# desktop of that size, title bars and borders drawn by wine) at every
# scaling, the window's frame opens centred and wholly on the screen, as its
# "placement" line tells, and so do the dialogs (the dialogs test, run there)
# and the station's window, a whole tile in sight (its test, run there).
# The pictures stay in the work folder for a person to look at.
# One X server for the whole test, larger than any of wine's desktops on it.
if [ -z "$VELMARIN_ON_X" ]; then
  VELMARIN_ON_X=1 exec xvfb-run -a -s "-screen 0 2048x1280x24" sh "$0" "$@"
fi
program="$1"
linux="$2"
work="$3/window-compare"
dialogs="$4"
station="$5"
if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "no Linux program given (VELMARIN_LINUX_PROGRAM): nothing to compare with"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
# Programs run on wine's desktop of the size the registry names, which a
# program holding it open (notepad) keeps, so that each run starts on it at
# once. The prefix's settings are put back at the end.
desktop() {
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "velmarin-$1" /t REG_SZ /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d "velmarin-$1" /f >/dev/null 2>&1
  wine notepad.exe >/dev/null 2>&1 &
  holder=$!
}
holder=""
end_desktop() {
  [ -z "$holder" ] || { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }
  holder=""
}
trap 'end_desktop; wine reg delete "HKCU\Software\Wine\Explorer" /v Desktop /f >/dev/null 2>&1; set_dpi 96' EXIT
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
for screen in 1280x720 1920x1080; do
  desktop "$screen"
  for dpi in 96 120 144 192; do
    set_dpi "$dpi"
    name="$dpi"
    [ "$screen" = 1280x720 ] || name="$screen-$dpi"
    rm -f "$work/windows-$name.txt"
    wine "$program" --simulate=mixed --virtual-time --screenshot "Z:$work/windows-$name.png" \
      --controls "Z:$work/windows-$name.txt" >/dev/null 2>&1
    [ -s "$work/windows-$name.txt" ] || fail "the Windows window drew nothing at $dpi DPI on $screen"
    tr -d '\r' <"$work/windows-$name.txt" >"$work/windows-$name.lf"
    # The screen the window was given, in its own units.
    area="$(awk -v s="$screen" -v d="$dpi" 'BEGIN { split(s, p, "x"); printf "0,0 %dx%d", p[1] * 96 / d, p[2] * 96 / d }')"
    grep -q "^placement .* area $area " "$work/windows-$name.lf" ||
      fail "at $dpi DPI on $screen the window was not given that screen ($area): $(grep '^placement ' "$work/windows-$name.lf")"
    [ "$(placed "$work/windows-$name.lf")" = ok ] ||
      fail "at $dpi DPI on $screen the window is $(placed "$work/windows-$name.lf"): $(grep '^placement ' "$work/windows-$name.lf")"
    grep -v '^placement ' "$work/windows-$name.lf" >"$work/windows-$name.controls"
    diff -u "$work/linux.controls" "$work/windows-$name.controls" ||
      fail "at $dpi DPI on $screen the window shows otherwise than on Linux"
    ! grep " cut " "$work/windows-$name.lf" || fail "at $dpi DPI on $screen captions are cut"
    if [ -n "$dialogs" ]; then
      rm -f "$work/dialogs-$name.txt"
      wine "$dialogs" dialogsOpenCentredAndWhollyOnTheScreen -o "Z:$work/dialogs-$name.txt,txt" >/dev/null 2>&1
      tr -d '\r' <"$work/dialogs-$name.txt" >"$work/dialogs-$name.lf" 2>/dev/null
      grep -q "^Totals: [1-9][0-9]* passed, 0 failed" "$work/dialogs-$name.lf" ||
        fail "at $dpi DPI on $screen the dialogs do not open centred and wholly on the screen: $(grep -E 'FAIL|placement' "$work/dialogs-$name.lf")"
    fi
    if [ -n "$station" ]; then
      rm -f "$work/station-$name.txt"
      wine "$station" opensWhollyInTheFreeAreaWithATileInSight -o "Z:$work/station-$name.txt,txt" >/dev/null 2>&1
      tr -d '\r' <"$work/station-$name.txt" >"$work/station-$name.lf" 2>/dev/null
      grep -q "^Totals: [1-9][0-9]* passed, 0 failed" "$work/station-$name.lf" ||
        fail "at $dpi DPI on $screen the station's window does not open wholly on the screen: $(grep -E 'FAIL|placement' "$work/station-$name.lf")"
    fi
  done
  end_desktop
done
set -- $(size "$work/windows-96.png")
width=$1
height=$2
set -- $(size "$work/windows-144.png")
[ $(($1 * 2)) -ge $((width * 3 - 4)) ] && [ $(($1 * 2)) -le $((width * 3 + 4)) ] &&
  [ $(($2 * 2)) -ge $((height * 3 - 4)) ] && [ $(($2 * 2)) -le $((height * 3 + 4)) ] ||
  fail "at 144 DPI the window is $1x$2, at 96 DPI ${width}x${height}: not scaled by 1.5"
echo "the same $(wc -l <"$work/linux.controls") controls at 96, 120, 144 and 192 DPI on two screens, window and dialogs centred on the screen; pictures in $work"
