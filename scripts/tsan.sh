#!/usr/bin/env bash
# tsan.sh: builds the serial driver and line tests with ThreadSanitizer in build/tsan and runs
# them. The receive path is where threads meet: a line's reader thread raises the modelled
# UART's interrupt and the handler fills the ring that the foreground empties. Status 1 on any
# race report or failed test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
tests=(serial_test line_test)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
status=0
for t in "${tests[@]}"; do
  binary=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -1)
  if [[ -z $binary ]]; then
    echo "=== $t: not built" >&2
    status=1
    continue
  fi
  echo "=== $t"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4" "$binary" --gtest_brief=1 || status=1
done
exit $status
