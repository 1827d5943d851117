#!/usr/bin/env bash
# Runs a command on a private Xvfb display (24-bit colour, as the views need).
# Xvfb picks a free display number itself (-displayfd), so several runs can
# start side by side without taking the same display.
set -euo pipefail
fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 number <"$fifo_dir/display" || true
rm -rf "$fifo_dir"
: "${number:?Xvfb did not start}"
unset WAYLAND_DISPLAY
export DISPLAY=":$number"
# A private configuration folder so that the user's init.ini never changes a test.
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT
"$@"
