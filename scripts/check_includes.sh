#!/usr/bin/env bash
# Holds the #include lines of src/ to the layers that ARCHITECTURE.md draws:
# a file may include its own folder and the folders its layer may use, as
# listed below, and nothing else of src/. The CMake libraries link the same
# edges (zolk_layer in CMakeLists.txt); this check also catches an include
# that the link line would let through, since every layer sees src/ whole.
#   scripts/check_includes.sh          checks src/
#   scripts/check_includes.sh DIR      checks DIR as if it were src/ (for its test)
# Prints each include that breaks the map and exits 1; exits 0 when none does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-src}

# layer: the layers it may include besides itself.
declare -A may_use=(
  [common]=""
  [platform]="common"
  [script]="common platform"
  [bitmap]="common platform"
  [patchfile]="common platform script bitmap"
  [edits]="common platform script bitmap patchfile"
  [driver]="common platform script bitmap patchfile edits"
  [inspect]="common platform bitmap patchfile"
  [output]="common bitmap"
  [commands]="common platform bitmap patchfile inspect output driver"
  [report]="common platform bitmap patchfile inspect output driver"
  [adopt]="common platform script bitmap patchfile edits inspect output"
  [lint]="common platform script bitmap patchfile edits inspect output"
  [inspect_cli]="common platform inspect output commands report adopt lint"
)

status=0
while IFS= read -r file; do
  layer=${file#"$root"/}
  layer=${layer%%/*}
  if [ -z "${may_use[$layer]+set}" ]; then
    echo "$file: the folder $layer is no layer of ARCHITECTURE.md (add it to scripts/check_includes.sh)"
    status=1
    continue
  fi
  while IFS= read -r used; do
    [ "$used" = "$layer" ] && continue
    case " ${may_use[$layer]} " in
      *" $used "*) ;;
      *)
        echo "$file: includes $used/, which the $layer layer may not use"
        status=1
        ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" | sort -u)
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cc' \) | sort)

if [ "$status" -eq 0 ]; then
  echo "Includes: every file of $root uses only the layers its own may use."
fi
exit "$status"
