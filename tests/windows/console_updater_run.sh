#!/bin/sh
# velmarin-update-cli.exe --simulate --unattended --board 0 under wine, in real time:
# the default set's board 0 is updated and the program ends with status 0.
program="$1"
output="$(wine "$program" --simulate --unattended --board 0 2>&1 | tr -d '\r')"
status=$?
printf '%s\n' "$output" | tail -n 12
printf '%s\n' "$output" | grep -q '^Update successfully ended$' || { echo "no success message"; exit 1; }
printf '%s\n' "$output" | grep -q '^\*\*\* Update RPD \*\*\*$' || { echo "no RPD step"; exit 1; }
exit "$status"
