#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh          the normal build (build/), and the Windows build
#                            (build-windows/) tested under Wine where the
#                            MinGW-w64 cross compiler is installed
#   scripts/test.sh --asan   under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
# With ZOLK_REQUIRE_WINDOWS=1 (CI) a missing cross compiler or Wine is an
# error instead of a skipped step.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
if [ "${1:-}" = "--asan" ]; then
  preset=asan
fi

bash scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [ "$preset" = default ]; then
  if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows
  elif [ "${ZOLK_REQUIRE_WINDOWS:-0}" = 1 ]; then
    echo "No MinGW-w64 cross compiler (g++-mingw-w64-x86-64): the Windows build cannot be tested." >&2
    exit 1
  else
    echo "Windows build skipped: no MinGW-w64 cross compiler (bash scripts/deps.sh --ci installs it)."
  fi
fi
ctest --preset "$preset"
