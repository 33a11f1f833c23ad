#!/usr/bin/env bash
# Builds zolk, writes a demo workspace of synthetic client files to
# build/demo and runs zolk there. The result is build/demo/verdata.cli.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zolk zolk-mkdemo

rm -rf build/demo
mkdir -p build/demo
build/zolk-mkdemo build/demo
(cd build/demo && ../zolk </dev/null)
echo
echo "Demo output: build/demo/verdata.cli ($(stat -c %s build/demo/verdata.cli) bytes)"
