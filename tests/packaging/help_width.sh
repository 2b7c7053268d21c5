#!/bin/sh
# --help as each program prints it: at most 80 columns into a pipe, and at
# most the terminal's width on a terminal (a pseudo-terminal 50 and 132
# columns wide, made by script(1)), and never wider than 100 columns.
failures=0
for program in "$@"; do
  wide="$("$program" --help | awk 'length($0) > 80')"
  [ -z "$wide" ] || { echo "FAILED: $program --help into a pipe: lines wider than 80:"; echo "$wide"; failures=$((failures + 1)); }
  for columns in 50 132; do
    out="$(script -qec "stty cols $columns; '$program' --help" /dev/null | tr -d '\r')"
    [ "$(printf '%s\n' "$out" | grep -c -- '--version')" -ge 1 ] || { echo "FAILED: no help on the terminal"; failures=$((failures + 1)); }
    wide="$(printf '%s\n' "$out" | awk -v width="$columns" 'length($0) > width')"
    [ -z "$wide" ] || { echo "FAILED: $program --help at $columns columns:"; echo "$wide"; failures=$((failures + 1)); }
  done
  # A terminal wider than 100 columns gets lines of at most 100.
  wide="$(script -qec "stty cols 200; '$program' --help" /dev/null | tr -d '\r' | awk 'length($0) > 100')"
  [ -z "$wide" ] || { echo "FAILED: $program --help at 200 columns: lines wider than 100:"; echo "$wide"; failures=$((failures + 1)); }
  # A terminal wide enough keeps an option's text on its line.
  script -qec "stty cols 300; '$program' --help" /dev/null | tr -d '\r' |
    grep -q '^  --json  *with --list: print the list as JSON$' || { echo "FAILED: $program at 300 columns"; failures=$((failures + 1)); }
done
echo "help width: $failures failed"
[ "$failures" -eq 0 ]
