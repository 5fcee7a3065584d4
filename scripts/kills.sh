#!/usr/bin/env bash
# kills.sh [MESSAGES [STRIDE]]: the kill campaign. Runs the kill and full-disk tests of the
# reliability suite with a longer received file (MESSAGES messages, default 1000) and every
# STRIDE-th kill point (default 1: all of them), where the test command keeps to a short file.
# Builds build/plain first; prints each test's kill points and its result.
set -euo pipefail
cd "$(dirname "$0")/.."
messages=${1:-1000}
stride=${2:-1}
[[ -d build/plain ]] || scripts/build.sh plain
cmake --build build/plain -j "${BUILD_JOBS:-6}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
VELMORA_KILL_MESSAGES=$messages VELMORA_KILL_STRIDE=$stride \
  build/plain/tests/e2e/reliability/reliability_kill_test \
  --gtest_filter='Kills.Translation*:Kills.Use2vel*:FullDisk.Translation*' > "$log" 2>&1 || status=$?
grep -E '^(translation|use2vel)|^\[( +OK|  FAILED|  PASSED) ' "$log" || true
(( status == 0 )) || grep -E -A6 'Failure' "$log" | head -60
exit $status
