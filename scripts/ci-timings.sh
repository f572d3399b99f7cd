#!/usr/bin/env bash
# Prints where a build and a test run spent their time: the slowest build steps
# (from Ninja's log), the wall time of every test program (from CTest's cost
# data) and the slowest test cases (from the programs' XML results).
# Usage: scripts/ci-timings.sh [build-dir] [count]
# To measure a cold 2-core run as CI would see it:
#   git clone <tree> /tmp/ci2 && cd /tmp/ci2 && CCACHE_DISABLE=1 taskset -c 0,1 bash .ci/run
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-test}"
count="${2:-10}"

if [ -f "$build/.ninja_log" ]; then
  echo "Slowest build steps (seconds):"
  # Each list is cut by sed, which reads the whole of it: a reader that stopped at the
  # count would end the sort by a broken pipe, which pipefail makes the script's end.
  # The log keeps every run; the last line of each output is the latest build of it.
  awk -F'\t' 'NR > 1 { t[$4] = ($2 - $1) / 1000.0 } END { for (o in t) printf "%8.1f  %s\n", t[o], o }' \
    "$build/.ninja_log" | sort -rn | sed -n "1,${count}p"
  awk -F'\t' 'NR > 1 { t[$4] = ($2 - $1) / 1000.0 } END { s = 0; for (o in t) s += t[o]; printf "%8.1f  all steps together (CPU-bound seconds)\n", s }' \
    "$build/.ninja_log"
fi

# Each test program (or shard of one) is one CTest test: its time is the program's
# wall time. CTest's own lines of the last run give it for failed tests too.
log="$build/ctest-output.log"
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ -f "$log" ]; then
  echo "Test programs (wall seconds, last run):"
  awk '/Test +#[0-9]+: / && / sec$/ { printf "%8.2f  %s %s\n", $(NF - 1), $4, ($0 ~ /Passed/ ? "" : "(failed)") }' "$log" |
    sort -rn
elif [ -f "$costs" ]; then
  echo "Test programs (wall seconds, last run):"
  awk '/^---/ { exit } NF == 3 { printf "%8.2f  %s\n", $3, $1 }' "$costs" | sort -rn
fi

results="$build/test-results"
if compgen -G "$results/*.xml" >/dev/null; then
  echo "Slowest test cases (seconds):"
  awk '/<testcase / {
         name = ""; suite = ""; t = 0
         if (match($0, / name="[^"]*"/)) name = substr($0, RSTART + 7, RLENGTH - 8)
         if (match($0, / classname="[^"]*"/)) suite = substr($0, RSTART + 12, RLENGTH - 13)
         if (match($0, / time="[^"]*"/)) t = substr($0, RSTART + 7, RLENGTH - 8)
         printf "%8.2f  %s.%s\n", t, suite, name
       }' "$results"/*.xml | sort -rn | sed -n "1,${count}p"
fi
