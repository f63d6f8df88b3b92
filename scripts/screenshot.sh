#!/bin/sh
# Makes help/window.png, the picture of the README and the help pages: Corvane listing a folder
# of sample Windows logs on a virtual X display (Xvfb), in a fresh home folder so no stored
# setting shows. The logs are copied to ~/case7/Logs there first, so the picture names a neutral
# folder rather than this machine's.
#   scripts/screenshot.sh [BINARY [OUT]]
# BINARY defaults to build/app/corvane (built when missing), OUT to help/window.png. The logs
# come from ../shared/samples/evtx (or $CORVANE_SAMPLES_EVTX). Other settings pass through the
# environment, e.g. QT_SCALE_FACTOR=2. Needs xvfb and imagemagick (installed with apt-get when
# missing and run as root).
set -eu
cd "$(dirname "$0")/.."
binary=${1:-build/app/corvane}
out=$(realpath -m "${2:-help/window.png}")
samples=${CORVANE_SAMPLES_EVTX:-../shared/samples/evtx}
for tool in xvfb-run:xvfb /usr/bin/import:imagemagick; do
  if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
    apt-get install -y --no-install-recommends "${tool##*:}"
  fi
done
if [ ! -x "$binary" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build --target corvane
fi
binary=$(realpath "$binary")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
mkdir -p "$home/case7/Logs"
cp "$samples/Application_no_crc32.evtx" "$home/case7/Logs/Application.evtx"
cp "$samples/security.evtx" "$home/case7/Logs/Security.evtx"
cp "$samples/2-vss_7-System.evtx" "$home/case7/Logs/System.evtx"
# The quoted ~ reaches the program, which shows the path as written. One file of the folder
# starts on its own log, the System log, whose messages fill the pane.
HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1100x680x24" sh -c "
    cd \"\$HOME\"
    '$binary' -geometry 1100x680+0+0 '~/case7/Logs/System.evtx' &
    pid=\$!
    sleep 6
    /usr/bin/import -window root '$out'
    kill \$pid"
echo "written: $out"
