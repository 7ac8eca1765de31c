#!/usr/bin/env bash
# The page benchmark: converts a GIF animation and a multi-page TIFF of 300 and of
# 3,000 small pages (bench/make_paged_files.py) page by page through the console host
# under Wine (davora convert IN OUT --all-pages: each page counted, read and appended),
# and prints the seconds of each and the ratio 3000/300.  When the cost of a page does
# not grow with the pages before it, the ratio is about 10.  It judges nothing.
#
#   tools/bench-pages.sh                 (the console host of build/win32)
#   DAVORA_EXE=build/other/bin/davora.exe tools/bench-pages.sh   (another build's host)
#   BENCH_SIZE=64 tools/bench-pages.sh   (pages of 64 x 64 instead of 32 x 32)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
wine_prepare_prefix
export DAVORA_WINE_READY=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=${BENCH_SIZE:-32}
counts=(300 3000)
for count in "${counts[@]}"; do
  /usr/bin/python3 "$here/bench/make_paged_files.py" "$work" "$count" "$size"
done

seconds() {
  local start end
  start=$(date +%s.%N)
  "$here/tools/davora.sh" convert "$1" "$2" --all-pages >/dev/null
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

printf '%-6s %10s %10s %8s\n' format "${counts[0]} pages" "${counts[1]} pages" ratio
for format in gif tif; do
  small=$(seconds "$work/pages-${counts[0]}.$format" "$work/out-${counts[0]}.$format")
  large=$(seconds "$work/pages-${counts[1]}.$format" "$work/out-${counts[1]}.$format")
  printf '%-6s %9ss %9ss %8s\n' "$format" "$small" "$large" "$(echo "$small $large" | awk '{ printf "%.1f", $2 / $1 }')"
done
