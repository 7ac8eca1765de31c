#!/usr/bin/env bash
# Sets up what is missing, builds both builds and runs every test of both.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash tools/bootstrap.sh
. tools/wine-env.sh
jobs=$(nproc)

for preset in native win32; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== fuzz the codecs"
bash tools/fuzz.sh

wine_prepare_prefix
trap wine_release_desktop EXIT
for preset in native win32; do
  echo "== test $preset"
  ctest --preset "$preset" -j "$jobs"
done

