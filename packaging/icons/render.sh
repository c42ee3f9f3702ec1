#!/bin/sh
# Renders the hand-drawn SVG icons into the PNG sizes of the hicolor theme.
# The PNGs are committed, so building the package needs no SVG renderer;
# run this again after editing an SVG (needs rsvg-convert, package librsvg2-bin).
set -e
cd "$(dirname "$0")"
for name in lumenwick portwatch; do
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "png/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$name.svg" -o "png/${size}x${size}/$name.png"
  done
done
