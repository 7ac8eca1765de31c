# Sourced by the end-to-end scripts: davora.exe under the project's Wine prefix, a
# scratch folder removed at exit, and the failure count.
# shellcheck shell=bash
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tools/wine-env.sh
. "$here/tools/wine-env.sh"
wine_prepare_prefix
export DAVORA_WINE_READY=1
davora() { bash "$here/tools/davora.sh" "$@" </dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
