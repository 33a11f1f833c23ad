#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh          the normal build (build/)
#   scripts/test.sh --asan   under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
if [ "${1:-}" = "--asan" ]; then
  preset=asan
fi

bash scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
