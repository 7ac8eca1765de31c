#!/usr/bin/env bash
# Builds the benchmarks natively, optimised and without sanitizers, in build/bench,
# and runs them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDAVORA_SANITIZE=OFF -DDAVORA_TESTS=OFF \
  -DDAVORA_DEPS_PREFIX="$here/build/codec-libs/x86_64-linux-gnu" >/dev/null
cmake --build build/bench --target thumbnail_bench -j 4
build/bench/bench/thumbnail_bench
