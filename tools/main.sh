#!/usr/bin/env bash
# Sets up what is missing, builds the Windows products and runs the main job.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash tools/bootstrap.sh
. tools/wine-env.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"
wine_prepare_prefix
wine build/win32/bin/davora-version.exe
