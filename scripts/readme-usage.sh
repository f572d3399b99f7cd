#!/usr/bin/env bash
# Runs the usage commands README.md gives a user, as it gives them, on a small DPX
# sequence that OpenImageIO draws, makes every exit status the README lists happen
# once, and tries its other claims (messages on standard error, the compressions of
# each video format, the sound the scan leaves out), so the README cannot drift from
# the programs.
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

# Messages on standard error, each ending its line; standard output holds no message.
run_apart() {
  local line="${1//build\//$build/}"
  set +e
  (cd "$work" && eval "$line") >"$work/out.log" 2>"$work/err.log"
  status=$?
  set -e
}
ends_its_line() { [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]; }
run_apart 'build/bin/Tovaline --help'
[ "$status" = 0 ] && grep -q '^ Usage: Tovaline ' "$work/out.log" && [ ! -s "$work/err.log" ] ||
  fail "--help did not print the usage on standard output with 0: $status $(cat "$work/out.log" "$work/err.log")"
for unknown in --version -q "''"; do
  run_apart "build/bin/Tovaline $unknown"
  [ "$status" = 1 ] && [ ! -s "$work/out.log" ] && grep -q '^ Usage: Tovaline ' "$work/err.log" ||
    fail "the argument $unknown was not a wrong command line: $status $(cat "$work/out.log" "$work/err.log")"
done
mkdir "$work/folder.xml"
for missing in 'missing.xml:No such file or directory' 'folder.xml:Is a directory'; do
  run_apart "build/bin/Tovaline ${missing%%:*}"
  [ "$status" = 3 ] && grep -qF "can not be opened for read: ${missing#*:}." "$work/err.log" && ends_its_line "$work/err.log" &&
    ! grep -q 'Error' "$work/out.log" || fail "${missing%%:*}: not named with its cause on standard error: $(cat "$work/err.log")"
done
run_apart "TOVALINE_REGISTRY=$work/empty.db $console"
grep -qF "Registry $work/empty.db: not found" "$work/err.log" && ends_its_line "$work/err.log" ||
  fail "the missing registry was not named on standard error: $(cat "$work/err.log")"
run_apart "$console"
[ "$status" = 4 ] && grep -qF 'Transcode failed from xml file' "$work/err.log" && ends_its_line "$work/err.log" &&
  ! grep -q 'failed' "$work/out.log" || fail "the failed run's words are not on standard error: $(cat "$work/out.log")"

# The sequence whole again for the scans below.
cp "$card/A001/A001.0001.dpx" "$card/A001/A001.0002.dpx"

# The compressions each video format offers, as the README's table gives them: the
# sample maker, asked for a code no format has, names what the format offers.
rows=0
while IFS='|' read -r _ formats bits offered _; do
  formats="$(echo "$formats" | tr -d ' ')"
  bits="$(echo "$bits" | tr -d ' ')"
  offered="$(echo "$offered" | tr -d ',' | xargs)"
  [[ "$formats" =~ ^([0-9]+)–([0-9]+)$ ]] || continue
  rows=$((rows + 1))
  for ((format = BASH_REMATCH[1]; format <= BASH_REMATCH[2]; format++)); do
    run_apart "build/bin/tvsample --scan \"\$card/A001\" c.xml \"\$out/c.mxf\" $format $bits 99999"
    said="$(sed -n 's/.*; offered: //p' "$work/err.log")"
    [ "$said" = "$offered" ] ||
      fail "video format $format at $bits bits offers '$said', the README says '$offered': $(cat "$work/err.log")"
    for codec in $offered; do
      run_apart "build/bin/tvsample --scan \"\$card/A001\" c.xml \"\$out/c.mxf\" $format $bits $codec"
      [ "$status" = 0 ] || fail "video format $format at $bits bits refused the codec $codec: $(cat "$work/err.log")"
    done
  done
done < <(block '<!-- compressions')
((rows == 4)) || fail "the compressions table has $rows rows of formats, the check knows 4"

# A sound at a rate no sound file holds is left out at the scan with why, an AVI's too.
mkdir -p "$work/avi"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v rawvideo \
  -pix_fmt bgr24 -c:a pcm_s16le "$work/avi/a.avi" || fail "ffmpeg could not write the AVI"
python3 - "$work/avi/a.avi" <<'PATCH'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"strf", data.find(b"auds")) + 12  # the sound format's nSamplesPerSec
data[at:at + 4] = struct.pack("<I", 1)
open(sys.argv[1], "wb").write(data)
PATCH
run_apart 'build/bin/tvsample --report avi'
grep -qP "^left out\t$work/avi/a.avi\tits sound's sample rate of 1 Hz is outside" "$work/out.log" ||
  fail "the AVI of a 1 Hz sound was not left out with why: $(cat "$work/out.log" "$work/err.log")"

echo "README usage: the scan, the console run, exit statuses $codes, the messages on standard error," \
  "the compressions of each video format and the sound the scan leaves out behave as the README says"
