#!/usr/bin/env bash
# Builds KORVEL and starts it. Without a display it runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target korvel
BUILD_DIR="${BUILD_DIR:-build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD_DIR/src/korvel"
fi
exec "$BUILD_DIR/src/korvel"
