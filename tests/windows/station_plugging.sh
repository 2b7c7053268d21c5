#!/bin/sh
# velmarin-update-cli.exe --station under wine, on virtual boards in a board
# folder: board files taken out and put back are boards pulled out and
# plugged in. The board present at the start, one plugged in, two at once and
# one pulled out and plugged in again are each updated once per plugging;
# Ctrl-C ends the station with its summary, status 0, a report and a log
# that agree.
program="$1"
work="$2/station"
rm -rf "$work"
mkdir -p "$work/away" || exit 1
cd "$work" || exit 1

said() { tr -d '\r' < out.txt | grep -c -F "$1"; }
# Waits up to a minute for the line to have been printed $2 times.
await() {
  for _ in $(seq 1 120); do
    [ "$(said "$1")" -ge "$2" ] && return 0
    sleep 0.5
  done
  echo "not printed $2 times: $1"
  tr -d '\r' < out.txt | tail -n 30
  kill -9 "$station" 2>/dev/null
  exit 1
}

# The rack's boards as the set makes them (the run finds no board at 1-9).
wine "$program" --simulate=rack --simulate-dir=boards --virtual-time --place=1-9 >/dev/null 2>&1
[ -f boards/board3.vboard ] || { echo "no board folder made"; exit 1; }
mv boards/board1.vboard boards/board2.vboard boards/board3.vboard away/

wine "$program" --simulate-dir=boards --station --steps flashdata --virtual-time --log passes.log \
  --report station.json > out.txt 2>&1 &
station=$!
await "[1-1] updated" 1
mv away/board1.vboard boards/
await "[1-2] updated" 1
mv away/board2.vboard away/board3.vboard boards/
await "[1-3] updated" 1
await "[1-4] updated" 1
mv boards/board1.vboard away/
await "[1-2] waiting" 1
mv away/board1.vboard boards/
await "[1-2] updated" 2
kill -INT "$station"
wait "$station"
status=$?
tr -d '\r' < out.txt | grep -E '^station|\] (updating|updated|waiting|failed)|boards:'
[ "$status" -eq 0 ] || { echo "status $status"; exit 1; }
[ "$(said "[1-1] updating")" -eq 1 ] || { echo "the board left in was updated again"; exit 1; }
tr -d '\r' < out.txt | tail -n 1 | grep -q -x '5 boards: 5 updated, 0 failed' || { echo "no summary"; exit 1; }
[ "$(grep -c '"result":"ok","serial_number"' passes.log)" -eq 5 ] && [ "$(wc -l < passes.log)" -eq 5 ] ||
  { echo "the log does not hold five passes, all ok"; cat passes.log; exit 1; }
tr -d '\r' < station.json | grep -q '^  "result": "ok"' || { echo "the report does not say ok"; exit 1; }
exit 0
