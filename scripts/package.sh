#!/bin/sh
# Builds Corvane's Debian package and checks it as a user would meet it.
#   scripts/package.sh [--no-chroot]
# Makes build-deb/corvane_VERSION_ARCH.deb (a Release build for /usr, hardened with Debian's
# build flags), runs lintian on it and desktop-file-validate and appstreamcli on the files it
# installs, then, unless --no-chroot, makes a fresh minimal Debian 12 with debootstrap and
# checks there that `apt-get install ./corvane_*.deb` installs it with its dependencies and that
# both programs start. Run as root, with Debian's mirror reachable ($CORVANE_DEBIAN_MIRROR,
# http://deb.debian.org/debian unless set). Slow, so not part of scripts/test.sh.
set -eu
cd "$(dirname "$0")/.."
chroot_check=yes
case "${1:-}" in
  --no-chroot) chroot_check=no ;;
  "") ;;
  *) sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac
mirror=${CORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=$(nproc 2>/dev/null || echo 2)

scripts/deps.sh run
missing=""
for p in dpkg-dev lintian desktop-file-utils appstream debootstrap; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# The package -----------------------------------------------------------------------------
build="build-deb"
# Debian's hardening flags, given on every configure: CMake reads CXXFLAGS and LDFLAGS from the
# environment only when it first makes a build folder.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
cmake --build "$build" -j "$jobs"
rm -f "$build"/corvane_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/corvane_*.deb)
echo
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
dpkg-deb --contents "$deb" | awk '{print $6}'

# Its files -------------------------------------------------------------------------------
status=0
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
dpkg-deb --extract "$deb" "$files"
echo
echo "== lintian"
lintian --info --display-level ">=pedantic" "$deb" || status=1
echo "== desktop-file-validate"
desktop-file-validate "$files/usr/share/applications/io.github.corvane.Corvane.desktop" || status=1
echo "== appstreamcli validate"
appstreamcli validate --no-net --explain "$files/usr/share/metainfo/io.github.corvane.Corvane.metainfo.xml" || true

[ "$chroot_check" = yes ] || exit $status

# A fresh Debian 12 -----------------------------------------------------------------------
target=$(mktemp -d /var/tmp/corvane-chroot.XXXXXX)
chmod 755 "$target"  # the chroot's root folder: apt's own user must get through it
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  rm -rf "$files"
  umount "$target/proc" 2>/dev/null || true
  # Never remove a tree with the machine's /proc still mounted inside it.
  if mountpoint -q "$target/proc"; then
    echo "left $target in place: $target/proc is still mounted" >&2
  else
    rm -rf "$target"
  fi
}
trap cleanup EXIT
echo
echo "== debootstrap --variant=minbase bookworm $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
  { tail -20 "$target.log"; rm -f "$target.log"; exit 1; }
rm -f "$target.log"
mount -t proc proc "$target/proc"
cp /etc/resolv.conf "$target/etc/resolv.conf"
cp "$deb" "$target/tmp/"
mkdir -p "$target/tmp/Logs" "$target/tmp/runtime"
chmod 700 "$target/tmp/runtime"
samples=${CORVANE_SAMPLES_EVTX:-../shared/samples/evtx}
if [ -f "$samples/2-vss_7-System.evtx" ]; then
  cp "$samples/2-vss_7-System.evtx" "$target/tmp/Logs/System.evtx"
fi
in_chroot() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
echo "== apt-get install ./$(basename "$deb")"
in_chroot apt-get update -qq
# Without a terminal in the chroot, dpkg is not given one either.
in_chroot sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 ./$(basename "$deb")" \
  >"$target/tmp/install.log" 2>&1 || { tail -30 "$target/tmp/install.log"; exit 1; }
grep -E "^(E|W): |^[0-9]+ upgraded|^Setting up corvane" "$target/tmp/install.log" || true
# shellcheck disable=SC2016  # dpkg-query's own fields
in_chroot dpkg-query -W -f='${Package} ${Version} ${Status}\n' corvane
echo "== corvane-query --help"
in_chroot corvane-query --help | head -3
echo "== corvane-query --computer /tmp/Logs (the logs it holds)"
in_chroot sh -c 'corvane-query --computer /tmp/Logs "Select * from Win32_NTEventlogFile"; echo "exit status $?"'
echo "== corvane starts (offscreen, ended after 5 s)"
set +e
in_chroot env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime timeout 5 corvane /tmp/Logs
started=$?
set -e
if [ "$started" -eq 124 ]; then echo "still running after 5 s: started"; else echo "ended with $started"; status=1; fi
echo "== the installed help pages and the .evtx file type"
in_chroot ls /usr/share/corvane/help
in_chroot test -f /usr/share/mime/packages/corvane-evtx.xml && echo "/usr/share/mime/packages/corvane-evtx.xml"
exit $status
