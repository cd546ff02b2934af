#!/usr/bin/env bash
# Installs the package of "make package" into a fresh Debian 12 root (debootstrap, as root) and runs
# both programs from the installed paths: the versions, and a small run of the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls build-package/pyratile_*.deb)
root=$(mktemp -d /tmp/pyratile-debian12.XXXXXX)
trap 'umount "$root/proc" 2>/dev/null || true; rm -rf "$root"' EXIT
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/root/"
convert -size 700x500 gradient:red-blue "$root/root/pano.png"
mount -t proc proc "$root/proc"
chroot "$root" /bin/sh -ec "
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /root/$(basename "$deb") >/dev/null
  pyratile-cli --version
  pyratile --version
  cd /root && pyratile-cli --quiet pano.png -o out
  test -f out/PanoJS.html && test -f out/img/pano_00000_00000_00000.jpg
  grep -q '^Name=Pyratile$' /usr/share/applications/pyratile.desktop
  test -f /usr/share/man/man1/pyratile-cli.1
  echo 'installed and ran in a fresh Debian 12 root'
"
