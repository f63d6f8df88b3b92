#!/bin/sh
# Makes the PNG sizes of the application icon from app/icons/corvane.svg (the sizes the program
# carries in its resources and installs under share/icons/hicolor). Run after changing the SVG;
# needs rsvg-convert (installed with apt-get when missing and run as root).
set -eu
cd "$(dirname "$0")/../app/icons"
if ! command -v rsvg-convert >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends librsvg2-bin
fi
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" corvane.svg -o "corvane-$size.png"
  echo "written: app/icons/corvane-$size.png"
done
