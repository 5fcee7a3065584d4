#!/usr/bin/env bash
# bench.sh [--quick] [--only line,session,batch,memory,news]: installs what is missing, builds in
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
# Debian's suck, the news puller newsfetch is set beside; the benchmarks alone need it.
if ! dpkg-query -W -f='${Status}' suck 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq suck || echo "suck could not be installed; the news figures fail."
fi
scripts/build.sh release > /dev/null
cmake -S . -B build/release -DVELMORA_BENCH=ON > /dev/null
cmake --build build/release -j "$(nproc)" --target pacing_relay sockexec batch_run newsfetch > /dev/null
work=$(mktemp -d -t velmora-bench.XXXXXX)
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
python3 bench/run_bench.py --build build/release --work "$work" ${args[@]+"${args[@]}"}
