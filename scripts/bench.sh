#!/usr/bin/env bash
# Measures whole runs of zolk against the I/O floor: zolk-floor (tools/floor.cc)
# reads every input once, writes the data stream to a temporary file, writes
# the real index (4 + 20 bytes per record of the run's output) and copies the
# data stream behind it, forces the output to disk and removes the temporary
# file, which is what a run must do and no more.
#
# Four workspaces made by zolk-mkdemo, in each of which every input grows with
# the scale (kept patches, distinct bitmaps, hue sections, ITEMS lines):
#   large-1    --large=1     bitmaps named five times each; goal 1.1x the floor
#   large-4    --large=4     the same, four times as large; goal 1.1x
#   distinct   --distinct    every TILES and GUMPS line its own bitmap; goal 1.1x
#   large-16   --large=16    for the growth check: at most 17 times large-1's time
# For each, zolk and the floor run in alternation; it prints the medians, the
# ratio with the spread of the paired ratios, zolk's peak memory (the kernel's
# count; goal 8 MiB) and user and system CPU time per input megabyte
# (scripts/bench_measure.py does the timing).
# Not part of the test suite: timings depend on the machine; measure on an
# idle one (see docs/performance.md).
#   scripts/bench.sh [RUNS] [WORKLOAD...]   (default 15 runs of each program)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-15}
shift || true
workloads=("$@")
[[ ${#workloads[@]} -gt 0 ]] || workloads=(large-1 large-4 distinct large-16)
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zolk zolk-mkdemo zolk-floor >/dev/null

root=$PWD/build
measured=()
for name in "${workloads[@]}"; do
  case $name in
    large-1) option=--large=1 goal=:1.1 ;;
    large-4) option=--large=4 goal=:1.1 ;;
    distinct) option=--distinct goal=:1.1 ;;
    large-16) option=--large=16 goal= ;;
    *) echo "unknown workload $name" >&2; exit 2 ;;
  esac
  dir=$root/bench-$name
  rm -rf "$dir"
  mkdir -p "$dir"
  "$root/zolk-mkdemo" "$option" "$dir"
  measured+=("$name:$dir$goal")
done
python3 scripts/bench_measure.py "$root" "$runs" "${measured[@]}"
