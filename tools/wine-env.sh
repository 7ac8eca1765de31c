# Sourced by the build and test scripts: the project's private Wine prefix and the
# one way to start Wine's server so that its background processes never hold the
# test runner's pipes open.
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/davora32/wine}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine_prepare_prefix() {
  wine_noted_still_run && return 0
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
  wine_note_running
}

# The first process whose command line matches the pattern and which runs for this
# prefix: its id.  A process may end while its environment is read.
wine_pid_of() {
  local pid
  for pid in $(pgrep -f -- "$1" 2>/dev/null); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && { echo "$pid"; return 0; }
  done
  return 1
}

# Whether a process whose command line matches the pattern runs for this prefix.
wine_runs() { wine_pid_of "$1" >/dev/null; }

# Searching /proc for this prefix's processes costs some 40 ms, more than a quick
# command under Wine.  Once they run, the prefix's services and the desktop keeper are
# noted in the prefix by process id and start time (a reused id has another), and a
# later wine_prepare_prefix that finds them alive does nothing more: while the services
# run, so does the persistent server they need.
wine_running_note() { echo "$WINEPREFIX/.davora-running"; }
wine_process_stamp() {  # pid: "pid start-time" (/proc/<pid>/stat's 22nd field)
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "$1 ${fields[19]}"
}
wine_note_running() {
  local services keeper stamps
  services=$(wine_pid_of 'system32\\services\.exe') || return 0
  stamps=$(wine_process_stamp "$services") || return 0
  if [ -f "$wine_desktop_keeper" ]; then
    keeper=$(wine_pid_of "$wine_desktop_keeper") || return 0  # just started: noted next time
    stamps+=" $(wine_process_stamp "$keeper")" || return 0
  fi
  { echo "$stamps" >"$(wine_running_note)"; } 2>/dev/null || true
}
wine_noted_still_run() {
  local noted pid start i
  { read -r -a noted <"$(wine_running_note)"; } 2>/dev/null || return 1
  [ ${#noted[@]} -eq 2 ] || [ ${#noted[@]} -eq 4 ] || return 1
  [ ${#noted[@]} -eq 4 ] || [ ! -f "$wine_desktop_keeper" ] || return 1  # a keeper built since
  for ((i = 0; i < ${#noted[@]}; i += 2)); do
    pid=${noted[i]} start=${noted[i + 1]}
    [ "$(wine_process_stamp "$pid")" = "$pid $start" ] || return 1
  done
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
