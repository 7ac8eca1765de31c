#!/usr/bin/env bash
# Tests a package tools/package.sh made: it holds what a host developer needs, and a
# host linked against each import library it has (MinGW's with i686-w64-mingw32-gcc;
# Microsoft's with lld-link, when installed) runs under Wine against the packaged DLL.
# usage: tests/package/package_test.sh dist/davora32-<version>-win32.zip
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
zip=$(realpath "${1:?usage: package_test.sh ZIP}")
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

name=$(basename "$zip" .zip)
unzip -q "$zip" -d "$work" || { echo "FAIL: $zip does not unzip"; exit 1; }
package=$work/$name

# --- contents ------------------------------------------------------------------------
expected=(
  bin/DAVORA32.dll bin/davora.exe
  bin/vykbmp32.dll bin/vykgif32.dll bin/vykjpg32.dll bin/vykpcx32.dll bin/vykpng32.dll
  bin/vyktga32.dll bin/vyktif32.dll bin/vykpsd32.dll bin/vykwmf32.dll bin/vykpct32.dll bin/vykpcd32.dll
  bin/vykeps32.dll bin/vykdcs32.dll
  include/davora.h include/davora_types.h include/vyk_plugin.h include/davora_dib.h
  lib/libdavora32.dll.a lib/davora32.lib lib/davora32.def
  docs/api.md docs/plugins.md
  LICENSE THIRD-PARTY-NOTICES
)
for file in "${expected[@]}"; do
  [ -s "$package/$file" ] || fail "the package lacks $file"
done
extra=$(cd "$package" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "the package holds files nobody listed: $extra"
grep -q '^MIT License' "$package/LICENSE" || fail "LICENSE is not the MIT licence"
for library in zlib libdeflate libpng1.6 libjpeg-turbo xz-utils libzstd libwebp tiff giflib; do
  grep -q "(Debian source package $library " "$package/THIRD-PARTY-NOTICES" ||
    fail "THIRD-PARTY-NOTICES lacks $library"
done

# --- a host linked against each import library -------------------------------------
sample=$here/samples/sample-24bit.bmp
sample_define() {  # offset bytes name
  echo "-D$3=$(od -An -t u"$2" -j "$1" -N "$2" "$sample" | tr -d ' ')"
}
defines=(-DSAMPLE_NAME='"sample-24bit.bmp"' "$(sample_define 18 4 SAMPLE_WIDTH)"
  "$(sample_define 22 4 SAMPLE_HEIGHT)" "$(sample_define 28 2 SAMPLE_BITS)")
host=$here/tests/package/host.c
meaning=(
  [11]="AllGetVersion did not give DAVORA_VERSION"
  [12]="AllReadHeader refused the sample"
  [13]="AllReadHeader gave another size or depth than the sample's"
  [14]="AllReadHeaderW refused the sample"
  [15]="AllReadHeaderW gave another size or depth than the sample's"
  [16]="AllReadHeader read a missing file"
)

# The host runs from the package's bin/, as an installed host runs beside the DLL,
# in a folder holding the sample.
run_host() {  # toolchain exe
  local run=$work/run-$1 status
  mkdir -p "$run"
  cp "$sample" "$run/"
  cp "$2" "$package/bin/host-$1.exe"
  (cd "$run" && wine "$package/bin/host-$1.exe" </dev/null >"$run/out" 2>&1)
  status=$?
  rm -f "$package/bin/host-$1.exe"
  if [ "$status" -ne 0 ]; then
    fail "$1 host: exit $status: ${meaning[$status]:-not started or crashed}; it printed: $(head -n 2 "$run/out")"
  else
    echo "ok: the host linked with $1 runs against the packaged DLL"
  fi
}

wine_prepare_prefix

if i686-w64-mingw32-gcc -std=c11 -Wall -Wextra -Werror -ffreestanding -nostdlib -e _hostMain@4 \
  "${defines[@]}" -I"$package/include" "$host" -L"$package/lib" -ldavora32 \
  -o "$work/host-mingw.exe" 2>"$work/mingw.log"; then
  run_host mingw "$work/host-mingw.exe"
else
  fail "the host does not link against lib/libdavora32.dll.a: $(cat "$work/mingw.log")"
fi

# Microsoft's linker, when installed: the object is COFF either way, and the import
# library decides whether _Name@N finds the DLL's plain Name.
if command -v lld-link >/dev/null; then
  if clang --target=i686-w64-mingw32 -std=c11 -Wall -Wextra -Werror -ffreestanding "${defines[@]}" \
       -I"$package/include" -c "$host" -o "$work/host-msvc.obj" 2>"$work/msvc.log" &&
     lld-link /nologo /entry:hostMain@4 /subsystem:console /nodefaultlib "$work/host-msvc.obj" \
       "$package/lib/davora32.lib" /out:"$work/host-msvc.exe" >>"$work/msvc.log" 2>&1; then
    run_host lld-link "$work/host-msvc.exe"
  else
    fail "the host does not link against lib/davora32.lib: $(cat "$work/msvc.log")"
  fi
else
  echo "skipped: lld-link is not installed (Debian package lld), lib/davora32.lib not linked"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package test: passed"
