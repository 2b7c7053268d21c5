#!/bin/sh
# The window and its dialogs open centred on their screen's free area and
# wholly on it, their frames included, on small and large screens at every
# usual scaling (100 %, 125 %, 150 % and 200 %). The program itself says where
# it put its frame (the "placement" line of --controls); the dialogs test
# checks each dialog where it opens. Linux: Qt's offscreen platform with the
# screen described to it. Windows (under wine): the same checks run on wine's
# desktop of each size at each DPI setting
# (tests/windows/window_matches_linux.sh).
program="$1"
work="$2/window-placement"
dialogs="$3"
rm -rf "$work"
mkdir -p "$work"
status=0
for screen in 1280x720 1280x960 1920x1080; do
  for scale in 1 1.25 1.5 2; do
    case_name="$screen at $scale"
    # The screen's pixels at that scaling, in the window's own units.
    width=$(awk -v p="${screen%x*}" -v s="$scale" 'BEGIN { print int(p / s) }')
    height=$(awk -v p="${screen#*x}" -v s="$scale" 'BEGIN { print int(p / s) }')
    config="$work/screen-$screen-$scale.json"
    printf '{ "screens": [ { "name": "main", "x": 0, "y": 0, "width": %s, "height": %s, "logicalDpi": 96, "dpr": %s } ] }\n' \
      "$width" "$height" "$scale" >"$config"
    listing="$work/controls-$screen-$scale.txt"
    QT_QPA_PLATFORM="offscreen:configfile=$config" ASAN_OPTIONS=detect_leaks=0 "$program" --simulate --virtual-time \
      --screenshot "$work/window-$screen-$scale.png" --controls "$listing" >/dev/null 2>&1 ||
      { echo "$case_name: the window drew nothing"; status=1; continue; }
    line="$(grep '^placement ' "$listing")"
    [ -n "$line" ] || { echo "$case_name: no placement line"; status=1; continue; }
    verdict="$(printf '%s\n' "$line" | awk '
      { split($3, f, ","); split($4, fs, "x"); split($6, a, ","); split($7, as, "x")
        fx = f[1]; fy = f[2]; fw = fs[1]; fh = fs[2]; ax = a[1]; ay = a[2]; aw = as[1]; ah = as[2]
        if (fx < ax || fy < ay || fx + fw > ax + aw || fy + fh > ay + ah) { print "not wholly on the screen"; exit }
        dx = (fx - ax) - (ax + aw - fx - fw); dy = (fy - ay) - (ay + ah - fy - fh)
        if (dx < -2 || dx > 2 || dy < -2 || dy > 2) { print "not centred"; exit }
        print "ok" }')"
    if [ "$verdict" != "ok" ]; then
      echo "$case_name: $verdict: $line"
      status=1
    fi
    QT_QPA_PLATFORM="offscreen:configfile=$config" ASAN_OPTIONS=detect_leaks=0 "$dialogs" \
      dialogsOpenCentredAndWhollyOnTheScreen >"$work/dialogs-$screen-$scale.txt" 2>&1 ||
      { echo "$case_name: the dialogs:"; grep -E 'FAIL|placement' "$work/dialogs-$screen-$scale.txt"; status=1; }
  done
done
[ "$status" -eq 0 ] && echo "the window and its dialogs centred and wholly on the screen on 3 screens at 4 scalings"
exit "$status"
