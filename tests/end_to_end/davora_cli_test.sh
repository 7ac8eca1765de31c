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

# Names no one ANSI code page holds: Japanese, Chinese and Greek, with spaces, in a
# folder named the same way.  C.UTF-8 gives Wine code page 1252 (no Japanese or
# Chinese), ja_JP.UTF-8 code page 932 (no Greek), so only names kept in UTF-16 from the
# command line to the files get through both.  Each run is made from inside the folder
# (relative names) and from elsewhere (absolute names); what the host prints must name
# every file as it was typed, never a Windows path or a temporary file.
# A row: exit code | what the output begins with | arguments; "@" stands for the
# folder as the run types it, "\n" for a line end.
unicode_rows=(
  '0|@日本.png: 160 x 120, 24 bits|convert|@写真 一.bmp|@日本.png'
  '0|@写真.jpg: 160 x 120, 24 bits|convert|@日本.png|@写真.jpg|--quality|90'
  '0|@照片 二.png: 160 x 120, 24 bits|convert|@写真 一.bmp|@照片 二.png|--compression|9'
  '0|@Φωτογραφία τρία.tif: 160 x 120, 24 bits|convert|@照片 二.png|@Φωτογραφία τρία.tif|--compression|lzw'
  '0|@Σελίδες 頁.gif: 1 pages|convert|@八 ビット.bmp|@Σελίδες 頁.gif|--all-pages'
  '0|@頁 零.bmp: 160 x 120, 8 bits|convert|@Σελίδες 頁.gif|@頁 零.bmp|--page|0'
  '0|@縮図 四.jpg: 40 x 30 thumbnail|thumbnail|@Φωτογραφία τρία.tif|@縮図 四.jpg|--box|40x40'
  '0|@縮図 四.jpg\n  size        40 x 30 pixels|info|@縮図 四.jpg'
  '0|@Σελίδες 頁.gif\n  size        160 x 120 pixels\n  depth       8 bits|info|@Σελίδες 頁.gif'
  '4|davora: @無い ファイル.bmp: cannot open the file|info|@無い ファイル.bmp'
  '3|davora: @文件 α.xyz: no installed format saves .XYZ files|convert|@写真 一.bmp|@文件 α.xyz'
  # Every page goes to a temporary file first; the refusal names the file asked for.
  '5|davora: @失敗 六.jpg: not written|convert|@八 ビット.bmp|@失敗 六.jpg|--all-pages'
)
# run_unicode_rows LOCALE FOLDER PREFIX: every row, in FOLDER, with "@" as PREFIX.
run_unicode_rows() {
  local locale=$1 folder=$2 prefix=$3 row code expected output status arg
  local -a fields argv
  mkdir -p "$folder"
  cp "$here/samples/sample-24bit.bmp" "$folder/写真 一.bmp"
  cp "$here/samples/sample-8bit.bmp" "$folder/八 ビット.bmp"
  # Files named like the options' values, which are values all the same.
  for value in 90 9 lzw 0 40x40; do : >"$folder/$value"; done
  for row in "${unicode_rows[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    code=${fields[0]}
    expected=$(printf '%b' "${fields[1]//@/$prefix}")
    argv=()
    for arg in "${fields[@]:2}"; do argv+=("${arg//@/$prefix}"); done
    output=$(cd "$folder" && LC_ALL=$locale davora "${argv[@]}" 2>&1)
    status=$?
    if [ "$status" -eq "$code" ] && [[ "$output" == "$expected"* ]]; then
      pass
    else
      fail "$locale, ${prefix:-in the folder}: ${argv[*]}: exit $status, expected $code; printed '$output', expected '$expected...'"
    fi
  done
  for made in 日本.png 写真.jpg "照片 二.png" "Φωτογραφία τρία.tif" "Σελίδες 頁.gif" "頁 零.bmp" "縮図 四.jpg"; do
    if [ -s "$folder/$made" ]; then pass; else fail "$locale: $folder/$made not written"; fi
  done
  local stray left=()
  for stray in "$folder"/davora-pages-* "$folder/失敗 六.jpg" "$folder/文件 α.xyz"; do
    [ ! -e "$stray" ] || left+=("${stray##*/}")
  done
  if [ ${#left[@]} -eq 0 ]; then pass; else fail "$locale: left behind in $folder: ${left[*]}"; fi
}
run=0
for locale in C.UTF-8 ja_JP.UTF-8; do
  for place in inside outside; do
    run=$((run + 1))
    folder="$work/$run 画像 图片 Εικόνες"
    prefix=
    [ "$place" = inside ] || prefix="$folder/"
    run_unicode_rows "$locale" "$folder" "$prefix"
  done
done

# On a terminal (script(1) gives one): the host's own console output is UTF-16 through
# WriteConsoleW, which Wine shows in the locale's UTF-8 (UTF-8 bytes written to the
# console would show in its OEM code page); through tools/davora.sh the bar is drawn
# and the names still come back as typed.
exe=${DAVORA_EXE:-$here/build/win32/bin/davora.exe}
folder="$work/1 画像 图片 Εικόνες"
on_terminal() { (cd "$folder" && LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$@")" /dev/null </dev/null 2>&1); }
output=$(on_terminal wine "$exe" info "写真 一.bmp")
if grep -qaF "写真 一.bmp" <<<"$output"; then pass; else fail "on a console, info printed '$output'"; fi
output=$(on_terminal bash "$here/tools/davora.sh" convert "写真 一.bmp" "端末 八.png")
if grep -qaF "100%" <<<"$output" && grep -qaF "端末 八.png: 160 x 120, 24 bits" <<<"$output"; then
  pass
else
  fail "davora.sh on a terminal printed '$output'"
fi

# The host, the library and the plug-ins copied into a folder named in Japanese: the
# host finds the library beside itself and the library its plug-ins beside itself.
installed="$work/インストール 先"
mkdir -p "$installed"
cp "$(dirname "$exe")"/*.dll "$exe" "$installed/"
listing=$(LC_ALL=C.UTF-8 DAVORA_EXE="$installed/davora.exe" davora formats 2>&1)
if [ "$listing" = "$(davora formats 2>&1)" ]; then pass; else fail "a copy in '$installed' lists other formats: $listing"; fi
output=$(cd "$folder" && LC_ALL=C.UTF-8 DAVORA_EXE="$installed/davora.exe" davora convert 日本.png "複製 七.tif" 2>&1)
if [ "$output" = "複製 七.tif: 160 x 120, 24 bits" ]; then pass; else fail "a copy in '$installed': convert printed '$output'"; fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
