#!/bin/sh
# A Windows program under wine (the console updater, or the window's program
# run without a user) and the Linux program, on the same virtual boards and
# command lines, print the same lines (line ends aside), end with the same
# status, and the Windows report is whole JSON.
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
compare default --simulate --unattended --virtual-time
compare rack --simulate=mixed --unattended --virtual-time --board all --steps flashdata,rpd,firmware
compare unknown --simulate=unknown-ident --unattended --virtual-time --device-type 20
compare verified --simulate=two --unattended --virtual-time --board all --steps rpd --verify
exit "$failed"
