#!/usr/bin/env bash
# Runs a command on the X screen of DISPLAY, or on a virtual 1024x768 screen
# of its own when there is none (the Windows GUI tests under wine need one).
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
