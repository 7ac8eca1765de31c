#!/usr/bin/env bash
# Installs, on a Debian 12 machine as root, everything the two builds and their tests
# need, and prepares the private Wine prefix. Safe to run again: it installs only what
# is missing and leaves a booted prefix alone.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

need_packages=(
  cmake ninja-build g++ make
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 xvfb xauth
  googletest
  nasm dpkg-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
  clang libclang-rt-14-dev imagemagick python3-pil
  libtiff-tools giflib-tools
  libjpeg-turbo-progs
  fonts-ipafont-gothic
)

missing=()
for p in "${need_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The codec libraries are cross-built from Debian's source packages.
sources_list=/etc/apt/sources.list.d/debian.sources
need_update=
if [ -f "$sources_list" ] && ! grep -q 'deb-src' "$sources_list"; then
  sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources_list"
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ -n "$need_update" ]; then
  if [ ${#missing[@]} -gt 0 ]; then echo "bootstrap: installing ${missing[*]}"; fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

bash "$here/tools/build-codec-libs.sh"

# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
wine_prepare_prefix
echo "bootstrap: ready (WINEPREFIX=$WINEPREFIX)"
