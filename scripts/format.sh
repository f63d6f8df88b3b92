#!/bin/sh
# Formats the C++ sources with the root .clang-format. Usage: scripts/format.sh [--check]
# --check changes nothing and lists the files that formatting would change (exit status 1 when
# there are any). Installs clang-format with apt-get when it is missing and run as root.
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends clang-format
fi
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  changed=0
  for file in $files; do
    if ! clang-format --style=file "$file" | cmp -s - "$file"; then
      echo "$file"
      changed=1
    fi
  done
  exit "$changed"
fi
# shellcheck disable=SC2086  # one word per file name; the tree's names hold no blanks
clang-format --style=file -i $files
