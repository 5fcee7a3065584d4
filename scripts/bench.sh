#!/usr/bin/env bash
# bench.sh [--quick] [--only line,session,batch,memory]: installs what is missing, builds in
# release mode with the benchmarks, runs every benchmark side by side and prints one table of
# ratios. Work files go to a fresh temporary directory, removed at the end unless --keep.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
args=()
for a in "$@"; do
  case "$a" in
    --keep) keep=1 ;;
    *) args+=("$a") ;;
  esac
done
scripts/install-deps.sh
scripts/build.sh release > /dev/null
cmake -S . -B build/release -DVELMORA_BENCH=ON > /dev/null
cmake --build build/release -j "$(nproc)" --target pacing_relay sockexec batch_run > /dev/null
work=$(mktemp -d -t velmora-bench.XXXXXX)
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
python3 bench/run_bench.py --build build/release --work "$work" ${args[@]+"${args[@]}"}
