#!/usr/bin/env bash
# Runs one command with DISPLAY set to an X server of its own: starts Xvfb on a free
# display number (Xvfb picks it and reports it through -displayfd, so parallel runs
# never race for a number), runs the command, stops the server and exits with the
# command's status.  Used by ctest for the Windows user-interface tests and by the
# screenshot script.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi

if ! command -v Xvfb >/dev/null; then
  echo "with-xvfb: Xvfb is not installed (run tools/bootstrap.sh)" >&2
  exit 1
fi

ready=$(mktemp)
xvfb_pid=
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$ready"
}
trap stop_xvfb EXIT

# 24-bit colour, so that the tests can read back exact RGB values.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!

for _ in $(seq 1 100); do
  if [ -s "$ready" ]; then break; fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-xvfb: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$ready" ]; then
  echo "with-xvfb: Xvfb reported no display within 5 s" >&2
  exit 1
fi

display=$(head -n 1 "$ready")
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
