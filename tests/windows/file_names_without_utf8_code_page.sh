#!/bin/sh
# The programs as they run on a Windows that ignores the manifest's UTF-8
# code page (Windows 10 before version 1903, LTSC 2019, Server 2019): wine
# honours that element, so copies of both programs are made with it blanked
# out (the same number of bytes, the rest of the file untouched), and run
# under wine's Western code page 1252. A name with "Prüfung" and letters no
# single code page holds must still reach its file: the run from the field
# (a board folder and a report under C:\Tests\Prüfung), then every file
# option of file_names_in_any_script.sh with the copies. No exception may
# end a program: a fault is said, with status 2 or 1.
program="$1"
work="$2/without-utf8-code-page"
window="$3"  # the window's program, when it is built
here="$(dirname "$0")"
rm -rf "$work"
mkdir -p "$work/programs"
fail() {
  echo "$1"
  exit 1
}
manifest_of() {
  wrestool -x --raw -t24 "$1" 2>/dev/null | tr '\n' ' '
}
blanked() {
  copy="$work/programs/$(basename "$1")"
  perl -0777 -pe 's{<activeCodePage\b[^>]*>[^<]*</activeCodePage>}{" " x length($&)}ge' "$1" >"$copy"
  [ "$(stat -c %s "$1")" -eq "$(stat -c %s "$copy")" ] || fail "the copy of $1 changed its size"
  manifest_of "$1" | grep -q '<activeCodePage [^>]*>UTF-8</activeCodePage>' ||
    fail "$1 asks for no UTF-8 code page: nothing to take away"
  ! manifest_of "$copy" | grep -q 'activeCodePage' || fail "the code page is still in the copy of $1"
  manifest_of "$copy" | grep -q '<requestedExecutionLevel' || fail "the copy of $1 lost the rest of its manifest"
  echo "$copy"
}
cli="$(blanked "$program")" || fail "$cli"
gui=""
if [ -n "$window" ]; then
  gui="$(blanked "$window")" || fail "$gui"
fi
# Wine takes its code page from the locale; a Western one gives 1252, as a
# German or French Windows has.
export LC_ALL=C.UTF-8 LANG=en_US.UTF-8

# The run from the field, for both programs.
drive_c="${WINEPREFIX:-$HOME/.wine}/drive_c"
folder="$drive_c/Tests/Prüfung Ω"
rm -rf "$folder"
mkdir -p "$folder"
for one in "$cli" $gui; do
  name="$(basename "$one" .exe)"
  wine "$one" --simulate --virtual-time --unattended --board 0 --simulate-dir 'C:\Tests\Prüfung Ω\boards' \
    --report "C:\\Tests\\Prüfung Ω\\r $name.json" >"$work/$name.out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$name under code page 1252: status $status: $(tr -d '\r' <"$work/$name.out" | tail -n 5)"
  ! grep -q 'terminate called' "$work/$name.out" || fail "$name was ended by an exception"
  grep -q '"result": "ok"' "$folder/r $name.json" || fail "$name wrote no report: $(ls "$folder")"
  [ -f "$folder/boards/board0.vboard" ] || fail "$name wrote no board file: $(ls -R "$folder")"
done
rm -rf "$folder"

# A file name that no code page holds, where the file cannot be made (its
# folder is missing): said, status 2, no abort.
wine "$cli" --simulate --virtual-time --unattended --board 0 --report 'C:\Tests\Prüfung Ω\fehlt\r.json' \
  >"$work/missing.out" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a report in a missing folder: status $status: $(tr -d '\r' <"$work/missing.out")"
grep -q 'Prüfung Ω' "$work/missing.out" || fail "the refusal does not name the file: $(tr -d '\r' <"$work/missing.out")"

sh "$here/file_names_in_any_script.sh" "$cli" "$work" $gui || fail "with the code page 1252"
echo "both programs without the UTF-8 code page: the run from the field and every file option"
