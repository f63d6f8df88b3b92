#!/bin/sh
# Installs the Debian packages Corvane needs for one purpose, only when some are missing.
#   scripts/deps.sh run    to build and start the program (gss-ntlmssp: password logins to
#                          remote computers)
#   scripts/deps.sh test   to build everything and run the tests
set -eu

build="g++ cmake ninja-build pkg-config qt6-base-dev libsystemd-dev libzstd-dev liblz4-dev liblzma-dev libcurl4-openssl-dev libkrb5-dev libssl-dev libhivex-dev libsqlite3-dev"
case "${1:-run}" in
  run)  packages="$build gss-ntlmssp" ;;
  test) packages="$build gss-ntlmssp python3-gssapi krb5-kdc krb5-admin-server krb5-user libgtest-dev libgmock-dev systemd-journal-remote libevtx-utils python3-evtx libxml2-utils libreoffice-calc-nogui libreoffice-writer-nogui chromium python3 openssl python3-winrm binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64" ;;
  *)    echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "These Debian packages are missing and this user cannot install them:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $missing
