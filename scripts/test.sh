#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh          the normal build (build/), and the Windows build
#                            (build-windows/) tested under Wine where the
#                            MinGW-w64 cross compiler is installed
#   scripts/test.sh --asan   under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
# With ZOLK_REQUIRE_WINDOWS=1 (CI) a missing cross compiler or Wine is an
# error instead of a skipped step. ZOLK_DEPS_CHECKED=1 says that the caller
# has run scripts/deps.sh already (CI runs it once for every stage).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh

preset=default
if [ "${1:-}" = "--asan" ]; then
  preset=asan
fi

if [ "${ZOLK_DEPS_CHECKED:-0}" != 1 ]; then
  stage "packages" bash scripts/deps.sh
fi

configure_and_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

stage "build ($preset)" configure_and_build "$preset"
if [ "$preset" = default ]; then
  if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    stage "build (windows)" configure_and_build windows
  elif [ "${ZOLK_REQUIRE_WINDOWS:-0}" = 1 ]; then
    echo "No MinGW-w64 cross compiler (g++-mingw-w64-x86-64): the Windows build cannot be tested." >&2
    exit 1
  else
    echo "Windows build skipped: no MinGW-w64 cross compiler (bash scripts/deps.sh --ci installs it)."
  fi
  # The suite's wineserver persists until its last step stops it; when the
  # suite is interrupted before that step, it is stopped here.
  stop_wine() {
    WINEPREFIX=$PWD/build/wine-prefix ZOLK_REQUIRE_WINDOWS=0 \
      bash tests/windows/wine_tests.sh stop >/dev/null 2>&1 || true
  }
  trap stop_wine EXIT
  trap "exit 130" INT
  trap "exit 143" TERM
fi
stage "tests ($preset)" ctest --preset "$preset"
