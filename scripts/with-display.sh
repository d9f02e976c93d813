#!/usr/bin/env bash
# Runs a command with a display: the caller's own when there is one, else a private Xvfb server.
# On a virtual display nobody can answer a dialog, so VORTELAN_NONINTERACTIVE=1 is set for it.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$@"
fi
export VORTELAN_NONINTERACTIVE=1
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  # A process group of its own: Ctrl+C in the terminal signals the terminal's group, and must reach
  # the program (which then ends its run in order) without taking its display away under it.
  # -noreset: a server that resets whenever its last client leaves would refuse a program that
  # connects again at that moment.
  setsid Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ]; then
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    # The program takes these signals itself and ends its run; the display goes once it has ended
    # (a trapped signal waits for the program), so its exit code is the one passed on.
    trap ':' INT TERM HUP
    status=0
    DISPLAY=":$n" "$@" || status=$?
    exit "$status"
  fi
  kill "$xvfb_pid" 2>/dev/null || true
done
echo "with-display: could not start a virtual display (Xvfb)" >&2
exit 1
