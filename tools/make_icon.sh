#!/usr/bin/env bash
# Renders the program's icon (packaging/velmarin-update.svg) at the sizes
# Windows asks for, from the title bar's 16 px to the 256 px of large icon
# views, and packs them into packaging/windows/velmarin-update.ico. The
# installer, both Windows programs and the window's title bar use it; the
# Linux desktop entry uses the SVG itself. Run it after changing the SVG
# (needs librsvg2-bin and icoutils).
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 20 24 32 40 48 64 96 128; do
  rsvg-convert -w "$size" -h "$size" packaging/velmarin-update.svg -o "$work/$size.png"
  pngs+=("$work/$size.png")
done
rsvg-convert -w 256 -h 256 packaging/velmarin-update.svg -o "$work/256.png"
# The largest image stays PNG-compressed inside the icon, as Windows expects.
icotool -c -o packaging/windows/velmarin-update.ico "${pngs[@]}" -r "$work/256.png"
echo packaging/windows/velmarin-update.ico
