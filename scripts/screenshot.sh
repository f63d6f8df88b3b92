#!/bin/sh
# Makes docs/screenshot.png: Corvane listing a sample log, on a virtual X display (Xvfb), in a
# fresh home folder so no stored setting shows. Usage: scripts/screenshot.sh [LOG] [BINARY]
# LOG defaults to a sample .evtx file beside the repository; BINARY to build/app/corvane, built
# when missing. Needs xvfb and imagemagick (installed with apt-get when missing and run as root).
set -eu
cd "$(dirname "$0")/.."
log=${1:-../shared/samples/evtx/2-vss_7-System.evtx}
binary=${2:-build/app/corvane}
for tool in xvfb-run:xvfb /usr/bin/import:imagemagick; do
  if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
    apt-get install -y --no-install-recommends "${tool##*:}"
  fi
done
if [ ! -x "$binary" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build --target corvane
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
out=$(pwd)/docs/screenshot.png
HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1100x680x24" sh -c "
    '$binary' -geometry 1100x680+0+0 '$(realpath "$log")' &
    pid=\$!
    sleep 6
    /usr/bin/import -window root '$out'
    kill \$pid"
echo "written: docs/screenshot.png"
