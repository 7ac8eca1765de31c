#!/usr/bin/env bash
# End to end through davora.exe under Wine: every installed readable format converted
# to every savable format whose depths the image fits, and read back; then the exit
# codes and messages of each kind of bad input.  A failure names the pair or the case.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
wine_prepare_prefix
export DAVORA_WINE_READY=1
davora() { bash "$here/tools/davora.sh" "$@" </dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passed=$((passed + 1)); }

# The formats: extension, whether it saves, its save depths.
mapfile -t rows < <(davora formats | awk 'NR > 1 { print $1, $3, $4 }')
[ ${#rows[@]} -gt 0 ] || { echo "FAIL: davora formats lists nothing"; exit 1; }

depth_ok() { case ",$2," in *,"$1",*) return 0 ;; *) return 1 ;; esac; }

# One source file per savable format, made from the bundled samples.
for row in "${rows[@]}"; do
  read -r ext saves depths <<<"$row"
  [ "$saves" = yes ] || continue
  sample=$here/samples/sample-24bit.bmp bits=24
  depth_ok 24 "$depths" || { sample=$here/samples/sample-8bit.bmp bits=8; }
  depth_ok "$bits" "$depths" || continue
  source=$work/source.$(tr 'A-Z' 'a-z' <<<"$ext")
  if davora convert "$sample" "$source" >/dev/null 2>&1; then pass; else fail "sample -> .$ext"; fi
done

# Every source to every savable format that takes its depth, and read back.
for source in "$work"/source.*; do
  [ -f "$source" ] || continue
  from=${source##*.}
  bits=$(davora info "$source" 2>/dev/null | awk '$1 == "depth" { print $2 }')
  [ -n "$bits" ] || { fail "read .$from"; continue; }
  for row in "${rows[@]}"; do
    read -r ext saves depths <<<"$row"
    [ "$saves" = yes ] && depth_ok "$bits" "$depths" || continue
    to=$(tr 'A-Z' 'a-z' <<<"$ext")
    target=$work/out-$from.$to
    # The 8-bit sources carry a colour palette, which JPEG refuses by design.
    if [ "$bits" = 8 ] && [[ "$to" == jp* ]]; then
      davora convert "$source" "$target" >/dev/null 2>&1
      status=$?
      if [ "$status" -eq 5 ] && [ ! -e "$target" ]; then pass; else fail ".$from -> .$to: exit $status, expected 5"; fi
      continue
    fi
    if ! davora convert "$source" "$target" >/dev/null 2>&1; then fail ".$from -> .$to: convert"; continue; fi
    size=$(davora info "$target" 2>/dev/null | awk '$1 == "size" { print $2 "x" $4 }')
    if [ "$size" = 160x120 ]; then pass; else fail ".$from -> .$to: read back as '$size'"; fi
  done
done

# Bad input: each kind has its own message and exit code.
expect() {  # code what... -- args
  local code=$1 what=$2
  shift 2
  local output status
  output=$(davora "$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ]; then fail "$what: exit $status, expected $code ($output)"; return; fi
  pass
}
printf 'not an image' >"$work/text.bmp"
expect 1 "no command"
expect 1 "unknown command" frobnicate
expect 1 "convert without output" convert "$here/samples/sample-24bit.bmp"
expect 1 "bad box" thumbnail "$here/samples/sample-24bit.bmp" "$work/t.bmp" --box 0x10
expect 1 "quality for a non-JPEG" convert "$here/samples/sample-24bit.bmp" "$work/q.bmp" --quality 50
expect 0 "help" convert --help
expect 3 "unknown input format" info "$work/picture.xyz"
expect 3 "unknown output format" convert "$here/samples/sample-24bit.bmp" "$work/out.xyz"
expect 4 "missing input" info "$work/missing.bmp"
expect 4 "not an image" info "$work/text.bmp"
# A JPEG whose frame says 60000 x 60000: more than a 32-bit process can hold whole.
/usr/bin/python3 - "$here/tests/plugins/regressions/jpg-scan-cut-short-reads-as-grey.jpg" "$work/huge.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
frame = data.index(b'\xff\xc0')
data[frame + 5:frame + 9] = (60000).to_bytes(2, 'big') * 2
open(sys.argv[2], 'wb').write(data)
PY
expect 7 "too large for memory" convert "$work/huge.jpg" "$work/huge.bmp"
expect 7 "thumbnail too large for memory" thumbnail "$work/huge.jpg" "$work/huge-thumb.bmp" --box 100x100
# libtiff refuses a strip of more than its allocation limit: memory, not a damaged file.
expect 7 "TIFF strip beyond the allocation limit" convert \
  "$here/tests/plugins/regressions/tif-strip-beyond-the-allocation-limit.tif" "$work/strip.bmp"
# An 8 x 2 one-bit BMP: a depth TGA does not save.
printf 'BM\x46\0\0\0\0\0\0\0\x3e\0\0\0\x28\0\0\0\x08\0\0\0\x02\0\0\0\x01\0\x01\0\0\0\0\0\x08\0\0\0\x13\x0b\0\0\x13\x0b\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0\xaa\0\0\0\x55\0\0\0' >"$work/one-bit.bmp"
if grep -q '^TGA' < <(davora formats); then
  expect 5 "depth refused" convert "$work/one-bit.bmp" "$work/one-bit.tga"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
