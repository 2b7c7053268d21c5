#!/bin/sh
# Wine has no board driver, as a Windows machine has none before the board's
# driver is installed: the console updater says so, and says where to get it.
# --list (watched or not) keeps its standard output as scripts read it (no
# board: nothing) and tells a person on standard error; an update run says it
# in its log.
program="$1"
work="$2/no-board-driver"
window="$3"  # the window's program, when it is built
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "$1"
  exit 1
}
wine "$program" --list >"$work/list.out" 2>"$work/list.err"
status=$?
[ "$status" -eq 0 ] || fail "--list ended with status $status"
[ ! -s "$work/list.out" ] || fail "--list printed boards: $(cat "$work/list.out")"
tr -d '\r' <"$work/list.err" | grep -q '^velmarin-update: no board driver installed: .*driver' ||
  fail "--list did not say the driver is missing: $(cat "$work/list.err")"
# A watched list says it too, right after the empty list, and goes on
# watching until it is stopped.
wine "$program" --list --watch >"$work/watch.out" 2>"$work/watch.err" &
watch=$!
waited=0
until tr -d '\r' <"$work/watch.err" | grep -q '^velmarin-update: no board driver installed: .*driver'; do
  if [ "$waited" -ge 120 ] || ! kill -0 "$watch" 2>/dev/null; then
    kill "$watch" 2>/dev/null
    fail "--list --watch did not say the driver is missing: $(cat "$work/watch.err")"
  fi
  sleep 1
  waited=$((waited + 1))
done
kill -0 "$watch" 2>/dev/null || fail "--list --watch ended on its own"
kill "$watch"
wait "$watch" 2>/dev/null
[ ! -s "$work/watch.out" ] || fail "--list --watch printed boards: $(cat "$work/watch.out")"
wine "$program" --unattended --board 0 >"$work/run.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "an update with no board driver ended with status 0"
tr -d '\r' <"$work/run.out" | grep -q '^no board driver installed: ' ||
  fail "the run's log does not say the driver is missing: $(cat "$work/run.out")"
# The window says it in its log, where a person sees it at once.
if [ -n "$window" ]; then
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/liberation2 wine "$window" \
    --screenshot "Z:$work/window.png" --controls "Z:$work/window.txt" >"$work/window.out" 2>&1
  [ -s "$work/window.txt" ] || fail "the window drew nothing: $(tr -d '\r' <"$work/window.out" | tail -n 5)"
  tr -d '\r' <"$work/window.txt" | grep -q '^QPlainTextEdit .*no board driver installed: .*driver' ||
    fail "the window's log does not say the driver is missing: $(tr -d '\r' <"$work/window.txt" | grep '^QPlainTextEdit')"
fi
echo "no board driver: said on the console${window:+, in the window} and in the log"
