#!/usr/bin/env bash
# Fuzzes every codec of the project's own plug-ins: builds their libFuzzer targets
# natively with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz),
# seeds each with the small valid files tests/plugins/make_fixtures.py writes, and runs
# each for FUZZ_SECONDS seconds (20 by default).  A crash, a sanitizer report or a
# round-trip mismatch fails the script; the input that caused it is left in
# build/fuzz/crashes/ (add it to the fixtures when fixing the codec).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
build=$here/build/fuzz
formats=(bmp pcx tga tif gif png jpg)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDAVORA_TESTS=OFF \
  -DDAVORA_SANITIZE=ON -DDAVORA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${formats[@]/#/fuzz_}"

rm -rf "$build/seeds" "$build/corpus"
/usr/bin/python3 "$here/tests/plugins/make_fixtures.py" "$build/seeds" >/dev/null
/usr/bin/python3 "$here/tests/plugins/make_png_jpg_fixtures.py" "$build/seeds" >/dev/null
/usr/bin/python3 "$here/tests/plugins/make_tif_gif_fixtures.py" "$build/seeds" >/dev/null
mkdir -p "$build/crashes"
for format in "${formats[@]}"; do
  corpus=$build/corpus/$format
  mkdir -p "$corpus"
  cp "$build/seeds/"*."$format" "$corpus/"
  echo "== fuzz $format for ${seconds}s"
  log=$build/fuzz_$format.log
  if ! "$build/plugins/fuzz/fuzz_$format" -max_total_time="$seconds" -artifact_prefix="$build/crashes/$format-" \
      "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: fuzz_$format failed; the input is in $build/crashes/, the log in $log" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
done
echo "fuzz: ${#formats[@]} targets ran ${seconds}s each without a failure"
