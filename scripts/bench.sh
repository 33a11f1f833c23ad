#!/usr/bin/env bash
# Measures whole runs of zolk over a large generated workspace (build/bench).
# Not part of the test suite: timings depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zolk zolk-mkdemo >/dev/null

rm -rf build/bench
mkdir -p build/bench
build/zolk-mkdemo --large build/bench
cd build/bench
echo "workspace: $(du -sh . | cut -f1), verdata.mul $(stat -c %s verdata.mul) bytes, zolk.scp $(wc -l <zolk.scp) lines"
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  ../zolk </dev/null >/dev/null
  end=$(date +%s.%N)
  printf 'run %d: %.3f s, output %d bytes\n' "$i" "$(awk "BEGIN{print $end - $start}")" "$(stat -c %s verdata.cli)"
done
