#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are there.
# As root it installs what is missing; otherwise it prints the install line.
#   scripts/deps.sh        what the build and the Linux test suite need
#   scripts/deps.sh --ci   also the fuzzing compiler, the Windows cross
#                          compiler with Wine, a browser for the page tests,
#                          clang-format for the layout check, and what the
#                          release and its checks use (scripts/release.sh,
#                          scripts/check_release.sh): dpkg-dev for the
#                          package's dependencies, lintian, zip and unzip,
#                          the cross binutils' objdump, man-db for man -l
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libcli11-dev libstb-dev zlib1g-dev pandoc python3 python3-jsonschema time)
if [ "${1:-}" = "--ci" ]; then
  packages+=(clang-14 libclang-rt-14-dev clang-format g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 chromium
             dpkg-dev lintian zip unzip binutils-mingw-w64-x86-64 man-db)
fi

need=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || need+=("$pkg")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing missing packages: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
else
  echo "Missing packages: ${need[*]}. Install them with:"
  echo "  sudo apt-get install -y ${need[*]}"
  exit 1
fi
