#!/bin/sh
# Every DLL that a shipped program or DLL imports, and every DLL those import
# in turn, must either ship in the program folder or come with every Windows 10
# and 11 (packaging/windows/windows_dlls.txt, with the reason for each). Wine
# carries DLLs that Windows lacks (zlib1.dll among them), so a program that
# starts under wine may still fail on a user's Windows: this check reads the
# import tables themselves. With a .zip it checks what the zip ships.
shipped="$(realpath -m "$1")"
allowed="$2"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
if [ ! -e "$shipped" ]; then
  echo "nothing at $shipped (scripts/package-windows makes it)"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -f "$shipped" ]; then
  (cd "$work" && unzip -q "$shipped") || { echo "cannot unpack $shipped"; exit 1; }
  folder="$(find "$work" -name velmarin-update-cli.exe -printf '%h\n' | head -n 1)"
else
  folder="$shipped"
fi
[ -n "$folder" ] && [ -f "$folder/velmarin-update-cli.exe" ] || { echo "no programs in $shipped"; exit 1; }

# The names Windows itself provides, lower case, without the reasons.
sed -e 's/#.*//' -e 's/[[:space:]]//g' "$allowed" | tr 'A-Z' 'a-z' | grep -v '^$' | sort -u >"$work/windows"
# What ships beside the programs, where Windows looks first for a program's DLLs.
find "$folder" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z' | sort -u >"$work/beside"

status=0
: >"$work/seen"
find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) >"$work/queue"
while [ -s "$work/queue" ]; do
  file="$(head -n 1 "$work/queue")"
  sed -i 1d "$work/queue"
  grep -qxF "$file" "$work/seen" && continue
  echo "$file" >>"$work/seen"
  imports="$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
  if [ -z "$imports" ] && ! "$objdump" -p "$file" >/dev/null 2>&1; then
    echo "cannot read the import table of ${file#"$folder"/}"
    status=1
  fi
  for name in $imports; do
    if grep -qxF "$name" "$work/beside"; then
      find "$folder" -maxdepth 1 -iname "$name" >>"$work/queue"
    elif grep -qxF "$name" "$work/windows"; then
      :
    else
      case "$name" in
      api-ms-win-*.dll | ext-ms-win-*.dll) ;; # the system's API sets
      *)
        echo "${file#"$folder"/} imports $name, which neither ships nor comes with Windows"
        status=1
        ;;
      esac
    fi
  done
done
[ "$status" -eq 0 ] && echo "every DLL imported by the $(wc -l <"$work/seen") shipped programs and DLLs ships or comes with Windows"
exit "$status"
