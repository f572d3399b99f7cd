#!/usr/bin/env bash
# Builds the GUI test program with ThreadSanitizer in a folder of its own and runs
# the tests in which a worker thread and the GUI thread share a progress object.
# Kept apart from scripts/test.sh so the normal build and test run stay as fast.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DTOVALINE_TSAN=ON -DTOVALINE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$build" --target TovalineApp_tests
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-qt.supp}"
export QT_QPA_PLATFORM=offscreen TOVALINE_BIN_DIR="$build/bin"
"$build/bin/TovalineApp_tests" --gtest_filter='ScanProgressTest.*:ScanTest.*'
