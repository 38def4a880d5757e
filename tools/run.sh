#!/bin/bash
# Installs what is missing, builds vyk and glavmorticen and starts vyk with the given arguments.
# The build runs in the checkout; vyk runs in the directory the command was started from, so
# relative paths in the arguments (--conf vyk.ini) refer to that directory, not to the checkout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  bash tools/deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target vyk glavmorticen
)
# Qt wants a private runtime folder and warns when none is set (as root, or outside a desktop
# session); give it the one it would fall back to.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -un)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
  chmod 0700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
fi
exec "$root/build/vyk" "$@"
