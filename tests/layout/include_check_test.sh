#!/usr/bin/env bash
# The include check passes on the tree, and fails, naming the file and the
# layer, on a copy of it with one include that breaks the map planted.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/check_includes.sh >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r src "$scratch/src"
# The core must never reach into the inspector.
echo '#include "inspect/patch_file.h"' >>"$scratch/src/common/coding.h"
# Nor may one command's room reach into another's.
echo '#include "commands/diff.h"' >>"$scratch/src/report/html.cc"
if out=$(bash scripts/check_includes.sh "$scratch/src"); then
  echo "FAIL: the check passed a tree with wrong includes" >&2
  exit 1
fi
for expected in "common/coding.h: includes inspect/, which the common layer may not use" \
                "report/html.cc: includes commands/, which the report layer may not use"; do
  if ! grep -qF "$expected" <<<"$out"; then
    echo "FAIL: the check did not say: $expected" >&2
    echo "$out" >&2
    exit 1
  fi
done
[ "$(wc -l <<<"$out")" -eq 2 ] || { echo "FAIL: expected two findings, got:" >&2; echo "$out" >&2; exit 1; }
echo "include check: passes the tree, finds both planted includes"
