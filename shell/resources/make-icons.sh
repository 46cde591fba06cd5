#!/usr/bin/env bash
# Renders the program's icon (hicolor/scalable/apps/tonvell.svg) at the sizes desktops look for
# (hicolor/<size>x<size>/apps/tonvell.png). Needs rsvg-convert (package librsvg2-bin).
# Run it after changing the drawing and commit the pictures.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" hicolor/scalable/apps/tonvell.svg -o "hicolor/${size}x${size}/apps/tonvell.png"
done
