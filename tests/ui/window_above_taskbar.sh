#!/bin/sh
# The window and its dialogs on screens whose free area is smaller than the
# screen: a taskbar along the foot, as high as Windows draws one (48 px at
# 100 %, 96 px at 200 %). On an X server the free area is the root window's
# _NET_WORKAREA, which a desktop's panel sets; Qt's xcb platform reads it
# (Qt's offscreen platform knows no free area). On small and large screens
# at every usual scaling the window's frame lies wholly in the free area,
# centred on it. Where the window does not fit, its panels scroll ("scrolls"
# in its placement line) and its status bar stays at its foot; it lists the
# same controls in the same places as the window on a screen with room. The
# dialogs, run there too, open wholly in the free area.
program="$1"
work="$2/window-above-taskbar"
dialogs="$3"
if [ -z "$VELMARIN_SCREEN" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  # The controls as a screen with room shows them.
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$program" --simulate=mixed --virtual-time \
    --screenshot "$work/room.png" --controls "$work/room.txt" >/dev/null 2>&1 || { echo "the window drew nothing"; exit 1; }
  status=0
  for screen in 1280x720 1280x960 1920x1080; do
    # One X server a screen size; it keeps the root window's properties
    # between clients (-noreset).
    VELMARIN_SCREEN="$screen" xvfb-run -a -s "-noreset -screen 0 ${screen}x24" sh "$0" "$@" || status=1
  done
  [ "$status" -eq 0 ] && echo "window and dialogs wholly above a taskbar on 3 screens at 4 scalings, scrolled where they do not fit"
  exit "$status"
fi
status=0
fail() {
  echo "$1"
  status=1
}
screen_width=${VELMARIN_SCREEN%x*}
screen_height=${VELMARIN_SCREEN#*x}
# What the window lists whatever the screen: its controls but the status
# bar, which sits at the window's foot, wherever that is; in any order (a
# window made to fit holds its panels in a pane of their own, after the
# status bar).
controls() {
  grep -v -e '^window ' -e '^placement ' -e '^QWidget StatusBar1 ' "$1" | LC_ALL=C sort
}
controls "$work/room.txt" >"$work/room.controls"
for scale in 1 1.25 1.5 2; do
  case_name="$VELMARIN_SCREEN at $scale"
  bar=$(awk -v s="$scale" 'BEGIN { print int(48 * s) }')
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $screen_width, $((screen_height - bar))"
  name="$VELMARIN_SCREEN-$scale"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ASAN_OPTIONS=detect_leaks=0 "$program" --simulate=mixed --virtual-time \
    --screenshot "$work/window-$name.png" --controls "$work/window-$name.txt" >"$work/window-$name.out" 2>&1 ||
    { fail "$case_name: the window drew nothing: $(tail -n 3 "$work/window-$name.out")"; continue; }
  line="$(grep '^placement ' "$work/window-$name.txt")"
  # The free area Qt was given, in the window's own units: the screen less the taskbar.
  verdict="$(printf '%s\n' "$line" | awk -v sw="$screen_width" -v sh="$screen_height" -v bar="$bar" -v s="$scale" '
    { split($3, f, ","); split($4, fs, "x"); split($6, a, ","); split($7, as, "x")
      fx = f[1]; fy = f[2]; fw = fs[1]; fh = fs[2]; ax = a[1]; ay = a[2]; aw = as[1]; ah = as[2]
      want = (sh - bar) / s
      if (ah < want - 1 || ah > want + 1 || aw < sw / s - 1 || aw > sw / s + 1) { print "not given the free area above the taskbar"; exit }
      if (fx < ax || fy < ay || fx + fw > ax + aw || fy + fh > ay + ah) { print "not wholly in the free area"; exit }
      dx = (fx - ax) - (ax + aw - fx - fw); dy = (fy - ay) - (ay + ah - fy - fh)
      if (dx < -2 || dx > 2 || dy < -2 || dy > 2) { print "not centred"; exit }
      print "ok" }')"
  [ "$verdict" = ok ] || { fail "$case_name: $verdict: $line"; continue; }
  set -- $(sed -n 's/^window "[^"]*" \([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$work/window-$name.txt")
  width=$1
  height=$2
  # The window's layout (505x325) scrolls where the free area is lower.
  case "$line" in
    *" scrolls 505x306"*) [ "$height" -lt 325 ] || fail "$case_name: scrolled at full height: $line" ;;
    *scrolls*) fail "$case_name: scrolls a layout of another size: $line" ;;
    *) [ "$width" -eq 505 ] && [ "$height" -eq 325 ] || fail "$case_name: made ${width}x$height without scrolling: $line" ;;
  esac
  grep -q "^QWidget StatusBar1 0,$((height - 19)) ${width}x19 shown " "$work/window-$name.txt" ||
    fail "$case_name: the status bar is not at the foot of the ${width}x$height window: $(grep StatusBar1 "$work/window-$name.txt")"
  controls "$work/window-$name.txt" >"$work/window-$name.controls"
  diff -u "$work/room.controls" "$work/window-$name.controls" >"$work/window-$name.diff" ||
    fail "$case_name: the window shows otherwise than with room: $(head -n 20 "$work/window-$name.diff")"
  if [ -n "$dialogs" ]; then
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ASAN_OPTIONS=detect_leaks=0 "$dialogs" \
      dialogsOpenCentredAndWhollyOnTheScreen >"$work/dialogs-$name.txt" 2>&1 ||
      fail "$case_name: the dialogs: $(grep -E 'FAIL|placement' "$work/dialogs-$name.txt")"
  fi
done
exit "$status"
