#!/bin/bash
# The bash completion the package installs, sourced into bash as
# bash-completion loads it, completing command lines of the built programs:
# options from --help, steps, sets, device-type codes, and the places and
# serial numbers --list gives on the boards the line names.
#   completion_test.sh COMPLETION CONSOLE_PROGRAM WINDOW_PROGRAM WORK
completion="$1"
cli="$2"
window="$3"
work="$4"
failures=0

source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
source "$completion" || exit 1
[ "$(complete -p velmarin-update-cli 2>/dev/null)" = "complete -F _velmarin_update velmarin-update-cli" ] ||
  { echo "no completion for velmarin-update-cli"; failures=$((failures + 1)); }
[ "$(complete -p velmarin-update 2>/dev/null)" = "complete -F _velmarin_update velmarin-update" ] ||
  { echo "no completion for velmarin-update"; failures=$((failures + 1)); }

# The completions of a command line whose last word is being typed, as bash
# splits it (COMP_WORDBREAKS: "--simulate=ra" is three words).
completions() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_LINE=${COMP_LINE// = /=}
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _velmarin_update "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# expect "WHAT" "EXPECTED" WORDS...: the completions are exactly EXPECTED.
expect() {
  local what="$1" expected="$2"
  shift 2
  local got
  got="$(completions "$@")"
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $what"
    echo "  line:     $*"
    echo "  expected: $expected"
    echo "  got:      $got"
    failures=$((failures + 1))
  fi
}

# contains "WHAT" "WORD" WORDS...: WORD is among the completions.
contains() {
  local what="$1" word="$2"
  shift 2
  local got
  got=" $(completions "$@") "
  if [[ $got != *" $word "* ]]; then
    echo "FAILED: $what: $word is not among: $got"
    failures=$((failures + 1))
  fi
}

# Every option of each program's --help, and only that program's.
for program in "$cli" "$window"; do
  options="$("$program" --help | sed -nE 's/^  (-h,)?(--[a-z-]+).*/\2/p')"
  [ "$(wc -l <<<"$options")" -ge 20 ] || { echo "FAILED: too few options in $program --help"; failures=$((failures + 1)); }
  for option in $options; do contains "option of $(basename "$program")" "$option" "$program" "-"; done
done
expect "the console updater's --st options" "--station --steps" "$cli" "--st"
expect "the window's --st options" "--station --steps" "$window" "--st"
contains "the window's pictures" "--screenshot" "$window" "--s"
expect "--simulate= stays open for its set" "--simulate --simulate-dir --simulate=" "$cli" "--simu"

expect "boards" "0 1 2 3 all" "$cli" "--board" ""
expect "steps" "calibration firmware flashdata rpd" "$cli" "--steps" ""
expect "a step begun" "rpd" "$cli" "--steps" "r"
expect "the steps after a comma, without those given" "flashdata,rpd,calibration flashdata,rpd,firmware" \
  "$cli" "--steps" "flashdata,rpd,"
expect "device-type codes" "30 31 32 33 34 35 36 37 39" "$cli" "--board" "0" "--device-type" "3"
contains "device-type codes" "10" "$cli" "--device-type" ""
contains "a set after --simulate=" "rack" "$cli" "--simulate" "=" ""
contains "the list of sets" "list" "$cli" "--simulate" "=" ""
expect "sets by their start" "mixed" "$cli" "--simulate" "=" "mi"
contains "journal for --log" "journal" "$cli" "--log" "jou"

# Places and serial numbers from --list on the line's virtual boards.
expect "the places of the default set" "1-1 1-2" "$cli" "--simulate" "--place" ""
expect "the places of a named set" "1-1 1-2 1-3 1-4" "$cli" "--simulate=rack" "--place" ""
expect "the places of no board" "" "$cli" "--simulate=none" "--place" ""
mkdir -p "$work"
boards="$work/completion-boards"
rm -rf "$boards"
"$cli" --simulate=rack --simulate-dir "$boards" --virtual-time --board 0 --steps flashdata >/dev/null 2>&1
serials="$("$cli" --list --simulate-dir "$boards" | awk '{ for (i = 1; i < NF; i++) if ($i == "serial") print $(i + 1) }' |
  sort | tr '\n' ' ' | sed 's/ $//')"
[ -n "$serials" ] || { echo "FAILED: the rack set lists no serial"; failures=$((failures + 1)); }
expect "serials in a board folder" "$serials" "$cli" "--simulate-dir" "$boards" "--serial" ""
expect "places in a board folder" "1-1 1-2 1-3 1-4" "$cli" "--simulate-dir" "$boards" "--place" ""
# A board file taken out is a board pulled out: its place is offered no more.
mv "$boards/board1.vboard" "$work/board1.vboard.out"
expect "a board pulled out" "1-1 1-3 1-4" "$cli" "--simulate-dir" "$boards" "--place" ""
# A folder that is not there: the places of the boards a run would make in
# it, as --list shows them, and the completion makes no folder.
expect "the places a missing folder would get" "1-1 1-2" "$cli" "--simulate-dir" "$work/no-such-folder" "--place" ""
[ ! -e "$work/no-such-folder" ] || { echo "FAILED: the completion made a board folder"; failures=$((failures + 1)); }

echo "completion: $failures failed"
[ "$failures" -eq 0 ]
