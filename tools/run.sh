#!/bin/bash
# Installs what is missing, builds and starts vyk with the given arguments. The build runs in
# the checkout; vyk runs in the directory the command was started from, so relative paths in
# the arguments (--conf vyk.ini) refer to that directory, not to the checkout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  bash tools/deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target vyk
)
exec "$root/build/vyk" "$@"
