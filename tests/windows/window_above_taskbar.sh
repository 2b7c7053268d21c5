#!/bin/sh
# The window on Windows (under wine) above a taskbar. Wine's desktop named
# "shell" (the one `wine explorer /desktop=shell,1280x720` makes) draws a
# taskbar, and its work area ends above it, as on Windows; the desktops of
# the other placement tests have none, which is kinder than any Windows.
# On a 1280x720 desktop at 96, 120, 144 and 192 DPI:
# - the window's frame lies wholly in the work area, centred on it; where it
#   does not fit, its panels scroll ("scrolls" in its placement line) and its
#   status bar stays at its foot, in sight;
# - it shows the same controls in the same places as the window on Linux;
# - the dialogs open wholly in the work area too (the dialogs test, run there);
# - so does the station's window, a whole tile in sight, scrolled where it
#   does not fit (its test, run there).
# At 96, 144 and 192 DPI, without the board driver (wine has none), the log's
# last line (the driver's notice) is longer than the log is wide: it wraps,
# no caption or line is cut, and no control crosses its group's frame, as the
# control listing tells.
# The pictures stay in the work folder for a person to look at.
if [ -z "$VELMARIN_ON_X" ]; then
  VELMARIN_ON_X=1 exec xvfb-run -a -s "-screen 0 2048x1280x24" sh "$0" "$@"
fi
program="$1"
linux="$2"
work="$3/window-above-taskbar"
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
# The shell desktop, started afresh at each DPI (its taskbar takes its height
# from the DPI it starts at) and held open by a program (notepad) so that
# each run starts on it at once.
holder=""
end_desktop() {
  [ -z "$holder" ] || { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }
  holder=""
  wineserver -k >/dev/null 2>&1
  wineserver -w
}
desktop() {
  end_desktop
  set_dpi "$1"
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /t REG_SZ /d 1280x720 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d shell /f >/dev/null 2>&1
  wine notepad.exe >/dev/null 2>&1 &
  holder=$!
}
trap 'end_desktop; wine reg delete "HKCU\Software\Wine\Explorer" /v Desktop /f >/dev/null 2>&1
      wine reg delete "HKCU\Software\Wine\Explorer\Desktops" /v shell /f >/dev/null 2>&1; set_dpi 96' EXIT
fail() {
  echo "$1"
  exit 1
}
# What the window lists whatever the screen: its controls but the status
# bar, which sits at the window's foot, wherever that is; in any order (a
# window made to fit holds its panels in a pane of their own, after the
# status bar).
controls() {
  grep -v -e '^window ' -e '^placement ' -e '^QWidget StatusBar1 ' "$1" | LC_ALL=C sort
}
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$linux" --simulate=mixed --virtual-time \
  --screenshot "$work/linux.png" --controls "$work/linux.txt" >/dev/null 2>&1 || fail "the Linux window drew nothing"
