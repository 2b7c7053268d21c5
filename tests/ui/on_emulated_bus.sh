#!/bin/sh
# Runs a test program as the command of velmarin-usb-emulator, on the
# emulator's boards, with the emulator's standard input a named pipe the test
# writes its plugging lines into ("plug 1-2"); the pipe's path is in
# VELMARIN_PLUGGING.
#   on_emulated_bus.sh EMULATOR [EMULATOR OPTIONS...] -- TEST [ARGUMENTS...]
emulator="$1"
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/velmarin-plugging.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkfifo "$work/plugging" || exit 1
# Held open both ways here: the emulator never reads the pipe's end while the
# test opens and closes it for each line.
exec 3<>"$work/plugging"
VELMARIN_PLUGGING="$work/plugging" "$emulator" "$@" <&3
