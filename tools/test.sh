#!/bin/bash
# Installs what is missing, builds everything and runs the whole test suite, then again
# under AddressSanitizer with UndefinedBehaviorSanitizer and the threaded tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
for preset in default asan tsan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DVYK_WERROR=ON
  cmake --build --preset "$preset"
  echo "=== $preset tests ==="
  # As many test jobs as the machine has cores (a preset can only fix a number).
  ctest --preset "$preset" -j "$(nproc)"
done
