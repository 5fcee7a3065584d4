#!/usr/bin/env bash
# build.sh VARIANT [TARGET...]: configures and builds build/VARIANT (plain, sanitize, release or
# tsan), all of it or the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-plain}
shift || true
case "$variant" in
  plain)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON) ;;
  tsan)     flags=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON) ;;
  release)  flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "unknown build variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" -G Ninja "${flags[@]}" > /dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "build/$variant" -j "$(nproc)" "${targets[@]}"
