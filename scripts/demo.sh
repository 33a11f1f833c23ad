#!/usr/bin/env bash
# Builds zolk and zolk-inspect, writes a demo workspace of synthetic client
# files to build/demo and runs zolk there. The result is
# build/demo/verdata.cli; zolk-inspect then lists what it holds and exports
# its pictures, tables and texts to build/demo/export, which it makes a
# workspace that rebuilds the output: zolk runs there and the two files are
# compared.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zolk zolk-inspect zolk-mkdemo

rm -rf build/demo
mkdir -p build/demo
build/zolk-mkdemo build/demo
(cd build/demo && ../zolk </dev/null)
echo
echo "Demo output: build/demo/verdata.cli ($(stat -c %s build/demo/verdata.cli) bytes)"
echo
echo "$ zolk-inspect list build/demo/verdata.cli"
build/zolk-inspect list build/demo/verdata.cli
echo
echo "$ zolk-inspect export build/demo/verdata.cli build/demo/export"
build/zolk-inspect export build/demo/verdata.cli build/demo/export
echo
echo "$ zolk-inspect export build/demo/verdata.cli build/demo/adopted --tiledata build/demo/tiledata.mul --hues build/demo/hues.mul"
build/zolk-inspect export build/demo/verdata.cli build/demo/adopted \
  --tiledata build/demo/tiledata.mul --hues build/demo/hues.mul 2>/dev/null
echo
echo "$ cp build/demo/tiledata.mul build/demo/hues.mul build/demo/adopted/ && (cd build/demo/adopted && zolk)"
cp build/demo/tiledata.mul build/demo/hues.mul build/demo/adopted/
(cd build/demo/adopted && ../../zolk </dev/null >/dev/null)
echo
echo "$ zolk-inspect diff --by-key --skip-info build/demo/verdata.cli build/demo/adopted/verdata.cli"
build/zolk-inspect diff --by-key --skip-info build/demo/verdata.cli build/demo/adopted/verdata.cli
if cmp -s build/demo/verdata.cli build/demo/adopted/verdata.cli; then
  echo "cmp: the rebuild is byte for byte the demo output"
else
  echo "cmp: the rebuild holds the same records in another order (export --keep-order keeps the order)"
fi
