#!/bin/sh
# Every file option of a Windows program works whatever letters its folder and
# file names hold. Wine runs programs under the Western-European code page
# 1252, as a German or French Windows does: a program that passed such names
# through that code page could not write "Prüf Ä", and no code page at all
# holds Cyrillic, Chinese and an emoji together. Each option writes or reads
# its file in such a folder, and the files are checked from the Linux side.
program="$1"
work="$2/file-names"
window="$3"  # the window's program, when it is built
rm -rf "$work"
folder="$work/Prüf Ä ß Привет 你好 😀"
mkdir -p "$folder"
fail() {
  echo "$1"
  exit 1
}
windows() {
  printf 'Z:%s' "$1" | tr '/' '\\'
}

wine "$program" --simulate=rack --virtual-time --unattended --board 0 --simulate-dir "$(windows "$folder/boards ä")" \
  --report "$(windows "$folder/run 1 ü.json")" --record "$(windows "$folder/sitzung ö.vrec")" \
  --log "$(windows "$folder/prüfprotokoll ö.log")" \
  >"$work/run.out" 2>&1 || fail "the run failed: $(tr -d '\r' <"$work/run.out" | tail -n 5)"
[ -f "$folder/boards ä/board0.vboard" ] || fail "no board file in the folder: $(ls -R "$folder")"
grep -q '"result": "ok"' "$folder/run 1 ü.json" || fail "no report: $(ls "$folder")"
[ -s "$folder/sitzung ö.vrec" ] || fail "no recording: $(ls "$folder")"
[ "$(grep -c '"result":"ok"' "$folder/prüfprotokoll ö.log")" -eq 1 ] || fail "no pass in the log: $(ls "$folder")"

# Every board of such a folder at once: each board's run is given the names
# on its command line.
wine "$program" --virtual-time --unattended --simulate-dir "$(windows "$folder/boards ä")" --board all --parallel \
  --steps flashdata --report "$(windows "$folder/alle 4 ü.json")" --log "$(windows "$folder/prüfprotokoll ö.log")" \
  >"$work/parallel.out" 2>&1 || fail "the parallel run failed: $(tr -d '\r' <"$work/parallel.out" | tail -n 8)"
[ "$(grep -c '"place"' "$folder/alle 4 ü.json")" -ge 4 ] || fail "the parallel run's report holds no four boards"
[ "$(grep -c '"result":"ok"' "$folder/prüfprotokoll ö.log")" -eq 5 ] || fail "the parallel run's passes are not in the log"

# The window's picture and its control listing in such a folder.
if [ -n "$window" ]; then
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/liberation2 wine "$window" \
    --simulate --virtual-time --screenshot "$(windows "$folder/fenster ä.png")" \
    --controls "$(windows "$folder/steuerelemente ü.txt")" >"$work/window.out" 2>&1 ||
    fail "the window's picture failed: $(tr -d '\r' <"$work/window.out" | tail -n 5)"
  [ -s "$folder/fenster ä.png" ] || fail "no picture of the window: $(ls "$folder")"
  grep -q '^placement ' "$folder/steuerelemente ü.txt" || fail "no control listing: $(ls "$folder")"
fi

wine "$program" --replay "$(windows "$folder/sitzung ö.vrec")" --unattended >"$work/replay.out" 2>&1 ||
  fail "the replay failed: $(tr -d '\r' <"$work/replay.out" | tail -n 5)"
tr -d '\r' <"$work/run.out" >"$work/run.lf"
tr -d '\r' <"$work/replay.out" >"$work/replay.lf"
diff -u "$work/run.lf" "$work/replay.lf" || fail "the replay printed otherwise than the run"

# The board folder read back on a second start: a power cycle of the same boards.
wine "$program" --simulate-dir "$(windows "$folder/boards ä")" --virtual-time --list >"$work/list.out" 2>&1 ||
  fail "the boards could not be listed again: $(tr -d '\r' <"$work/list.out")"
grep -q '^1-1  board 0' "$work/list.out" || fail "the board folder did not hold its boards: $(cat "$work/list.out")"
# One file named twice, in Windows' spellings of one name (the letters' case,
# either separator): refused before any board is touched.
wine "$program" --simulate --virtual-time --unattended --board 0 --report "$(windows "$folder/same ä.json")" \
  --record "Z:$folder/SAME Ä.json" >"$work/same.out" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "one file given as report and recording in two spellings: status $status"
[ ! -e "$folder/same ä.json" ] && [ ! -e "$folder/SAME Ä.json" ] || fail "a file was written for a refused run"
# A Windows device name given as a file (the null device, the console, in
# any case, with an extension) is refused before any board is touched: the
# bytes would go to the device and the run would end failed after writing.
for device in NUL "$(windows "$folder")\\con.json" nul.log COM1; do
  wine "$program" --simulate-dir "$(windows "$folder/device boards")" --virtual-time --unattended --board 0 \
    --steps flashdata --report "$device" >"$work/device.out" 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "--report $device: status $status: $(tr -d '\r' <"$work/device.out")"
  grep -q "not a plain file" "$work/device.out" || fail "--report $device: $(tr -d '\r' <"$work/device.out")"
  [ ! -e "$folder/device boards" ] || fail "--report $device: the board folder was made"
done
# A pass log named as such a folder, or inside one that is missing, is
# refused before any board is touched, and says which.
mkdir -p "$folder/protokolle ü"
for log in "$folder/protokolle ü:it is a folder" "$folder/fehlt ö/p.log:its folder does not exist"; do
  wine "$program" --simulate-dir "$(windows "$folder/log boards")" --virtual-time --unattended --board 0 \
    --steps flashdata --log "$(windows "${log%%:*}")" >"$work/log.out" 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "--log ${log%%:*}: status $status: $(tr -d '\r' <"$work/log.out")"
  grep -q "${log#*:}" "$work/log.out" || fail "--log ${log%%:*}: $(tr -d '\r' <"$work/log.out")"
  [ ! -e "$folder/log boards" ] || fail "--log ${log%%:*}: the board folder was made"
done
echo "report, recording, replay, pass log, board folder, a parallel run${window:+, the window's picture and listing} in $(basename "$folder"); one file in two spellings refused"
