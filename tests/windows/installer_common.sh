# What the installer tests share: a wine prefix of their own that says it is
# Windows 10 (the installer refuses the Windows 7 a fresh wine prefix claims
# to be), with wine's menu builder off, and how to look at an install.
# Sourced with $work set.
fail() {
  echo "$1"
  exit 1
}
export WINEPREFIX="$work/prefix"
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
folder="$WINEPREFIX/drive_c/Program Files/Velmarin Update"
installed='C:\Program Files\Velmarin Update'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmarin Update'
# A fresh prefix, as wine makes it (it says it is Windows 7). On a busy
# machine wine's first start can time out waiting for its own boot and leave
# a prefix without its system files, where every later call fails with
# "could not load kernel32.dll": such a prefix is thrown away and made again,
# and a prefix that still cannot be made ends the test with what wine said.
fresh_prefix() {
  for attempt in 1 2 3; do
    wineserver -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    wine wineboot --init >"$work/wineboot.log" 2>&1
    wineserver -w
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] &&
      wine cmd /c exit 0 >>"$work/wineboot.log" 2>&1 && return 0
    echo "wine made no usable prefix (attempt $attempt): $(tr -d '\r' <"$work/wineboot.log" | tail -n 3)"
  done
  fail "no wine prefix was made"
}
# A fresh prefix that says it is Windows 10.
make_prefix() {
  fresh_prefix
  wine winecfg -v win10 >/dev/null 2>&1
  wineserver -w
}
# Every file under a folder with its checksum, and every folder.
snapshot() {
  (cd "$1" && find . -type d | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum) 2>&1
}
# The uninstaller run in place, so that its own status is seen (run as the
# list of programs runs it, it hands over to a copy of itself and ends 0).
uninstall_in_place() {
  printf '@"%s\\Uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$1" "$1" >"$work/uninstall.bat"
  wine cmd /c "Z:$(printf '%s' "$work/uninstall.bat" | tr '/' '\\')" >/dev/null 2>&1
}
# The uninstaller as the list of programs runs it, until its copy has ended.
uninstall() {
  wine "$1\\Uninstall.exe" /S || return 1
  wineserver -w
}
# The value of an Add/Remove Programs entry's field, in HKLM or HKCU.
entry_value() {
  wine reg query "$1\\$uninstall_key" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z]* *//p"
}
