#!/usr/bin/env bash
# Takes the screenshots of the waiting bar and the dialogs in docs/, in en-US and in
# Japanese, from the real windows of a built DAVORA32.dll under Wine and Xvfb.
#   bash tools/screenshots.sh [BUILD_DIR]     (default build/win32, already built)
# The Windows tests' program shows each window (its disabled Screenshots test) and
# copies it from the screen; ImageMagick turns the copies into PNG.  A Wine prefix of
# its own maps the Japanese dialog font to the IPA fonts, so that the shared prefix
# of the tests stays as it is.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build/win32}" && pwd)
tests="$build/tests/ui/davora_ui_tests.exe"
if [ ! -f "$tests" ]; then
  echo "screenshots: $tests is missing; build the win32 preset first" >&2
  exit 1
fi

# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
export WINEPREFIX="$build/screenshots-wine"
shots=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true  # the server of this script's own prefix
  rm -rf "$shots"
}
trap cleanup EXIT

wine_prepare_prefix
for face in 'ＭＳ Ｐゴシック' 'MS UI Gothic'; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d IPAPGothic /f </dev/null >/dev/null 2>&1
done

for language in en-US ja-JP; do
  DAVORA_SCREENSHOTS=$(winepath -w "$shots") DAVORA_SCREENSHOT_LANGUAGE=$language \
    "$here/tools/with-xvfb.sh" wine "$tests" --gtest_also_run_disabled_tests \
    --gtest_filter='Screenshots.*' >"$shots/$language.log" 2>&1 || {
      cat "$shots/$language.log" >&2
      exit 1
    }
done

mkdir -p "$here/docs"
for picture in "$shots"/*.bmp; do
  name=$(basename "${picture%.bmp}")
  convert "$picture" -strip -define png:exclude-chunks=date,time "$here/docs/$name.png"
  echo "screenshots: docs/$name.png"
done
