#!/usr/bin/env bash
# fuzz.sh [--long SECONDS] [TARGET...]: builds the libFuzzer targets of tests/fuzz with clang
# and runs each of them (all when none is named), starting from its committed corpus in
# tests/fuzz/corpus/<target>/. Without --long every target runs for a short bounded time
# (FUZZ_SECONDS, default 10) under AddressSanitizer and UndefinedBehaviorSanitizer, in
# build/fuzz, as the test command does; it first replays every input a campaign found
# (build/fuzz-campaign/corpus/<target>/) under both. --long SECONDS is a campaign, built in
# build/fuzz-campaign with UndefinedBehaviorSanitizer alone, several times faster:
#
#   scripts/fuzz.sh --long 3600            # an hour per target, FUZZ_JOBS of them at a time
#   FUZZ_RUNS=10000000 scripts/fuzz.sh --long 3600   # each target stops at ten million inputs
#
# A campaign's new inputs go to build/fuzz-campaign/corpus/<target>/ (merge the useful ones into
# the committed corpus with `<binary> -merge=1 tests/fuzz/corpus/<target> <that folder>`),
# crashing inputs to <build>/crashes/. Prints executions and crashes per target; the status is
# 1 when any target crashed (or leaked, or hung on one input for 25 s).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
long=0
if [[ ${1:-} == --long ]]; then
  seconds=${2:?--long needs a number of seconds}
  long=1
  shift 2
fi
jobs=${FUZZ_JOBS:-$(nproc)}

campaign=${FUZZ_CAMPAIGN_DIR:-build/fuzz-campaign}
sanitizers=address,undefined
build=${FUZZ_BUILD_DIR:-build/fuzz}
if (( long )); then
  sanitizers=undefined
  build=$campaign
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_FUZZ_SANITIZERS=$sanitizers > /dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The targets write their boards into a directory of their own below TMPDIR; a memory
# filesystem keeps the many small files and syncs of the message base fast.
work=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo /tmp )/velmora-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/crashes"

run_target() {
  local target=$1 log="$work/$1.log"
  # A short run starts from the committed corpus alone, so its time stays bounded however
  # large a campaign's corpus has grown; a campaign keeps what it finds.
  local grown="$work/$target.corpus" found=()
  (( long )) && grown="$campaign/corpus/$target"
  # What a campaign found, replayed under AddressSanitizer as the run loads its corpus.
  (( ! long )) && [[ -d $campaign/corpus/$target ]] && found=("$campaign/corpus/$target")
  mkdir -p "$grown" "$work/$target"
  local status=0
  # No stack is taken for each allocation (malloc_context_size=0): it costs more than most
  # inputs do. A report then shows where a fault struck, not where its memory came from; run
  # the crashing input again without FUZZ_ASAN_OPTIONS' default to see that.
  TMPDIR="$work/$target" \
  ASAN_OPTIONS=${FUZZ_ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:malloc_context_size=0} \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -max_len=4096 ${FUZZ_RUNS:+-runs=$FUZZ_RUNS} -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      "$grown" "tests/fuzz/corpus/$target" "${found[@]}" > "$log" 2>&1 || status=$?
  echo "$status" > "$work/$target.status"
}

running=0
for target in "${targets[@]}"; do
  if [[ ! -x $build/tests/fuzz/$target ]]; then
    echo "no fuzz target $target" >&2
    exit 2
  fi
  run_target "$target" &
  running=$((running + 1))
  if (( running >= jobs )); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-20s %12s %8s %8s %8s\n' target executions 'per s' corpus crashes
for target in "${targets[@]}"; do
  log="$work/$target.log"
  status=$(cat "$work/$target.status")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  grown="$work/$target.corpus"
  (( long )) && grown="$campaign/corpus/$target"
  corpus=$(ls "$grown" "tests/fuzz/corpus/$target" | grep -vc ':$\|^$' || true)
  crashes=0
  if [[ $status != 0 ]]; then
    crashes=1
    failed=1
  fi
  printf '%-20s %12s %8s %8s %8s\n' "$target" "${execs:-?}" "${rate:-?}" "$corpus" "$crashes"
  if [[ $status != 0 ]]; then
    echo "--- $target failed (status $status):" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|deadly|timeout' "$log" | head -20 >&2
  fi
done
exit $failed
