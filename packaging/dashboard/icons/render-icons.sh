#!/usr/bin/env bash
# Renders the committed PNG and Windows icons from lumedra.svg; run it after
# editing the drawing. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for size in 16 32 48 128 256; do
  rsvg-convert -w "$size" -h "$size" lumedra.svg -o "$scratch/$size.png"
done
for size in 48 128 256; do
  cp "$scratch/$size.png" "lumedra-$size.png"
done
convert "$scratch"/{16,32,48,256}.png lumedra.ico
