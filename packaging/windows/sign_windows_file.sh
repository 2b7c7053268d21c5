#!/bin/sh
# Signs one Windows file (a program, a DLL, the installer, the uninstaller)
# in place with osslsigncode, with the PKCS#12 file VELMARIN_SIGN_PKCS12 and
# its password VELMARIN_SIGN_PASSWORD, and a timestamp from the server
# VELMARIN_SIGN_TIMESTAMP_URL when one is named. The password reaches
# osslsigncode through a file only this user can read, never on a command
# line. See docs/windows-signing.md.
set -eu
file="$1"
: "${VELMARIN_SIGN_PKCS12:?no PKCS#12 file named (VELMARIN_SIGN_PKCS12)}"
if [ -z "${VELMARIN_SIGN_PASSWORD+set}" ]; then
  echo "VELMARIN_SIGN_PKCS12 is set but VELMARIN_SIGN_PASSWORD is not" >&2
  exit 1
fi
[ -r "$VELMARIN_SIGN_PKCS12" ] || { echo "cannot read the PKCS#12 file $VELMARIN_SIGN_PKCS12" >&2; exit 1; }
secret="$(mktemp)"
signed="$file.signing"
trap 'rm -f "$secret" "$signed"' EXIT
chmod 600 "$secret"
printf '%s' "$VELMARIN_SIGN_PASSWORD" >"$secret"
set -- -pkcs12 "$VELMARIN_SIGN_PKCS12" -readpass "$secret" -h sha256 -n "Velmarin Update" \
  -i "https://velmarin.example/" -in "$file" -out "$signed"
if [ -n "${VELMARIN_SIGN_TIMESTAMP_URL:-}" ]; then
  set -- "$@" -ts "$VELMARIN_SIGN_TIMESTAMP_URL"
fi
osslsigncode sign "$@" >/dev/null || { echo "osslsigncode could not sign $file" >&2; exit 1; }
mv "$signed" "$file"
