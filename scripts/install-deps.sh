#!/usr/bin/env bash
# Installs the Debian packages and npm modules the build and the tests need, skipping what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  libtiff-dev libjpeg62-turbo-dev libwebp-dev libpng-dev zlib1g-dev liblcms2-dev colord-data
  libopenjp2-7-dev libopenjp2-tools liblcms2-utils
  libgs-common
  libcli11-dev libgtest-dev
  chromium xvfb xauth
  imagemagick unzip
  libtiff-tools libvips-tools  # read the pyramidal TIFFs back as their users' tools do
  iipimage-server lighttpd     # serve them in the image-server test
  help2man dpkg-dev  # the manual pages and the Debian package of "make package"
  adwaita-qt6  # the window's contrast is tested under Adwaita-Dark itself
  python3-pil python3-numpy hugin-tools  # nona checks the cube faces; the sphere bench runs generate.py with it
  slurm-wlm munge  # the Slurm job-array test starts its own daemons from these
)
# Extra packages a target asks for, such as clang for the fuzzers.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (its own npm included): ask for the commands, not the packages.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# OpenSeadragon and the browser driver for the page tests, pinned by package-lock.json.
if [ ! -d node_modules/openseadragon ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
