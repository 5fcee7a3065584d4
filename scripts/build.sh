#!/usr/bin/env bash
# build.sh VARIANT: configures and builds build/VARIANT (plain, sanitize, release or tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-plain}
case "$variant" in
  plain)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON) ;;
  tsan)     flags=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON) ;;
  release)  flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "unknown build variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" -G Ninja "${flags[@]}" > /dev/null
cmake --build "build/$variant" -j "$(nproc)"
