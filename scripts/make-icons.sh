#!/usr/bin/env bash
# Makes the desktop icons (gui/resources/icons/kestrel-SIZE.png, in the sizes
# desktops ask for) from the program's icon drawing gui/resources/kestrel.svg.
# Run it after changing the drawing, and commit what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
mkdir -p gui/resources/icons
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" gui/resources/kestrel.svg -o "gui/resources/icons/kestrel-$size.png"
done
ls -l gui/resources/icons
