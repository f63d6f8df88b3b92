#!/bin/sh
# Builds Corvane and starts it; any arguments go to the program. Installs the Debian packages
# it needs when missing.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh run
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build build -j "$jobs" --target corvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Corvane is built (build/app/corvane) but there is no display to show it on." >&2
  echo "Run it from a desktop session, or with 'ssh -X', or under xvfb-run." >&2
  exit 1
fi
exec build/app/corvane "$@"
