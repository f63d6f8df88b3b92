#!/bin/sh
# Shows and accepts the tests' expected outputs. An expected file lives under tests/expected/;
# each test run writes what it got under BUILD/tests/actual/ by the same name.
#
#   scripts/expected.sh [--build DIR] diff [NAME...]   how the last outputs differ
#   scripts/expected.sh [--build DIR] accept NAME...   takes the last outputs as expected,
#                                                      once a person has read them
#
# NAME is a file or folder under tests/expected/, e.g. corvane-query/generated-folder.csv;
# diff without a NAME shows every output of the last run. BUILD is build/ unless given.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
command=

# Prints the text above: on standard output for --help, else as the error it is.
usage() {
  if [ "${1:-2}" -eq 0 ]; then
    sed -n '2,10s/^# \{0,1\}//p' "$0"
  else
    sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
  fi
  exit "${1:-2}"
}

# Options may stand anywhere; the other arguments are rotated to the end, names in order.
count=$#
while [ "$count" -gt 0 ]; do
  arg=$1
  shift
  count=$((count - 1))
  case $arg in
    --build)
      [ "$count" -gt 0 ] || usage
      build=$1
      shift
      count=$((count - 1))
      ;;
    -h | --help) usage 0 ;;
    -*) usage ;;
    *)
      if [ -z "$command" ]; then command=$arg; else set -- "$@" "$arg"; fi
      ;;
  esac
done

expected=$root/tests/expected
actual=$build/tests/actual
[ -d "$actual" ] || { echo "no outputs in $actual: run the tests first" >&2; exit 2; }

# The actual files under the names given (all of them without a name), one a line.
list() {
  (cd "$actual" && find "${@:-.}" -type f) | sed 's|^\./||' | sort
}

for name in "$@"; do
  [ -e "$actual/$name" ] || { echo "no output named $name in $actual" >&2; exit 2; }
done

newline='
'
set -f
status=0
case $command in
  diff)
    files=$(list "$@")
    IFS=$newline
    for name in $files; do
      if [ ! -f "$expected/$name" ]; then
        echo "new: $name (no expected file yet)"
        diff -u /dev/null "$actual/$name" || status=1
      elif ! diff -u "$expected/$name" "$actual/$name"; then
        status=1
      fi
    done
    [ $status -ne 0 ] || echo "the last outputs match their expected files" >&2
    ;;
  accept)
    [ $# -gt 0 ] || usage
    files=$(list "$@")
    IFS=$newline
    for name in $files; do
      mkdir -p "$(dirname "$expected/$name")"
      cp "$actual/$name" "$expected/$name"
      echo "accepted tests/expected/$name"
    done
    ;;
  *) usage ;;
esac
exit $status
