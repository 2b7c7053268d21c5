#!/bin/sh
# A Windows program under wine (the console updater, or the window's program
# run without a user) and the Linux program, on the same virtual boards and
# command lines, print the same lines (line ends aside), end with the same
# status, and the Windows report is whole JSON. Each command line says
# whether to read back (--verify or --no-verify) and whether to compare
# first (--skip-unchanged or --force): the console updater does both by
# default, the window's program neither.
program="$1"
linux="$2"
work="$3/console-compare"
if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "no Linux program given (VELMARIN_LINUX_PROGRAM): nothing to compare with"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
failed=0
compare() {
  name="$1"
  shift
  wine "$program" "$@" --report "$work/$name.json" >"$work/$name.windows" 2>&1
  windows_status=$?
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$linux" "$@" >"$work/$name.linux" 2>&1
  linux_status=$?
  tr -d '\r' <"$work/$name.windows" >"$work/$name.windows.lf"
  if ! diff -u "$work/$name.linux" "$work/$name.windows.lf"; then
    echo "$name: the lines differ"
    failed=1
  fi
  if [ "$windows_status" != "$linux_status" ]; then
    echo "$name: status $windows_status on Windows, $linux_status on Linux"
    failed=1
  fi
  if ! python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/$name.json"; then
    echo "$name: no whole report"
    failed=1
  fi
  echo "$name: $(wc -l <"$work/$name.linux") lines, status $linux_status"
}
# Boards updated at once, each by a run of the program of its own: the lines
# come in any order, so they are compared sorted, the summary last; the boards
# each run kept (in a folder whose name has a space, to prove the runs' command
# lines) must be the same bytes on both platforms. Both compare first, the
# console updater's way, which the window's program is given.
compare_parallel() {
  mkdir -p "$work/parallel windows" "$work/parallel linux"
  wine "$program" --simulate=mixed --simulate-dir="$work/parallel windows" --unattended --virtual-time \
    --board all --parallel --steps flashdata,rpd --no-verify --skip-unchanged --report "$work/parallel.json" \
    >"$work/parallel.windows" 2>&1
  windows_status=$?
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$linux" --simulate=mixed --simulate-dir="$work/parallel linux" \
    --unattended --virtual-time --board all --parallel --steps flashdata,rpd --no-verify --skip-unchanged \
    >"$work/parallel.linux" 2>&1
  linux_status=$?
  tr -d '\r' <"$work/parallel.windows" | sort >"$work/parallel.windows.sorted"
  sort <"$work/parallel.linux" >"$work/parallel.linux.sorted"
  if ! diff -u "$work/parallel.linux.sorted" "$work/parallel.windows.sorted"; then
    echo "parallel: the lines differ"
    failed=1
  fi
  if [ "$(tr -d '\r' <"$work/parallel.windows" | tail -n 1)" != "4 boards: 3 updated, 1 failed (1-2)" ]; then
    echo "parallel: no summary line at the end"
    failed=1
  fi
  if [ "$windows_status" != "$linux_status" ]; then
    echo "parallel: status $windows_status on Windows, $linux_status on Linux"
    failed=1
  fi
  for board in board0.vboard board1.vboard board2.vboard board3.vboard; do
    if ! cmp "$work/parallel windows/$board" "$work/parallel linux/$board"; then
      echo "parallel: $board differs"
      failed=1
    fi
  done
  if ! python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert len(r["boards"]) == 4' "$work/parallel.json"; then
    echo "parallel: no whole report of four boards"
    failed=1
  fi
  echo "parallel: $(wc -l <"$work/parallel.linux") lines, status $linux_status"
}
compare_parallel
compare default --simulate --unattended --virtual-time --board 0 --no-verify --skip-unchanged
compare rack --simulate=mixed --unattended --virtual-time --board all --steps flashdata,rpd,firmware --no-verify \
  --skip-unchanged
compare unknown --simulate=unknown-ident --unattended --virtual-time --board 0 --device-type 20 --no-verify --force
compare verified --simulate=two --unattended --virtual-time --board all --steps rpd --verify --force
exit "$failed"
