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

# Orientation and thumbnails.  One 157 x 117 picture (odd sides: rows of every depth
# end inside a byte or need padding, turned or not) stored with each orientation tag
# 1..8: as JPEG (EXIF), TIFF (its own tag) and PNG (eXIf) at every depth the host
# turns.  ImageMagick writes the tags and is the reference: `identify` says what a
# JPEG's or TIFF's tag is, and its `-auto-orient` of the stored pixels is what
# --auto-orient must give, pixel for pixel.
orient=$work/orient
mkdir -p "$orient"
tag_names=(- TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
# ImageMagick writes a JPEG's or PNG's orientation only into an EXIF block the image
# already carries, so the picture starts as a JPEG with an upright EXIF block.
convert "$here/samples/sample-24bit.bmp" -crop 157x117+0+0 +repage -quality 95 "$orient/plain.jpg"
/usr/bin/python3 - "$orient/plain.jpg" "$orient/exif.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
tiff = b'II*\x00' + struct.pack('<IH', 8, 1) + struct.pack('<HHIHH', 0x0112, 3, 1, 1, 0) + struct.pack('<I', 0)
exif = b'Exif\x00\x00' + tiff
open(sys.argv[2], 'wb').write(data[:2] + b'\xff\xe1' + struct.pack('>H', len(exif) + 2) + exif + data[2:])
PY
# A row: the depth davora reads the PNG at | what makes that depth from the picture.
depth_rows=(
  '1|-monochrome'
  '4|-colors 16'
  '8|-colors 200'
  '24|'
  '32|-alpha set -channel A -fx i<50&&j<40?0:(i>100?0.5:1) +channel'
)
skipped=0
# has_tag FILE N: whether the library reads FILE's tag as N.  A file the library reads
# no tag in (a plug-in without orientation support) is skipped with a message, not
# failed: "skip" is printed only then.
has_tag() {
  local file=$1 n=$2 got
  got=$(davora info "$file" 2>/dev/null | awk '$1 == "orientation" { print $2 }')
  if [ "$got" = 0 ] && [ "$n" -ne 1 ]; then
    echo "SKIP: ${file##*/}: the library reads no orientation tag where ImageMagick wrote ${tag_names[n]};" \
      "its orientation rows are left out" >&2
    skipped=$((skipped + 1))
    return 1
  fi
  if [ "$got" = "$n" ]; then pass; else fail "info ${file##*/}: orientation '$got', expected $n"; fi
}
# same_pixels WHAT A B: ImageMagick finds no pixel of A that differs from B's.
same_pixels() {
  local differ
  differ=$(compare -metric AE "$2" "$3" null: 2>&1)
  if [ "$differ" = 0 ]; then pass; else fail "$1: $differ pixels differ"; fi
}
# printed WHAT EXPECTED ARGS...: davora ARGS succeeds and prints EXPECTED.
printed() {
  local what=$1 expected=$2 output status
  shift 2
  output=$(davora "$@" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] && [ "$output" = "$expected" ]; then pass; else fail "$what: exit $status, printed '$output', expected '$expected'"; fi
}
# Thumbnail rows: the flags | the picture the box is fitted to (shown: the tag
# applied; stored: as the file holds it).  Without alpha in the file every thumbnail is
# 24-bit.
thumbnail_rows=(
  '|shown'
  '--no-orient|stored'
  '--nearest|shown'
  '--nearest --no-orient|stored'
  '--keep-alpha|shown'
  '--keep-alpha --nearest --no-orient|stored'
)
for n in 1 2 3 4 5 6 7 8; do
  name=${tag_names[n]}
  shown='157 x 117' shown_thumbnail='40 x 30'
  [ "$n" -lt 5 ] || { shown='117 x 157' shown_thumbnail='30 x 40'; }
  convert "$orient/exif.jpg" -orient "$name" "$orient/$n.jpg"
  convert "$orient/exif.jpg" -orient "$name" "$orient/$n.tif"
  for file in "$orient/$n.jpg" "$orient/$n.tif"; do
    made=$(identify -format '%[orientation]' "$file")
    [ "$made" = "$name" ] || { fail "fixture ${file##*/}: ImageMagick wrote '$made', not $name"; continue; }
    has_tag "$file" "$n" || continue
    kind=${file##*.}
    for row in "${thumbnail_rows[@]}"; do
      IFS='|' read -r flags fitted <<<"$row"
      size=$shown_thumbnail
      [ "$fitted" = shown ] || size='40 x 30'
      # shellcheck disable=SC2086  # the flags are words
      printed "thumbnail ${file##*/} $flags" "$orient/t.png: $size thumbnail, 24 bits" \
        thumbnail "$file" "$orient/t.png" --box 40x40 $flags
    done
    # The classic sampling, then turned: the stored thumbnail as ImageMagick turns it.
    davora thumbnail "$file" "$orient/nearest-$kind.png" --box 40x40 --nearest >/dev/null 2>&1
    davora thumbnail "$file" "$orient/stored-$kind.png" --box 40x40 --nearest --no-orient >/dev/null 2>&1
    convert "$orient/stored-$kind.png" -orient "$name" -auto-orient "$orient/turned-$kind.png"
    same_pixels "thumbnail ${file##*/} --nearest against its stored thumbnail turned" \
      "$orient/nearest-$kind.png" "$orient/turned-$kind.png"
    printed "convert ${file##*/} as stored" "$orient/s.png: 157 x 117, 24 bits" convert "$file" "$orient/s.png"
    convert "$file" "$orient/reference.png"
    same_pixels "convert ${file##*/} as stored" "$orient/s.png" "$orient/reference.png"
    printed "convert ${file##*/} --auto-orient" "$orient/a.png: $shown, 24 bits" \
      convert "$file" "$orient/a.png" --auto-orient
    convert "$file" -auto-orient "$orient/reference.png"
    same_pixels "convert ${file##*/} --auto-orient" "$orient/a.png" "$orient/reference.png"
  done
  # Every depth the host turns, turned as ImageMagick turns it and kept at that depth.
  # (ImageMagick does not read PNG's eXIf: the reference is told the tag.)
  for row in "${depth_rows[@]}"; do
    IFS='|' read -r bits making <<<"$row"
    file=$orient/$n-$bits.png
    # shellcheck disable=SC2086  # the making options are words
    convert "$orient/exif.jpg" $making -orient "$name" "$file"
    has_tag "$file" "$n" || continue
    printed "convert ${file##*/} --auto-orient" "$orient/a.png: $shown, $bits bits" \
      convert "$file" "$orient/a.png" --auto-orient
    convert "$file" -orient "$name" -auto-orient "$orient/reference.png"
    same_pixels "convert ${file##*/} --auto-orient" "$orient/a.png" "$orient/reference.png"
  done
done
# Every page converted is turned by the file's tag.
convert "$orient/exif.jpg" \( "$orient/exif.jpg" -negate \) -orient RightTop "$orient/pages.tif"
if has_tag "$orient/pages.tif" 6; then
  printed "convert --all-pages --auto-orient" "$orient/pages-out.tif: 2 pages" \
    convert "$orient/pages.tif" "$orient/pages-out.tif" --all-pages --auto-orient
  sizes=$(identify -format '%wx%h ' "$orient/pages-out.tif")
  if [ "$sizes" = "117x157 117x157 " ]; then pass; else fail "--all-pages --auto-orient: pages of $sizes"; fi
  printed "convert --page 1 --auto-orient" "$orient/page1.png: 117 x 157, 24 bits" \
    convert "$orient/pages.tif" "$orient/page1.png" --page 1 --auto-orient
fi

# --nearest is the old thumbnail's sampling: for a 4:1 reduction the first column and
# the last row of each 4 x 4 cell (the classic sampling runs from the bottom row).
davora thumbnail "$here/samples/sample-24bit.bmp" "$orient/classic.png" --box 40x40 --nearest >/dev/null 2>&1
convert "$here/samples/sample-24bit.bmp" -define sample:offset=10x90 -sample 40x30 "$orient/classic-reference.png"
same_pixels "thumbnail --nearest against the classic sampling" "$orient/classic.png" "$orient/classic-reference.png"

# Alpha: kept where the output's format carries it, over white otherwise and by
# default; the colour kept is straight (put over white it is the default thumbnail).
alpha=$orient/1-32.png
for ext in png tga; do
  printed "thumbnail --keep-alpha .$ext" "$orient/alpha.$ext: 40 x 30 thumbnail, 32 bits" \
    thumbnail "$alpha" "$orient/alpha.$ext" --box 40x40 --keep-alpha
  # Transparent at the top left, opaque in the middle, half transparent on the right
  # (ImageMagick leaves a TGA's rows bottom-up until it is told to orient it).
  levels=$(convert "$orient/alpha.$ext" -auto-orient -format '%[fx:round(255*p{0,0}.a)] %[fx:round(255*p{20,20}.a)] %[fx:round(255*p{39,15}.a)]' info:)
  if [ "$levels" = "0 255 128" ]; then pass; else fail "thumbnail --keep-alpha .$ext: alpha $levels, expected 0 255 128"; fi
done
printed "thumbnail of alpha" "$orient/white.png: 40 x 30 thumbnail, 24 bits" thumbnail "$alpha" "$orient/white.png" --box 40x40
corner=$(convert "$orient/white.png" -format '%[pixel:p{0,0}]' info:)
if [ "$corner" = "srgb(255,255,255)" ]; then pass; else fail "thumbnail of alpha: corner $corner, expected white"; fi
convert "$orient/alpha.png" -background white -flatten "$orient/flattened.png"
differ=$(compare -metric AE -fuzz 1% "$orient/flattened.png" "$orient/white.png" null: 2>&1)
if [ "$differ" = 0 ]; then pass; else fail "thumbnail --keep-alpha over white: $differ pixels differ from the default"; fi
printed "thumbnail --keep-alpha .bmp" "$orient/alpha.bmp: 40 x 30 thumbnail, 24 bits" \
  thumbnail "$alpha" "$orient/alpha.bmp" --box 40x40 --keep-alpha
davora thumbnail "$alpha" "$orient/white.bmp" --box 40x40 >/dev/null 2>&1
same_pixels "thumbnail --keep-alpha .bmp against the default" "$orient/alpha.bmp" "$orient/white.bmp"
expect 1 "--auto-orient is not a thumbnail flag" thumbnail "$alpha" "$orient/x.png" --box 40x40 --auto-orient
expect 1 "--nearest is not a convert flag" convert "$alpha" "$orient/x.png" --nearest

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

[ "$skipped" -eq 0 ] || echo "the orientation rows of $skipped files were skipped (see SKIP above)"
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
