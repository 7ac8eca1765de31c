#!/usr/bin/env bash
# Cross-builds the codec libraries the plug-ins link statically (zlib, libpng,
# libjpeg-turbo with its SIMD, libtiff, giflib) for i686-w64-mingw32, from Debian's
# own source packages, once, into a cache folder of the build.  The versions are the
# ones this Debian ships; what was built is recorded in <prefix>/VERSIONS.
#
#   tools/build-codec-libs.sh [PREFIX]     (default: build/codec-libs/i686-w64-mingw32)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:-$here/build/codec-libs/i686-w64-mingw32}
work=$(dirname "$prefix")/src
stamp=$prefix/VERSIONS
sources=(zlib libpng1.6 libjpeg-turbo tiff giflib)

if [ -f "$stamp" ] && [ "$(cat "$prefix/.sources" 2>/dev/null)" = "${sources[*]}" ]; then
  exit 0
fi
echo "codec libraries: building into $prefix"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/lib" "$prefix/include" "$work"
jobs=$(nproc)
toolchain=$here/cmake/toolchain-i686-w64-mingw32.cmake
cross_cmake() {  # source-dir build-dir args...
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDAVORA_DEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -Wno-dev "$@" >/dev/null
}

# The source of each package: the newest version of this Debian's that can be fetched
# (security updates are not always reachable; the main release always is).
fetch() {  # source-package -> prints the unpacked directory
  local package=$1 version
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
    (cd "$work" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) && break
    rm -f "$work"/"${package}"_*
  done
  local dsc
  dsc=$(ls "$work"/"${package}"_*.dsc | sort -V | tail -n 1)
  (cd "$work" && dpkg-source -x --skip-patches "$dsc" "$package" >/dev/null 2>&1 ||
     dpkg-source -x "$dsc" "$package" >/dev/null)
  echo "$(basename "$dsc" .dsc)" >>"$stamp.partial"
  echo "$work/$package"
}

# zlib: Debian's tarball has no win32/ folder, so only the static target is built.
src=$(fetch zlib)
cross_cmake "$src" "$work/zlib-build"
cmake --build "$work/zlib-build" --target zlibstatic -j "$jobs" >/dev/null
cp "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a" 2>/dev/null || cp "$work"/zlib-build/libz*.a "$prefix/lib/libz.a"
cp "$src/zlib.h" "$work/zlib-build/zconf.h" "$prefix/include/"

src=$(fetch libpng1.6)
cross_cmake "$src" "$work/png-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_TOOLS=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
cmake --build "$work/png-build" --target install -j "$jobs" >/dev/null

src=$(fetch libjpeg-turbo)
cross_cmake "$src" "$work/jpeg-build" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF
cmake --build "$work/jpeg-build" --target install -j "$jobs" >/dev/null

src=$(fetch tiff)
cross_cmake "$src" "$work/tiff-build" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
  -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=ON -Dzlib=ON -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF \
  -Dwebp=OFF -Dlibdeflate=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
  -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$prefix/include"
cmake --build "$work/tiff-build" --target install -j "$jobs" >/dev/null
# libtiff quietly drops a codec it cannot find: make sure both are in.
for feature in JPEG_SUPPORT ZIP_SUPPORT; do
  grep -q "#define $feature 1" "$prefix/include/tiffconf.h" || { echo "libtiff was built without $feature" >&2; exit 1; }
done

src=$(fetch giflib)
make -C "$src" CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar libgif.a -j "$jobs" >/dev/null
cp "$src/libgif.a" "$prefix/lib/"
cp "$src/gif_lib.h" "$prefix/include/"

printf '%s\n' "${sources[*]}" >"$prefix/.sources"
mv "$stamp.partial" "$stamp"
echo "codec libraries: $(tr '\n' ' ' <"$stamp")"
