#!/usr/bin/env bash
# Fails when a core file (src/<subsystem>/*.h|*.cpp outside ui/) includes Qt.
# The core must build and run without Qt; the forms live in ui/ folders and
# the application object in src/app.
set -euo pipefail
src="${1:?usage: check_core_without_qt.sh <src folder>}"
found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q|qt)' "$src" \
          --include='*.h' --include='*.hpp' --include='*.cpp' --exclude-dir=ui --exclude-dir=app \
        || true)
if [ -n "$found" ]; then
  echo "Core files including Qt:"
  echo "$found"
  exit 1
fi
echo "No core file includes Qt."
