#!/usr/bin/env bash
# Formats the C++ sources with the project's .clang-format.
#   scripts/format.sh           rewrites every file that differs
#   scripts/format.sh --check   changes nothing; fails, naming the files, on
#                               any that differ (CI)
# Without clang-format it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "SKIPPED: no clang-format (apt-get install clang-format): the layout is not checked."
  exit 0
fi
mapfile -t files < <(git ls-files 'src/*.cc' 'src/*.h' 'tools/*.cc' 'tools/*.h' 'tests/*.cc' \
                       'tests/*.h' 'fuzz/*.cc' 'fuzz/*.h')
if [ "${1:-}" = "--check" ]; then
  "$format" --dry-run --Werror "${files[@]}"
  echo "Layout: ${#files[@]} files as .clang-format says."
else
  "$format" -i "${files[@]}"
fi
