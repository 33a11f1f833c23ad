#!/usr/bin/env bash
# Remakes docs/report.png, the README's picture of a report page: the demo's
# output (scripts/demo.sh) shown by `zolk-inspect report`, photographed by
# headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

browser=${ZOLK_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$browser" ]; then
  echo "screenshot.sh: no chromium (bash scripts/deps.sh --ci installs it)" >&2
  exit 1
fi

bash scripts/demo.sh >/dev/null
cmake --build --preset default --target zolk-inspect >/dev/null
build/zolk-inspect report build/demo/verdata.cli --tiledata build/demo/tiledata.mul \
  -o build/demo/report.html

# A fresh profile, and no background traffic: the page needs no network and
# the browser must not go looking for one.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --hide-scrollbars --force-device-scale-factor=1 \
  --window-size="${WIDTH:-1000},${HEIGHT:-1400}" \
  --screenshot="$PWD/docs/report.png" "file://$PWD/build/demo/report.html" 2>/dev/null
echo "docs/report.png ($(stat -c %s docs/report.png) bytes) from build/demo/report.html"
