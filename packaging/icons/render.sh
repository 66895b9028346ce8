#!/bin/sh
# Renders the icon's PNG sizes from the SVG (needs rsvg-convert, package librsvg2-bin). The PNGs are kept
# in the tree, so the build needs no renderer; run this again after changing the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" org.kavolar.Kavolar.svg -o "hicolor/${size}x${size}/apps/org.kavolar.Kavolar.png"
done
