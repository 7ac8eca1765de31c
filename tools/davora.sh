#!/usr/bin/env bash
# davora on Linux: runs the Windows console host under Wine, in the project's private
# prefix (prepared on first use), with Unix paths among the arguments handed over as
# the Windows paths Wine maps them to.
#
#   tools/davora.sh formats
#   tools/davora.sh convert photo.png photo.tif --compression lzw
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=${DAVORA_EXE:-$here/build/win32/bin/davora.exe}
if [ ! -f "$exe" ]; then
  echo "davora: $exe is not built yet; run: bash tools/main.sh" >&2
  exit 2
fi
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
# A caller that runs many commands prepares the prefix once and says so.
[ -n "${DAVORA_WINE_READY:-}" ] || wine_prepare_prefix

# Wine shows the Unix file system as drive Z:, so a Unix path is Z: followed by the
# absolute path with backslashes.
windows_path() {
  local path=$1
  [[ "$path" == /* ]] || path=$PWD/$path
  path=Z:$path
  printf '%s' "${path//\//\\}"
}

args=()
for arg in "$@"; do
  # A path: anything with a slash, or a name that exists here.  Options stay as given.
  if [[ "$arg" != -* && ( "$arg" == */* || -e "$arg" ) ]]; then
    arg=$(windows_path "$arg")
  fi
  args+=("$arg")
done
exec wine "$exe" "${args[@]}"
