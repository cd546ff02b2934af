#!/usr/bin/env bash
# Starts the desktop program, or explains what to use when there is no display.
set -euo pipefail
build_dir=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the desktop program needs a graphical session."
  echo "Run it under Xvfb (xvfb-run -a $build_dir/pyratile) or use the command-line twin: $build_dir/pyratile-cli --help"
  exit 1
fi
exec "$build_dir/pyratile"
