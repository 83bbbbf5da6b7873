#!/usr/bin/env bash
# Runs a command on a private Xvfb server (1280x800, 24-bit), without a reachable session
# bus, and removes the server afterwards, also when the command fails. Exit code 77 means Xvfb is not installed.
# Usage: run_with_xvfb.sh COMMAND [ARGS...]
set -uo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP: Xvfb is not installed (scripts/install_deps.sh installs it)" >&2
  exit 77
fi

workdir=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd lets the server pick a free display and tell us its number once it is ready,
# so several of these can run side by side. A server that reported its display but takes
# no client (seen once in many runs on a busy machine) is replaced by a new one.
start_xvfb() {
  : >"$workdir/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$workdir/display" 2>>"$workdir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [[ -s "$workdir/display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$workdir/xvfb.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [[ ! -s "$workdir/display" ]]; then
    echo "Xvfb did not report a display within 10 s" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$workdir/display")"
  for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

for attempt in 1 2 3; do
  start_xvfb && break
  echo "Xvfb on $DISPLAY takes no client (attempt $attempt); starting another" >&2
  stop_xvfb
  ((attempt < 3)) || { cat "$workdir/xvfb.log" >&2; exit 1; }
done

export NO_AT_BRIDGE=1          # no accessibility bus under a bare X server
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY
# No desktop services from the machine's own session: a test that wants a tray watcher or
# a notification server starts a private bus (dbus-run-session) with its own inside.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$workdir/no-bus"
"$@"
status=$?
# A failing command on a server that went away: say so, with the server's own words.
if ((status != 0 && status != 77)) && ! kill -0 "$xvfb_pid" 2>/dev/null; then
  echo "Xvfb on $DISPLAY is no longer running; its log:" >&2
  cat "$workdir/xvfb.log" >&2
fi
exit "$status"
