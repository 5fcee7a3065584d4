#!/usr/bin/env bash
# tsan.sh: builds the tests of the serial receive path with ThreadSanitizer in build/tsan and
# runs them. That path is where threads meet: a line's reader thread raises the modelled UART's
# interrupt, the handler fills the ring that the foreground empties, and the real clock wakes
# the foreground's waits. Status 1 on any race report or failed test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
wanted=(serial_test line_test pc_test)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON > /dev/null
# A test whose sources are not there yet is not defined; the others still run.
tests=()
for t in "${wanted[@]}"; do
  if ninja -C "$build" -t targets all | grep "^$t: " > /dev/null; then tests+=("$t"); else echo "=== $t: not defined, skipped"; fi
done
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
status=0
for t in "${tests[@]}"; do
  binary=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -1)
  echo "=== $t"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timeout 600 "$binary" --gtest_brief=1 || status=1
done
exit $status
