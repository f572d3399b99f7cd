#!/usr/bin/env bash
# Lists every GoogleTest case of a test run, one line each as GoogleTest prints
# it, from the XML results the test programs write into <build>/test-results/,
# then the count of cases. Usage: scripts/gtest-results.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-test}"
results="$build/test-results"
shopt -s nullglob
files=("$results"/*.xml)
if [ ${#files[@]} -eq 0 ]; then
  echo "No GoogleTest results in $results."
  exit 0
fi
awk '
  function attr(line, key,    m) {
    if (match(line, " " key "=\"[^\"]*\"")) {
      m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
      return m
    }
    return ""
  }
  function close_case() {
    if (current == "")
      return
    if (failed) { state = "  FAILED  "; nfailed++ }
    else if (result == "skipped" || status == "notrun") { state = " SKIPPED  "; nskipped++ }
    else { state = "       OK "; npassed++ }
    printf "[%s] %s (%d ms)\n", state, current, ms
    current = ""
  }
  /<testcase / {
    close_case()
    current = attr($0, "classname") "." attr($0, "name")
    status = attr($0, "status"); result = attr($0, "result")
    ms = attr($0, "time") * 1000
    failed = 0
    if ($0 ~ /\/>[ \t\r]*$/) close_case()
    next
  }
  /<failure/ { failed = 1 }
  /<\/testcase>/ { close_case() }
  END {
    close_case()
    printf "GoogleTest cases: %d, of which %d failed and %d were skipped\n", npassed + nfailed + nskipped, nfailed, nskipped
  }
' "${files[@]}"
