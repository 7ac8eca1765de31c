#!/usr/bin/env bash
# The thumbnail benchmark: 4000 x 3000 and 12000 x 9000 photographs as JPEG, PNG and
# TIFF, each made into a 160 x 160 thumbnail by AllReadThumbnailHandleEx, by the classic
# AllReadDIBThumbnailHandle and (JPEG) by libjpeg-turbo's 1/8 decode alone, one process
# each (time of the call, peak memory of the process); then whole processes, `davora
# thumbnail` against `vipsthumbnail` where libvips' tools are installed; then the
# zone-plate distance (RMSE, 0..1) of each way's 100 x 100 thumbnail of an 800 x 800
# zone plate to ImageMagick's default resize.  It judges nothing.
#
#   tools/bench-thumbnails.sh            (the build of build/win32)
#   BENCH_LARGE=0 tools/bench-thumbnails.sh   (without the 12000 x 9000 files)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${DAVORA_BIN:-$here/build/win32/bin}
[ -f "$bin/thumbnail_ex_bench.exe" ] || { echo "build first: bash tools/main.sh" >&2; exit 2; }
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
wine_prepare_prefix
export DAVORA_WINE_READY=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=("4000x3000")
[ "${BENCH_LARGE:-1}" = 0 ] || sizes+=("12000x9000")
/usr/bin/python3 "$here/bench/make_thumbnail_sources.py" "$work" "${sizes[@]}"

run() { (cd "$bin" && wine ./thumbnail_ex_bench.exe "$@" 2>/dev/null) | tr -d '\r'; }
winpath() { winepath -w "$1" 2>/dev/null; }

echo "== one thumbnail of 160 x 160 a process (best of 3 calls; peak private memory)"
for size in "${sizes[@]}"; do
  for ext in jpg png tif; do
    file=$(winpath "$work/photo-$size.$ext")
    run ex "$file" 160 3
    run classic "$file" 160 3
    [ "$ext" != jpg ] || run libjpeg8 "$file" 160 3
  done
done

seconds() {  # best of 3 whole runs of "$@"
  local best=999 start end took
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    best=$(echo "if ($took < $best) $took else $best" | bc)
  done
  printf '%.3f' "$best"
}
echo "== whole processes, seconds (best of 3)"
# What Wine itself costs a process here: the host started and doing nothing.
echo "Wine's start: davora --help $(seconds wine "$bin/davora.exe" --help)"
for size in "${sizes[@]}"; do
  for ext in jpg png tif; do
    in=$work/photo-$size.$ext
    ours=$(seconds "$here/tools/davora.sh" thumbnail "$in" "$work/ours.bmp" --box 160x160)
    bare=$(seconds wine "$bin/davora.exe" thumbnail "$(winpath "$in")" "$(winpath "$work/ours.bmp")" --box 160x160)
    if command -v vipsthumbnail >/dev/null; then
      theirs=$(seconds vipsthumbnail "$in" -s 160 -o "$work/vips.png")
    else
      theirs="(vipsthumbnail not installed: apt-get install libvips-tools)"
    fi
    echo "photo-$size.$ext  davora thumbnail $ours (davora.exe under wine $bare)  vipsthumbnail $theirs"
  done
done

echo "== zone plate 800 x 800 to 100 x 100: RMSE against ImageMagick's -resize 100x100"
plate=$work/zoneplate.png
convert "$plate" -resize 100x100 "$work/reference.png"
run ex "$(winpath "$plate")" 100 1 "$(winpath "$work/ex.bmp")" >/dev/null
run classic "$(winpath "$plate")" 100 1 "$(winpath "$work/classic.bmp")" >/dev/null
convert "$plate" -filter box -resize 100x100 "$work/box.png"
compared=("ex.bmp" "classic.bmp" "box.png")
if command -v vipsthumbnail >/dev/null; then
  vipsthumbnail "$plate" -s 100 -o "$work/vips.png"
  compared+=("vips.png")
fi
/usr/bin/python3 - "$work" "${compared[@]}" <<'EOF'
import sys
from PIL import Image
work, names = sys.argv[1], sys.argv[2:]
reference = Image.open(f"{work}/reference.png").convert("L")
labels = {"ex.bmp": "AllReadThumbnailHandleEx", "classic.bmp": "AllReadDIBThumbnailHandle (nearest)",
          "box.png": "a pure box average (ImageMagick -filter box)", "vips.png": "vipsthumbnail"}
for name in names:
    ours = Image.open(f"{work}/{name}").convert("L")
    a, b = list(reference.getdata()), list(ours.getdata())
    rmse = (sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)) ** 0.5 / 255
    print(f"{rmse:.3f}  {labels[name]}")
EOF
