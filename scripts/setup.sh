#!/bin/sh
# Installs everything Scrubwerk needs to build, run and test (Debian, as root).
set -e
export DEBIAN_FRONTEND=noninteractive
packages="build-essential cmake ninja-build pkg-config git
  libsdl2-dev libx11-dev libode-dev duktape-dev libpng-dev zlib1g-dev nettle-dev libgtest-dev
  libgl1-mesa-dri libegl-dev libgles-dev libegl-mesa0 libgl-dev
  xvfb xauth sox clang libclang-rt-14-dev desktop-file-utils appstream man-db"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
