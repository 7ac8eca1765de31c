#!/usr/bin/env bash
# The main job, from a clean machine: sets up what is missing, builds the Windows
# products, then converts the bundled samples to every format the installed plug-ins
# can save and makes a thumbnail, all through DAVORA32.dll, and says where the files are.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

# The plug-ins' codec libraries only (the tests' and fuzzers' are tools/test.sh's).
bash tools/bootstrap.sh i686-w64-mingw32
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"

# The prefix prepared once for the many calls below.
. tools/wine-env.sh
wine_prepare_prefix
export DAVORA_WINE_READY=1
davora() { bash tools/davora.sh "$@"; }
out=$here/build/main-job
rm -rf "$out"
mkdir -p "$out"

echo
echo "== the installed formats"
davora formats

echo
echo "== converting samples/sample-24bit.bmp (or the 8-bit sample where a format takes no 24 bits)"
davora formats | awk 'NR > 1 && $3 == "yes" { print $1, $4 }' | while read -r extension depths; do
  sample=samples/sample-24bit.bmp
  case ",$depths," in
    *,24,*) ;;
    *,8,*) sample=samples/sample-8bit.bmp ;;
    *) echo "   .$extension saves no depth the samples have: skipped"; continue ;;
  esac
  target=$out/sample.$(tr 'A-Z' 'a-z' <<<"$extension")
  davora convert "$sample" "$target" </dev/null
done

echo
echo "== a thumbnail that fits 64x64"
davora thumbnail samples/sample-24bit.bmp "$out/thumbnail.bmp" --box 64x64 </dev/null
davora info "$out/thumbnail.bmp" </dev/null

echo
echo "The converted files are in $out:"
ls -l "$out"
