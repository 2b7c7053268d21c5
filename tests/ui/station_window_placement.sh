#!/bin/sh
# The station's window (velmarin-update --station) follows the screen's
# scaling as the main window does, and fits the screen's free area at every
# scaling of the main window's placement tests (window_placement.sh,
# window_above_taskbar.sh): on small and large screens at 100 %, 125 %, 150 %
# and 200 %, with the free area the whole screen (Qt's offscreen platform)
# and above a taskbar (an X server's _NET_WORKAREA, read by Qt's xcb
# platform), its frame lies wholly in the free area, centred on it. Where its
# layout does not fit, it scrolls ("scrolls" in its placement line) and keeps
# every tile's place and state among its controls; where the screen has
# room, it opens at its own size, unscrolled.
# The station waits at four places of an empty board folder and is stopped
# with Ctrl-C (SIGINT); its controls are written as it ends.
program="$1"
work="$2/station-window-placement"
status=0
fail() {
  echo "$1"
  status=1
}
# Runs the station with the environment given; its listing in $work/$1.txt.
station() {
  name="$1"
  shift
  mkdir -p "$work/boards-$name"
  env "$@" ASAN_OPTIONS=detect_leaks=0 "$program" --station --simulate-dir="$work/boards-$name" --place 1-1 \
    --place 1-2 --place 1-3 --place 1-4 --screenshot "$work/$name.png" --controls "$work/$name.txt" \
    >"$work/$name.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q '^station: waiting for boards' "$work/$name.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
  ran=$?
  [ "$ran" -eq 0 ] && [ -s "$work/$name.txt" ] || { fail "$name: the station ended with $ran: $(tail -n 3 "$work/$name.out")"; return 1; }
}
# Judges the listing $1 for the case named $2 on a free area of $3 x $4 (the
# window's own units, within a pixel).
judge() {
  listing="$1"
  case_name="$2"
  line="$(grep '^placement ' "$listing")"
  verdict="$(printf '%s\n' "$line" | awk -v w="$3" -v h="$4" '
    { split($3, f, ","); split($4, fs, "x"); split($6, a, ","); split($7, as, "x")
      fx = f[1]; fy = f[2]; fw = fs[1]; fh = fs[2]; ax = a[1]; ay = a[2]; aw = as[1]; ah = as[2]
      if (aw < w - 1 || aw > w + 1 || ah < h - 1 || ah > h + 1) { print "not given the free area " w "x" h; exit }
      if (fx < ax || fy < ay || fx + fw > ax + aw || fy + fh > ay + ah) { print "not wholly in the free area"; exit }
      dx = (fx - ax) - (ax + aw - fx - fw); dy = (fy - ay) - (ay + ah - fy - fh)
      if (dx < -2 || dx > 2 || dy < -2 || dy > 2) { print "not centred"; exit }
      print "ok" }')"
  [ "$verdict" = ok ] || { fail "$case_name: $verdict: $line"; return; }
  set -- $(sed -n 's/^window "[^"]*" \([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$listing")
  width=$1
  height=$2
  # Its own size where there is room; where it is made smaller than its
  # layout, the layout scrolls.
  layout="$(printf '%s\n' "$line" | sed -n 's/.* scrolls \([0-9]*x[0-9]*\).*/\1/p')"
  if [ -n "$layout" ]; then
    [ "${layout%x*}" -gt "$width" ] || [ "${layout#*x}" -gt "$height" ] ||
      fail "$case_name: scrolls a layout that fits the ${width}x$height window: $line"
  fi
  for part in Place State; do
    shown=$(grep -c "^QLabel $part 1-[1-4] .* shown " "$listing")
    [ "$shown" -eq 4 ] || fail "$case_name: $shown of 4 tiles show their $part"
  done
  grep -q '^QPushButton Stop .* shown ' "$listing" || fail "$case_name: no Stop button"
  # The tiles' pane has room for a whole tile: its place and state in sight.
  pane=$(sed -n 's/^QScrollArea Tiles [0-9]*,[0-9]* [0-9]*x\([0-9]*\) .*/\1/p' "$listing")
  tile=$(sed -n 's/^QFrame Tile 1-1 [0-9]*,[0-9]* [0-9]*x\([0-9]*\) .*/\1/p' "$listing")
  [ -n "$pane" ] && [ -n "$tile" ] && [ "$tile" -le "$pane" ] ||
    fail "$case_name: the tiles' pane (${pane:-none} high) has no room for a whole tile (${tile:-none} high)"
}
if [ -z "$VELMARIN_SCREEN" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  # The free area the whole screen.
  for screen in 1280x720 1280x960 1920x1080; do
    for scale in 1 1.25 1.5 2; do
      width=$(awk -v p="${screen%x*}" -v s="$scale" 'BEGIN { print int(p / s) }')
      height=$(awk -v p="${screen#*x}" -v s="$scale" 'BEGIN { print int(p / s) }')
      config="$work/screen-$screen-$scale.json"
      printf '{ "screens": [ { "name": "main", "x": 0, "y": 0, "width": %s, "height": %s, "logicalDpi": 96, "dpr": %s } ] }\n' \
        "$width" "$height" "$scale" >"$config"
      station "offscreen-$screen-$scale" QT_QPA_PLATFORM="offscreen:configfile=$config" &&
        judge "$work/offscreen-$screen-$scale.txt" "$screen at $scale" "$width" "$height"
    done
  done
  # Where the screen has room, the window is as large as it likes to be.
  grep -q '^window "[^"]*" 1180x760$' "$work/offscreen-1920x1080-1.txt" ||
    fail "1920x1080 at 1: not at its own size: $(head -n 2 "$work/offscreen-1920x1080-1.txt")"
  grep -q ' scrolls ' "$work/offscreen-1280x720-2.txt" ||
    fail "1280x720 at 2: the layout does not scroll: $(grep '^placement' "$work/offscreen-1280x720-2.txt")"
  # Above a taskbar: one X server a screen size.
  for screen in 1280x720 1280x960 1920x1080; do
    VELMARIN_SCREEN="$screen" xvfb-run -a -s "-noreset -screen 0 ${screen}x24" sh "$0" "$@" || status=1
  done
  [ "$status" -eq 0 ] && echo "the station's window wholly in the free area on 3 screens at 4 scalings, with and without a taskbar"
  exit "$status"
fi
screen_width=${VELMARIN_SCREEN%x*}
screen_height=${VELMARIN_SCREEN#*x}
for scale in 1 1.25 1.5 2; do
  bar=$(awk -v s="$scale" 'BEGIN { print int(48 * s) }')
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $screen_width, $((screen_height - bar))"
  width=$(awk -v p="$screen_width" -v s="$scale" 'BEGIN { print p / s }')
  height=$(awk -v p="$((screen_height - bar))" -v s="$scale" 'BEGIN { print p / s }')
  name="taskbar-$VELMARIN_SCREEN-$scale"
  station "$name" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" &&
    judge "$work/$name.txt" "$VELMARIN_SCREEN at $scale above a taskbar" "$width" "$height"
done
exit "$status"
