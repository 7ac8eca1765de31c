#!/usr/bin/env bash
# The save benchmark: a 4000 x 3000 photograph and a 1920 x 1080 screenshot-like picture
# saved as PNG, TIFF (none, LZW, deflate) and JPEG (quality 75), one process a save under
# Wine: through DAVORA32.dll, through the plug-in called directly, and by the codec library
# called directly with the same settings from the same DIB (bench/save_bench.cpp says what
# each way does; best of 3 saves, size, peak memory; TIFF also row by row, and every
# direct save also from rows already turned to red-green-blue), and, where installed,
# ImageMagick's `convert` as a whole process (seconds, size).  PNG through the library is
# shown with the level the plug-in chooses and with the old fixed level 6.  It judges
# nothing.
#
#   tools/bench-saves.sh [ALTERNATIONS]
#
# With ALTERNATIONS, then each format of the photograph once more, ALTERNATIONS processes
# of 3 saves for each way, the ways taking turns, and the best save of each way: the
# figure that moves least on a machine whose speed drifts over a run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${DAVORA_BIN:-$here/build/win32/bin}
[ -f "$bin/save_bench.exe" ] || { echo "build first: bash tools/main.sh" >&2; exit 2; }
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
wine_prepare_prefix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/bench/make_thumbnail_sources.py" "$work" 4000x3000 >/dev/null
/usr/bin/python3 - "$work/screen.png" <<'PY'
import sys
from PIL import Image, ImageDraw
picture = Image.new("RGB", (1920, 1080), (240, 240, 240))
draw = ImageDraw.Draw(picture)
for top in range(0, 1080, 40):
    draw.rectangle([0, top, 1920, top + 18], fill=(250, 250, 252))
for top in range(60, 1080, 22):
    draw.text((20, top), "The quick brown fox jumps over the lazy dog 0123456789 " * 3, fill=(30, 30, 30))
draw.rectangle([0, 0, 1920, 50], fill=(40, 90, 160))
picture.save(sys.argv[1])
PY
run() { (cd "$bin" && wine ./save_bench.exe "$@" 2>/dev/null) | tr -d '\r'; }
w() { winepath -w "$1" 2>/dev/null; }
alternations=${1:-0}
for source in photo-4000x3000 screen; do
  in=$(w "$work/$source.png")
  [ "$source" = screen ] && level=6 || level=3
  echo "== $source"
  run library "$in" "$(w "$work/out.png")" auto 3
  run library "$in" "$(w "$work/out.png")" 6 3
  run direct "$in" "$(w "$work/out.png")" "$level" 3
  run direct-rgb "$in" "$(w "$work/out.png")" "$level" 3
  for compression in none lzw deflate; do
    for way in library plugin direct direct-rgb direct-rows; do
      run "$way" "$in" "$(w "$work/out.tif")" "$compression" 3
    done
  done
  # Into a new file: no save pays for removing the one it replaces (36 MB for the photograph).
  for way in library direct; do run "$way" "$in" "$(w "$work/out.tif")" none 3 new; done
  for way in library plugin direct direct-rgb; do run "$way" "$in" "$(w "$work/out.jpg")" none 3; done
  if command -v convert >/dev/null; then
    for target in out.png "-compress lzw out.tif" "-quality 75 out.jpg"; do
      start=$(date +%s.%N)
      # shellcheck disable=SC2086
      convert "$work/$source.png" ${target% *} "$work/im-${target##* }" 2>/dev/null || convert "$work/$source.png" "$work/im-${target##* }"
      end=$(date +%s.%N)
      printf 'ImageMagick %-22s %6.2f s %11d bytes\n' "$target" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/im-${target##* }")"
    done
  fi
done

# The best of many processes, the ways in turn (the photograph's TIFF and JPEG saves).
if [ "$alternations" -gt 0 ]; then
  in=$(w "$work/photo-4000x3000.png")
  echo "== photo-4000x3000, best of $alternations processes of 3 saves, the ways in turn"
  for format in "tif none" "tif lzw" "tif deflate" "jpg none"; do
    extension=${format% *} setting=${format#* }
    declare -A best=()
    for _ in $(seq "$alternations"); do
      for way in library plugin direct direct-rgb; do
        ms=$(run "$way" "$in" "$(w "$work/out.$extension")" "$setting" 3 | awk '{print $3}')
        best[$way]=$(awk -v a="$ms" -v b="${best[$way]:-1e9}" 'BEGIN {print (a < b) ? a : b}')
      done
    done
    printf '%-4s %-8s library %8.1f ms  plugin %8.1f ms  direct %8.1f ms  direct-rgb %8.1f ms  library/direct %.3f\n' \
      "$extension" "$setting" "${best[library]}" "${best[plugin]}" "${best[direct]}" "${best[direct-rgb]}" \
      "$(awk -v a="${best[library]}" -v b="${best[direct]}" 'BEGIN {print a / b}')"
    unset best
  done
fi
