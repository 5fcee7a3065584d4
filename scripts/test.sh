#!/usr/bin/env bash
# Builds the package twice, plain and with AddressSanitizer + UndefinedBehaviorSanitizer, and
# runs the whole test suite in each build; then the serial receive path under ThreadSanitizer,
# and every fuzz target for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
status=0
# The whole-program tests mostly wait on the line's pacing and the protocol's pauses, not on a
# core: more of them run at once than there are cores. Twice as many, and 12 at the least (on
# 2 cores the sanitizer build's timed tests hold at 12, not at 24), but not above 6 a core.
cores=$(nproc)
jobs=$(( cores * 2 > 12 ? cores * 2 : 12 ))
jobs=$(( jobs > cores * 6 ? cores * 6 : jobs ))
for variant in plain sanitize; do
  echo "=== $variant build"
  scripts/build.sh "$variant"
  echo "=== $variant tests"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$variant" --output-on-failure -j "$jobs" || status=1
done
echo "=== thread sanitizer"
scripts/tsan.sh || status=1
echo "=== fuzzing"
scripts/fuzz.sh || status=1
exit $status
