#!/bin/sh
# What Explorer, the Start menu and File Properties show of the shipped
# programs and the installer, read from their resources: each carries an icon
# with 16, 32, 48 and 256 px images and version information giving the
# project's version; both programs carry a manifest that asks for per-monitor
# (v2) scaling, runs them as the user who starts them, makes UTF-8 their code
# page where Windows honours it, and names exactly the systems that
# packaging/windows/supported_systems.txt lists. The version strings give the
# program's own form of the version ("1.10.07.48"). And no
# shipped program or DLL carries debug information. The programs are read from
# the zip, which holds the same files as the installer.
zip="$(realpath -m "$1")"
setup="$(realpath -m "$2")"
project="$3"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
for file in "$zip" "$setup"; do
  if [ ! -f "$file" ]; then
    echo "nothing at $file (scripts/package-windows makes it)"
    exit 77
  fi
done
version="$(sed -n 's/^project(VelmarinUpdate VERSION \([0-9.]*\).*/\1/p' "$project")"
[ -n "$version" ] || { echo "no project version in $project"; exit 1; }
sources="$(dirname "$project")"
display="$(sed -n 's/.*kProgramVersion = "\([0-9.]*\)".*/\1/p' "$sources/src/program/program_version.h")"
[ -n "$display" ] || { echo "no program version in $sources/src/program/program_version.h"; exit 1; }
supported="$sources/packaging/windows/supported_systems.txt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip") || { echo "cannot unpack $zip"; exit 1; }
folder="$(find "$work" -name velmarin-update-cli.exe -printf '%h\n' | head -n 1)"
[ -n "$folder" ] || { echo "no programs in $zip"; exit 1; }

status=0
fault() {
  echo "$1"
  status=1
}

# The fixed part of the version information (VS_FIXEDFILEINFO, after its
# signature 0xFEEF04BD): the file version as major.minor.patch.tweak.
fixed_version() {
  wrestool -x --raw -t16 "$1" | od -An -tu1 -v | tr -s ' \n' '  ' |
    awk '{ for (i = 1; i + 15 <= NF; i++)
             if ($i == 189 && $(i+1) == 4 && $(i+2) == 239 && $(i+3) == 254) {
               printf "%d.%d.%d.%d", $(i+10) + 256 * $(i+11), $(i+8) + 256 * $(i+9),
                      $(i+14) + 256 * $(i+15), $(i+12) + 256 * $(i+13)
               exit
             } }'
}

# The string part: the value that follows a key (UTF-16 strings, one a line).
string_value() {
  wrestool -x --raw -t16 "$1" | strings -e l | sed -n "/^$2\$/{n;p;q}"
}

check_icon_and_version() {
  file="$1"
  name="$2"
  resources="$(wrestool -l "$file" 2>&1)"
  printf '%s\n' "$resources" | grep -q -- '--type=14 ' || fault "$name has no icon"
  printf '%s\n' "$resources" | grep -q -- '--type=16 ' || fault "$name has no version information"
  if wrestool -x -t14 "$file" >"$work/icon.ico" 2>/dev/null && [ -s "$work/icon.ico" ]; then
    sizes="$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p')"
    for size in 16 32 48 256; do
      printf '%s\n' "$sizes" | grep -qx "${size}x${size}" ||
        fault "$name's icon has no ${size}x${size} image (it has $(printf '%s' "$sizes" | tr '\n' ' '))"
    done
  fi
  fixed="$(fixed_version "$file")"
  [ "$fixed" = "$version" ] || fault "$name's version is '$fixed', the project's $version"
  for key in FileVersion ProductVersion; do
    value="$(string_value "$file" "$key")"
    [ "$value" = "$display" ] || fault "$name's $key is '$value', the program's own $display"
  done
}

check_manifest() {
  file="$1"
  name="$2"
  # The manifest without its comments, in one line.
  wrestool -x --raw -t24 "$file" 2>/dev/null | tr '\n' ' ' | sed 's/<!--\([^-]\|-[^-]\)*-->//g' >"$work/manifest"
  [ -s "$work/manifest" ] || { fault "$name has no manifest"; return; }
  grep -q '<requestedExecutionLevel level="asInvoker"' "$work/manifest" ||
    fault "$name's manifest does not run it as the user who starts it (asInvoker)"
  grep -q '<dpiAwareness [^>]*>PerMonitorV2</dpiAwareness>' "$work/manifest" ||
    fault "$name's manifest does not ask for per-monitor v2 scaling"
  grep -q '<activeCodePage [^>]*>UTF-8</activeCodePage>' "$work/manifest" ||
    fault "$name's manifest does not make UTF-8 its code page"
  # The systems named, against the one list of them.
  grep -o '<supportedOS Id="{[^}]*}"/>' "$work/manifest" | sed 's/.*{\(.*\)}.*/\1/' | sort -u >"$work/named"
  sed -e 's/#.*//' "$supported" | awk -F'|' 'NF >= 2 { gsub(/[ {}]/, "", $2); print $2 }' | sort -u >"$work/listed"
  [ -s "$work/listed" ] || fault "$supported lists no system"
  cmp -s "$work/named" "$work/listed" ||
    fault "$name's manifest names the systems $(tr '\n' ' ' <"$work/named"), $supported lists $(tr '\n' ' ' <"$work/listed")"
}

for program in velmarin-update.exe velmarin-update-cli.exe; do
  if [ ! -f "$folder/$program" ]; then
    fault "$program is not shipped"
    continue
  fi
  check_icon_and_version "$folder/$program" "$program"
  check_manifest "$folder/$program" "$program"
done
check_icon_and_version "$setup" "the installer"

# Debug information: none in anything shipped.
find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) | sort >"$work/shipped"
while IFS= read -r file; do
  sections="$("$objdump" -h "$file" 2>&1)" || { fault "cannot read the sections of ${file#"$folder"/}"; continue; }
  debug="$(printf '%s\n' "$sections" | awk '$2 ~ /^\.debug/ { printf "%s ", $2 }')"
  [ -z "$debug" ] || fault "${file#"$folder"/} carries debug information: $debug"
done <"$work/shipped"

[ "$status" -eq 0 ] &&
  echo "icon, version $version and manifest in both programs, icon and version in the installer, no debug information in the $(wc -l <"$work/shipped") shipped programs and DLLs"
exit "$status"
