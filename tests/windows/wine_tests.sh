#!/usr/bin/env bash
# The Windows build (preset "windows", in build-windows/) tested under Wine,
# as CTest steps of the Linux build:
#   wine_tests.sh start   create the Wine prefix ($WINEPREFIX) if it is
#                         missing, then start one wineserver for the suite,
#                         persistent until "stop"
#   wine_tests.sh e2e ZOLK_TESTS
#                         the end-to-end tests of the Linux test binary,
#                         run against zolk.exe
#   wine_tests.sh model   the differential check against the reference model
#   wine_tests.sh unit    the unit tests, cross-built, run under Wine
#   wine_tests.sh stop    stop the wineserver
# A step whose tools are missing (no Wine, no Windows build, or a Windows
# build older than the sources) prints why and ends with code 77, which CTest
# reports as skipped; with ZOLK_REQUIRE_WINDOWS=1 (CI) it fails instead.
# Environment: ZOLK_WINDOWS_BUILD (the Windows build directory), WINEPREFIX.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${ZOLK_WINDOWS_BUILD:-$source_dir/build-windows}
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
# Wine's own messages off, but for its errors on mapping memory, which say
# that a program could not be started (run_under_wine.py tries it again).
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all,err+virtual}

skip() {
  if [ "${ZOLK_REQUIRE_WINDOWS:-0}" = 1 ]; then
    echo "FAILED: $*"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

wine=${WINE:-$(command -v wine64 || true)}
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || skip "Wine is not installed (wine64; bash scripts/deps.sh --ci installs it)"
export WINE=$wine
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || skip "Wine's wineserver is not installed"

command=${1:?usage: wine_tests.sh start|e2e ZOLK_TESTS|model|unit|stop}
if [ "$command" != stop ]; then
  [ -f "$build/zolk.exe" ] ||
    skip "no Windows build in $build (needs g++-mingw-w64-x86-64; cmake --preset windows && cmake --build --preset windows)"
  # Whether the last build came after the last change of a source.
  newest_exe=$(ls -t "$build"/*.exe | head -n 1)
  newer=$(find "$source_dir/src" "$source_dir/tests" "$source_dir/tools" -newer "$newest_exe" \
            \( -name '*.cc' -o -name '*.h' \) -print -quit)
  [ -z "$newer" ] ||
    skip "the Windows build in $build is older than $newer (cmake --build --preset windows)"
fi

# Runs zolk.exe as the tests run zolk: standard output with LF line ends.
wrapper=$build/zolk-under-wine
write_wrapper() {
  local tmp
  tmp=$(mktemp "$wrapper.XXXXXX")
  cat >"$tmp" <<WRAPPER
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINE='$wine'
exec python3 '$here/run_under_wine.py' '$build/zolk.exe' "\$@"
WRAPPER
  chmod +x "$tmp"
  mv "$tmp" "$wrapper"
}

case "$command" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "Creating the Wine prefix $WINEPREFIX"
      rm -rf "$WINEPREFIX"
      "$wine" wineboot -i >/dev/null 2>&1
    fi
    # One server for the whole suite, persistent until "stop" (or the trap
    # of scripts/test.sh when the suite is interrupted) ends it: a server
    # that ends when idle would be started again by the next program, and
    # that one would inherit the program's descriptors. It holds none of
    # ours: a server holding CTest's pipe would keep the step from ending.
    # A server left running for the prefix (by wineboot, or by a run that was
    # killed) may end by itself at any moment: it is replaced.
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    "$wineserver" -p </dev/null >/dev/null 2>&1 || true
    write_wrapper
    # The first program of a fresh prefix is slow to start; start one here
    # so that no timed step pays for it.
    warm=$(mktemp -d)
    (cd "$warm" && "$wine" "$build/zolk.exe" </dev/null >/dev/null 2>&1) || true
    rm -rf "$warm"
    ;;
  e2e)
    tests=${2:?the Linux test binary}
    write_wrapper
    ZOLK_TEST_EXE=$wrapper ZOLK_TEST_TARGET=windows \
      "$tests" --gtest_filter='RunTest.*:DryRun.*:Smoke.*:WindowsNames.*' --gtest_brief=1
    ;;
  model)
    write_wrapper
    python3 "$source_dir/tests/model/fuzz.py" --zolk "$wrapper" --windows --runs 60 --seed 2026 --timeout 120
    ;;
  unit)
    [ -f "$build/zolk_tests.exe" ] || skip "no zolk_tests.exe in $build"
    # The output through a file, not CTest's pipe, which a server started
    # for the program would hold (see "start"). A start that Wine's loader
    # could not make (see run_under_wine.py) is tried again.
    log=$(mktemp)
    for attempt in 1 2 3; do
      status=0
      setarch -R "$wine" "$build/zolk_tests.exe" --gtest_brief=1 </dev/null >"$log" 2>&1 || status=$?
      [ "$status" -ne 0 ] && grep -q 'failed to map the shared user data' "$log" || break
    done
    grep -v '^err:virtual:' "$log" || true
    rm -f "$log"
    exit "$status"
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    echo "unknown step: $command" >&2
    exit 2
    ;;
esac
