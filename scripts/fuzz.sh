#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one over its seed corpus and then
# for a bounded time. Fails on any finding: a crash, a sanitizer report, a
# leak, an input slower than the timeout, or memory above the limit.
#   scripts/fuzz.sh                   every target, 30 seconds each
#   scripts/fuzz.sh -t 600 run        only the run target, for 10 minutes
#   FUZZ_ARGS='-runs=100000' scripts/fuzz.sh script   extra libFuzzer flags
# New inputs go to build-fuzz/corpus/<target> (kept between runs), findings
# to build-fuzz/findings/. Set TMPDIR to a RAM disk (/dev/shm) for speed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
all_targets=(script verdata run decoders inspect)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# libFuzzer comes with clang's runtime package; without it, say so and skip.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe_dir/probe.cc"
if ! command -v clang++-14 >/dev/null 2>&1 ||
   ! clang++-14 -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cc" -o "$probe_dir/probe" \
     >/dev/null 2>&1; then
  echo "SKIPPED: fuzzing needs clang++-14 with its libFuzzer runtime (libclang-rt-14-dev);" \
       "install them with: bash scripts/deps.sh --ci"
  exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The inspector's verbs must cost in proportion to their input: its inputs
# reach 64 KiB, where a cost that grows with the square of the input (or
# worse) passes the 10-second limit of an input by far.
max_len() {
  case $1 in
    script|decoders) echo 4096 ;;
    verdata) echo 8192 ;;
    run) echo 16384 ;;
    inspect) echo 65536 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p build-fuzz/findings
failed=()
total=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  dict=()
  case $target in script|run) dict=(-dict=fuzz/zolk.dict) ;; esac
  echo "== fuzz_$target: seed corpus, then ${seconds}s"
  log=build-fuzz/findings/$target.log
  # Both corpus directories are run first; new inputs are kept in the first.
  # shellcheck disable=SC2086
  if build-fuzz/fuzz/fuzz_$target "$corpus" "fuzz/corpus/$target" "${dict[@]}" \
       -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
       -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/findings/$target-" \
       ${FUZZ_ARGS:-} >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "   ok: ${runs:-?} executions, $cov"
    total=$((total + ${runs:-0}))
  else
    echo "   FINDING in fuzz_$target; the input is in build-fuzz/findings/, the report:"
    grep -E -A25 '^==[0-9]+==|runtime error|run fuzzer finding|ERROR: libFuzzer' "$log" | head -60 || tail -40 "$log"
    failed+=("$target")
  fi
done
echo "Fuzzing: $total executions in total."
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found problems in: ${failed[*]}"
  exit 1
fi
