#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
"$root/scripts/install-deps.sh"
t0=$(date +%s)
# -O1 with line tables keeps sanitizer reports readable at a fraction of the compile time.
"$root/scripts/build.sh" "$build" -DTOVALINE_SANITIZE=ON -DTOVALINE_UNITY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
t1=$(date +%s)
echo "build took $((t1 - t0)) s"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
t2=$(date +%s)
echo "tests took $((t2 - t1)) s"
exit $status
