#!/usr/bin/env bash
# Names each test of the last CTest run that did not pass, how CTest saw it end and the
# last lines it printed, from <build>/ctest-output.log and CTest's own log of the run.
# Usage: scripts/failed-tests.sh [build-dir] [lines]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-test}"
lines="${2:-40}"
summary="$build/ctest-output.log"
log="$build/Testing/Temporary/LastTest.log"
[ -f "$summary" ] && [ -f "$log" ] || exit 0
# "  7/190 Test  #64: name ....***Failed  2.00 sec" and the like.
mapfile -t failed < <(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$summary" | grep -vE ' Passed +[0-9.]+ sec$' || true)
[ ${#failed[@]} -gt 0 ] || exit 0
for line in "${failed[@]}"; do
  name="$(sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/' <<<"$line")"
  echo
  echo "Did not pass: $(sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: //; s/ \.{2,}/:/' <<<"$line")"
  echo "The last lines it printed:"
  awk -v want="$name" -v keep="$lines" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, "Testing: ") + 9) == want); n = 0; next }
    inside && /^<end of output>$/ { for (i = (n > keep ? n - keep : 0); i < n; i++) print "  " buffer[i % keep]; inside = 0; next }
    inside { buffer[n % keep] = $0; n++ }
  ' "$log"
done
echo
echo "${#failed[@]} test(s) did not pass."
