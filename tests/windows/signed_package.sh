#!/bin/sh
# The Windows files signed when the build is given a certificate: a
# throwaway one made here (openssl, a PKCS#12 file with a password), the
# installer and the zip packed with it in the environment, and every program
# and DLL in the zip, the installer and the uninstaller it writes carry a
# signature that osslsigncode verifies against that certificate. Packed
# without a certificate, the files are unsigned and the build says so.
work="$2/signed-package"
build="$1"
here="$(dirname "$0")"
rm -rf "$work"
mkdir -p "$work"
. "$here/installer_common.sh"
trap 'wineserver -k >/dev/null 2>&1' EXIT

openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Velmarin Update test signing/O=Velmarin Messtechnik" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$work/key.pem" -out "$work/certificate.pem" >/dev/null 2>&1 || fail "openssl made no certificate"
password="Prüf 'pass' \$word"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" -out "$work/signing.p12" \
  -passout "pass:$password" >/dev/null 2>&1 || fail "openssl made no PKCS#12 file"
rm "$work/key.pem"

(cd "$build" && VELMARIN_SIGN_PKCS12="$work/signing.p12" VELMARIN_SIGN_PASSWORD="$password" \
  cpack -G "ZIP;NSIS" -B "$work/signed" >"$work/signed.log" 2>&1) || fail "signed packing failed: $(tail -n 8 "$work/signed.log")"
grep -q 'Signed [0-9]* Windows programs and DLLs' "$work/signed.log" || fail "the build did not say it signed: $(cat "$work/signed.log")"
zip="$(ls "$work"/signed/*-win64.zip)"
setup="$(ls "$work"/signed/*-win64-setup.exe)"
[ -f "$zip" ] && [ -f "$setup" ] || fail "no signed packages: $(ls "$work/signed")"

verified() {
  osslsigncode verify -CAfile "$work/certificate.pem" -in "$1" >"$work/verify.out" 2>&1 &&
    grep -q 'Signature verification: ok' "$work/verify.out"
}
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$zip") || fail "cannot unpack $zip"
find "$work/zip" \( -iname '*.exe' -o -iname '*.dll' \) | sort >"$work/shipped.txt"
[ "$(wc -l <"$work/shipped.txt")" -ge 10 ] || fail "too few programs and DLLs in the zip: $(cat "$work/shipped.txt")"
while IFS= read -r file; do
  verified "$file" || echo "${file#"$work/zip/"}: $(tail -n 3 "$work/verify.out" | tr '\n' ' ')"
done <"$work/shipped.txt" >"$work/unsigned.txt"
[ ! -s "$work/unsigned.txt" ] || fail "not signed: $(cat "$work/unsigned.txt")"
verified "$setup" || fail "the installer is not signed: $(cat "$work/verify.out")"

make_prefix
wine "$setup" /S || fail "the signed installer did not install"
wineserver -w
verified "$folder/Uninstall.exe" || fail "the uninstaller is not signed: $(cat "$work/verify.out")"
verified "$folder/velmarin-update.exe" || fail "the installed window's program is not signed"
output="$(wine "$installed\\velmarin-update-cli.exe" --simulate --virtual-time --unattended --board 0 2>&1 | tr -d '\r')"
printf '%s\n' "$output" | grep -q '^Update successfully ended$' || fail "the signed console updater: $(printf '%s' "$output" | tail -n 5)"

# Without a certificate: packed all the same, unsigned, and said.
(cd "$build" && env -u VELMARIN_SIGN_PKCS12 -u VELMARIN_SIGN_PASSWORD cpack -G ZIP -B "$work/unsigned" \
  >"$work/unsigned.log" 2>&1) || fail "unsigned packing failed: $(tail -n 8 "$work/unsigned.log")"
grep -q 'Windows files not signed: no certificate given' "$work/unsigned.log" ||
  fail "the unsigned build did not say so: $(cat "$work/unsigned.log")"
mkdir "$work/unsigned-zip"
(cd "$work/unsigned-zip" && unzip -q "$work"/unsigned/*-win64.zip) || fail "cannot unpack the unsigned zip"
! verified "$(find "$work/unsigned-zip" -name velmarin-update-cli.exe)" || fail "the unsigned build signed a program"
echo "$(wc -l <"$work/shipped.txt") programs and DLLs, the installer and the uninstaller signed and verified; unsigned without a certificate, and said"
