#!/usr/bin/env bash
# Sets up what is missing, builds both builds and runs every test of both, saying how
# long each stage took.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

stages=()
# Runs one stage and keeps its time for the summary at the end.
stage() {  # name command...
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  stages+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}
summary() {
  echo "== stage times"
  printf '%s\n' "${stages[@]}"
}
trap summary EXIT

stage "set up (packages, codec libraries, Wine)" bash tools/bootstrap.sh
. tools/wine-env.sh
jobs=$(nproc)

build() {  # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}
for preset in native win32; do stage "build $preset" build "$preset"; done

stage "fuzz the codecs" bash tools/fuzz.sh

wine_prepare_prefix
trap 'wine_release_desktop; summary' EXIT
for preset in native win32; do stage "test $preset" ctest --preset "$preset" -j "$jobs"; done
