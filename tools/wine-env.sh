# Sourced by the build and test scripts: the project's private Wine prefix and the
# one way to start Wine's server so that its background processes never hold the
# test runner's pipes open.
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/davora32/wine}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine_prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the private prefix $WINEPREFIX"
  fi
  # A persistent server, then the prefix's services started with nothing attached
  # to our pipes; the tests' Wine processes then find them running.  Services already
  # running for this prefix are left alone: starting them again costs a quarter of a
  # second, more than a thumbnail.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine_runs 'system32\\services\.exe' || wine wineboot -i </dev/null >/dev/null 2>&1 || true
  wine_hold_desktop
}

# Whether a process whose command line matches the pattern runs for this prefix.
wine_runs() {
  local pid
  for pid in $(pgrep -f -- "$1" 2>/dev/null); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

# The desktop's first user, detached, when the win32 build has made it: see
# tests/support/desktop_keeper.cpp for why.  Idempotent; wine_release_desktop ends it.
wine_desktop_keeper="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/win32/test-bin/desktop_keeper.exe"
wine_hold_desktop() {
  if [ -f "$wine_desktop_keeper" ] && ! wine_runs "$wine_desktop_keeper"; then
    setsid wine "$wine_desktop_keeper" </dev/null >/dev/null 2>&1 &
  fi
}
wine_release_desktop() {
  if [ -f "$wine_desktop_keeper" ]; then
    wine "$wine_desktop_keeper" stop </dev/null >/dev/null 2>&1 || true
  fi
}
