#!/usr/bin/env bash
# Measures whole runs of zolk against the I/O floor (zolk-floor: every input
# read once, the output's size written once and forced to disk) over large
# generated workspaces at 1x and 4x their script lists, and against the floor
# of a run's own structure (zolk-floor --join: the data written to a temporary
# file first and copied behind an index, as a run joins out1.ver into
# out2.ver). The programs run in alternation, so a change in the machine's
# load reaches all alike; each scale prints the medians, zolk's ratios to
# both floors, and zolk's peak memory.
# Not part of the test suite: timings depend on the machine.
#   scripts/bench.sh [RUNS]   (default 15 runs of each program per scale)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-15}
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zolk zolk-mkdemo zolk-floor >/dev/null

root=$PWD/build
median() { sort -g | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
now() { date +%s.%N; }

for scale in 1 4; do
  dir=$root/bench-$scale
  rm -rf "$dir"
  mkdir -p "$dir"
  "$root/zolk-mkdemo" --large=$scale "$dir"
  cd "$dir"
  inputs=(zolk.scp verdata.mul tiledata.mul hues.mul *.bmp)
  # The workspace's verdata.mul holds some of the gumps its script imports:
  # the run warns of them on standard error, which is dropped here.
  "$root/zolk" </dev/null >/dev/null 2>&1
  size=$(stat -c %s verdata.cli)
  peak_kib=$(/usr/bin/time -f %M "$root/zolk" </dev/null 2>&1 >/dev/null | tail -1)
  : >floor.times
  : >join.times
  : >zolk.times
  for _ in $(seq "$runs"); do
    start=$(now)
    "$root/zolk-floor" floor.out "$size" "${inputs[@]}"
    end=$(now)
    awk "BEGIN{print $end - $start}" >>floor.times
    start=$(now)
    "$root/zolk-floor" --join floor.out "$size" "${inputs[@]}"
    end=$(now)
    awk "BEGIN{print $end - $start}" >>join.times
    start=$(now)
    "$root/zolk" </dev/null >/dev/null 2>/dev/null
    end=$(now)
    awk "BEGIN{print $end - $start}" >>zolk.times
  done
  floor=$(median <floor.times)
  join=$(median <join.times)
  zolk=$(median <zolk.times)
  printf '%dx: inputs %d bytes, output %d bytes; floor %.3f s, floor with the join %.3f s, zolk %.3f s: %.2fx the floor, %.2fx the floor with the join; zolk peak memory %.1f MiB\n' \
    "$scale" "$(cat "${inputs[@]}" | wc -c)" "$size" "$floor" "$join" "$zolk" \
    "$(awk "BEGIN{print $zolk / $floor}")" "$(awk "BEGIN{print $zolk / $join}")" \
    "$(awk "BEGIN{print $peak_kib / 1024}")"
  rm -f floor.out
  cd "$root/.."
done
