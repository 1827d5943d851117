#!/usr/bin/env bash
# Runs a command on a private Xvfb display (24-bit colour, as the views need).
set -euo pipefail
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
: "${display:?no free X display number}"
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
unset WAYLAND_DISPLAY
export DISPLAY="$display"
# A private configuration folder so that the user's init.ini never changes a test.
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT
"$@"
