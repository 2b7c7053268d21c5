#!/bin/sh
# Wine has no board driver, as a Windows machine has none before the board's
# driver is installed: the console updater says so, and says where to get it.
# --list (watched or not) keeps its standard output as scripts read it (no
# board: nothing) and tells a person on standard error; an update run says it
# in its log.
program="$1"
work="$2/no-board-driver"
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
wine "$program" --unattended >"$work/run.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "an update with no board driver ended with status 0"
tr -d '\r' <"$work/run.out" | grep -q '^no board driver installed: ' ||
  fail "the run's log does not say the driver is missing: $(cat "$work/run.out")"
echo "no board driver: said on the console and in the log"
