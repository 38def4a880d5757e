#!/bin/bash
# Installs what is missing, builds and starts vyk with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vyk
exec ./build/vyk "$@"