controls "$work/linux.txt" >"$work/linux.controls"
scrolled=""
# Highest DPI first: wine sizes its taskbar from the setting the desktop
# before it had, so from 96 DPI (where every test leaves the prefix) it is
# highest at 192 DPI (36 px, where Windows' is 80 to 96 px).
for dpi in 192 144 120 96; do
  desktop "$dpi"
  wine "$program" --simulate=mixed --virtual-time --screenshot "Z:$work/windows-$dpi.png" \
    --controls "Z:$work/windows-$dpi.txt" >/dev/null 2>&1
  [ -s "$work/windows-$dpi.txt" ] || fail "the window drew nothing at $dpi DPI"
  tr -d '\r' <"$work/windows-$dpi.txt" >"$work/windows-$dpi.lf"
  line="$(grep '^placement ' "$work/windows-$dpi.lf")"
  # The work area, in the window's own units: the desktop less a taskbar.
  verdict="$(printf '%s\n' "$line" | awk -v d="$dpi" '
    { split($3, f, ","); split($4, fs, "x"); split($6, a, ","); split($7, as, "x")
      fx = f[1]; fy = f[2]; fw = fs[1]; fh = fs[2]; ax = a[1]; ay = a[2]; aw = as[1]; ah = as[2]
      if (aw != int(1280 * 96 / d) || ah >= int(720 * 96 / d) - 5) { print "on a desktop without a taskbar"; exit }
      if (fx < ax || fy < ay || fx + fw > ax + aw || fy + fh > ay + ah) { print "not wholly in the work area"; exit }
      dx = (fx - ax) - (ax + aw - fx - fw); dy = (fy - ay) - (ay + ah - fy - fh)
      if (dx < -2 || dx > 2 || dy < -2 || dy > 2) { print "not centred"; exit }
      print "ok" }')"
  [ "$verdict" = ok ] || fail "at $dpi DPI the window is $verdict: $line"
  set -- $(sed -n 's/^window "[^"]*" \([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$work/windows-$dpi.lf")
  width=$1
  height=$2
  case "$line" in
    *" scrolls 505x306"*) [ "$height" -lt 325 ] || fail "at $dpi DPI the window scrolls at full height: $line"
                         scrolled="$scrolled $dpi" ;;
    *scrolls*) fail "at $dpi DPI the window scrolls a layout of another size: $line" ;;
    *) [ "$width" -eq 505 ] && [ "$height" -eq 325 ] || fail "at $dpi DPI the window is ${width}x$height without scrolling" ;;
  esac
  grep -q "^QWidget StatusBar1 0,$((height - 19)) ${width}x19 shown " "$work/windows-$dpi.lf" ||
    fail "at $dpi DPI the status bar is not at the foot of the ${width}x$height window: $(grep StatusBar1 "$work/windows-$dpi.lf")"
  controls "$work/windows-$dpi.lf" >"$work/windows-$dpi.controls"
  diff -u "$work/linux.controls" "$work/windows-$dpi.controls" || fail "at $dpi DPI the window shows otherwise than on Linux"
  if [ "$dpi" != 120 ]; then
    # No board driver: its notice ends the log.
    rm -f "$work/driverless-$dpi.txt"
    wine "$program" --screenshot "Z:$work/driverless-$dpi.png" --controls "Z:$work/driverless-$dpi.txt" >/dev/null 2>&1
    [ -s "$work/driverless-$dpi.txt" ] || fail "the window without the board driver drew nothing at $dpi DPI"
    tr -d '\r' <"$work/driverless-$dpi.txt" >"$work/driverless-$dpi.lf"
    grep -q '^QPlainTextEdit Memo1 .*no board driver installed: install the Velmarin USB board driver (it comes with the board, ' \
      "$work/driverless-$dpi.lf" || fail "at $dpi DPI the log does not hold the driver's notice: $(grep Memo1 "$work/driverless-$dpi.lf")"
    ! grep -E ' (cut|crosses) ' "$work/driverless-$dpi.lf" ||
      fail "at $dpi DPI a caption or log line is cut, or a control crosses its group's frame"
  fi
  if [ -n "$dialogs" ]; then
    rm -f "$work/dialogs-$dpi.txt"
    wine "$dialogs" dialogsOpenCentredAndWhollyOnTheScreen -o "Z:$work/dialogs-$dpi.txt,txt" >/dev/null 2>&1
    tr -d '\r' <"$work/dialogs-$dpi.txt" >"$work/dialogs-$dpi.lf" 2>/dev/null
    grep -q "^Totals: [1-9][0-9]* passed, 0 failed" "$work/dialogs-$dpi.lf" ||
      fail "at $dpi DPI the dialogs do not open wholly in the work area: $(grep -E 'FAIL|placement' "$work/dialogs-$dpi.lf")"
  fi
  if [ -n "$station" ]; then
    rm -f "$work/station-$dpi.txt"
    wine "$station" opensWhollyInTheFreeAreaWithATileInSight -o "Z:$work/station-$dpi.txt,txt" >/dev/null 2>&1
    tr -d '\r' <"$work/station-$dpi.txt" >"$work/station-$dpi.lf" 2>/dev/null
    grep -q "^Totals: [1-9][0-9]* passed, 0 failed" "$work/station-$dpi.lf" ||
      fail "at $dpi DPI the station's window does not open wholly in the work area: $(grep -E 'FAIL|placement' "$work/station-$dpi.lf")"
  fi
done
[ -n "$scrolled" ] || echo "note: the window fitted the work area at every DPI"
echo "window, dialogs and the station's window wholly above the taskbar at 96, 120, 144 and 192 DPI (scrolled at$scrolled DPI), the long log line wrapped, every control inside its group; pictures in $work"
