#!/usr/bin/env bash
# Runs the usage commands README.md gives a user, as it gives them, on a small DPX
# sequence that OpenImageIO draws, and makes every exit status the README lists
# happen once, so the README cannot drift from the programs.
# Usage: scripts/readme-usage.sh <README.md> <build folder>
set -euo pipefail
readme="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$(cd "$2" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/readme-usage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "README usage: $*" >&2
  exit 1
}

# The lines of a marked block: from its marker comment to the first empty line after it.
block() { awk -v marker="$1" 'index($0, marker) { on = 1; next } on && /^$/ && seen { exit } on { seen = 1; print }' "$readme"; }

grep -qx '    export TOVALINE_REGISTRY=build/registry.db' "$readme" ||
  fail "the README no longer tells to export TOVALINE_REGISTRY=build/registry.db"
export TOVALINE_REGISTRY="$build/registry.db"

codes="$(block '<!-- exit statuses' | sed -n 's/^| \([0-9]\) |.*/\1/p' | tr '\n' ' ')"
[ "$codes" = "0 1 2 3 4 " ] || fail "the exit table lists '$codes', the checks below know 0 to 4"

mapfile -t usage < <(block '<!-- usage:' | sed -n 's/^    //p')
((${#usage[@]} == 2)) || fail "expected the scan and the console command, found ${#usage[@]} lines"
[[ "${usage[0]}" == "build/bin/tvsample --scan "* && "${usage[1]}" == "build/bin/Tovaline "* ]] ||
  fail "the usage lines are not the sample maker's scan and the console program: ${usage[*]}"

card="$work/card"
out="$work/out"
mkdir -p "$card/A001" "$out"
for n in 1 2 3; do
  oiiotool --pattern fill:top=0.2,0.4,0.6:bottom=0.8,0.6,0.4 320x180 3 -d uint10 \
    -o "$card/A001/A001.000$n.dpx" || fail "oiiotool could not draw frame $n"
done

# Each command as the README writes it, with the build folder where it says "build/".
run() {
  local line="${1//build\//$build/}"
  (cd "$work" && eval "$line") >"$work/run.log" 2>&1
}
for line in "${usage[@]}"; do
  run "$line" || fail "'$line' failed: $(cat "$work/run.log")"
done
[ -f "$out/A001.mxf" ] || fail "the console program wrote no $out/A001.mxf"
frames="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of default=nw=1:nk=1 "$out/A001.mxf")"
[ "$frames" = 3 ] || fail "ffprobe reads $frames frames in the output, not 3"

status_of() {
  set +e
  run "$1"
  local status=$?
  set -e
  echo "$status"
}
console="${usage[1]}"
[ "$(status_of 'build/bin/Tovaline')" = 1 ] || fail "no batch file did not end with 1: $(cat "$work/run.log")"
[ "$(status_of "TOVALINE_REGISTRY=$work/empty.db $console")" = 2 ] ||
  fail "an empty registry did not end with 2: $(cat "$work/run.log")"
[ "$(status_of 'build/bin/Tovaline missing.xml')" = 3 ] ||
  fail "a missing batch file did not end with 3: $(cat "$work/run.log")"
cp "$out/A001.mxf" "$work/before.mxf"
rm "$card/A001/A001.0002.dpx"
[ "$(status_of "$console")" = 4 ] || fail "a missing source frame did not end with 4: $(cat "$work/run.log")"
cmp -s "$work/before.mxf" "$out/A001.mxf" || fail "the failed run changed the earlier output"
[ "$(ls -A "$out")" = A001.mxf ] || fail "the failed run left $(ls -A "$out" | tr '\n' ' ')"
echo "README usage: the scan, the console run and exit statuses $codes behave as the README says"
