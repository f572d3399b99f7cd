#!/usr/bin/env bash
# Runs the usage commands README.md gives a user, as it gives them, from the root of a
# checkout whose build folder is build/ and again from another folder, on a small DPX
# sequence that OpenImageIO draws; makes every exit status the README lists happen
# once, and tries its other claims (messages on standard error, what a failed or
# cancelled run leaves, the clip folder the scan needs, the sample maker's sequence,
# the compressions of each video format, the kinds of the report's lines, the registry's
# place, what the scan leaves out), so the README cannot drift from the programs.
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

# A checkout as the README's commands see it, its build folder under build/, and
# another folder to run them from.
checkout="$work/checkout"
elsewhere="$work/elsewhere"
mkdir -p "$checkout" "$elsewhere"
ln -s "$build" "$checkout/build"
registry_line='export TOVALINE_REGISTRY="$PWD/build/registry.db"'
grep -qxF "    $registry_line" "$readme" || fail "the README no longer tells to $registry_line"
# As written, in the checkout's root: it names the registry wherever the programs run then.
TOVALINE_REGISTRY="$(cd "$checkout" && eval "$registry_line" && echo "$TOVALINE_REGISTRY")"
[ "$TOVALINE_REGISTRY" = "$checkout/build/registry.db" ] || fail "the registry line gives $TOVALINE_REGISTRY"
export TOVALINE_REGISTRY

# The scripts of "Try it" say what they do with --help and do nothing more.
for script in run-main test; do
  help="$(bash "$(dirname "${BASH_SOURCE[0]}")/$script.sh" --help </dev/null)" && [[ "$help" == *"build"* ]] ||
    fail "scripts/$script.sh --help did not say what it does: $help"
done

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

# Each command as the README writes it, in the checkout's root; and from another
# folder, with the checkout's path before "build/".
run() {
  (cd "$checkout" && eval "$1") >"$work/run.log" 2>&1
}
run_elsewhere() {
  (cd "$elsewhere" && eval "${1//build\//$checkout/build/}") >"$work/run.log" 2>&1
}
for where in run run_elsewhere; do
  rm -f "$out/A001.mxf"
  for line in "${usage[@]}"; do
    "$where" "$line" || fail "'$line' failed ($where): $(cat "$work/run.log")"
  done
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
  set +e
  (cd "$checkout" && eval "$1") >"$work/out.log" 2>"$work/err.log"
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
mkdir "$checkout/folder.xml"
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
mkdir -p "$checkout/avi"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v rawvideo \
  -pix_fmt bgr24 -c:a pcm_s16le "$checkout/avi/a.avi" || fail "ffmpeg could not write the AVI"
python3 - "$checkout/avi/a.avi" <<'PATCH'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"strf", data.find(b"auds")) + 12  # the sound format's nSamplesPerSec
data[at:at + 4] = struct.pack("<I", 1)
open(sys.argv[1], "wb").write(data)
PATCH
run_apart 'build/bin/tvsample --report avi'
grep -qP "^left out\t$checkout/avi/a.avi\tits sound's sample rate of 1 Hz is outside" "$work/out.log" ||
  fail "the AVI of a 1 Hz sound was not left out with why: $(cat "$work/out.log" "$work/err.log")"

# The scan needs one clip's folder: frames with a sound file beside them are two clips,
# and a card's folder holds folders, not media files.
mkdir -p "$work/two"
cp "$card/A001/"*.dpx "$work/two/"
ffmpeg -nostdin -v error -f lavfi -i sine=r=48000 -t 0.2 "$work/two/A001.wav" || fail "ffmpeg could not write the WAV"
run_apart 'build/bin/tvsample --scan "$work/two" two.xml "$out/two.mxf" 9 10 1235'
[ "$status" = 1 ] && grep -qF "found 2 clips, not one" "$work/err.log" ||
  fail "a folder of two clips was not refused as the README says: $status $(cat "$work/err.log")"
run_apart 'build/bin/tvsample --scan "$card" card.xml "$out/card.mxf" 9 10 1235'
[ "$status" = 1 ] && grep -qF "$card is not a folder of media files" "$work/err.log" ||
  fail "a card's folder was not refused as the README says: $status $(cat "$work/err.log")"

# The sample maker's sequence: run-main.sh's, and the one it makes unless told otherwise.
dpx_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(780); print("%dx%d" % struct.unpack(">II", d[772:780]))' "$1"; }
for sample in 'sample 24 320 180:24:320x180' 'default:48:1920x1080'; do
  args="${sample%%:*}"
  folder="$checkout/${args%% *}"
  run_apart "build/bin/tvsample $args"
  [ "$status" = 0 ] && [ "$(tail -n 1 "$work/out.log")" = "$folder/A001.xml" ] ||
    fail "tvsample $args did not name its batch file: $(cat "$work/out.log" "$work/err.log")"
  frames="$(ls "$folder/A001" | wc -l)"
  first="$(ls "$folder/A001" | head -n 1)"
  expected="${sample#*:}"
  [ "$frames:$(dpx_size "$folder/A001/$first")" = "$expected" ] && [ "$first" = A001.0086400.dpx ] &&
    grep -qF "$folder/out/A001.mxf" "$folder/A001.xml" ||
    fail "tvsample $args made $frames frames from $first of $(dpx_size "$folder/A001/$first"), not $expected"
  rm -rf "$folder"
done

# A cancelled run ends with 4 and leaves the earlier output as it was and nothing of its own.
run_apart 'build/bin/tvsample long 1000 320 180'
long="$checkout/long"
run_apart "build/bin/Tovaline $long/A001.xml"
[ "$status" = 0 ] || fail "the long sample did not transcode: $(cat "$work/err.log")"
cp "$long/out/A001.mxf" "$work/long-before.mxf"
(cd "$checkout" && exec build/bin/Tovaline "$long/A001.xml") >"$work/out.log" 2>"$work/err.log" &
running=$!
# The run is writing once it holds its output: a file no name shows, made in the output's
# folder (its descriptor's link reads "<folder>/#<number> (deleted)"), or where the file
# system makes no such files, its private partial name.
writing() {
  local fd
  for fd in /proc/"$running"/fd/*; do
    case "$(readlink "$fd" 2>/dev/null)" in
    "$long/out/#"*" (deleted)") return 0 ;;
    esac
  done
  compgen -G "$long/out/.A001.mxf.*.part" >/dev/null
}
for ((i = 0; i < 600; i++)); do
  writing && break
  sleep 0.05
done
kill -TERM "$running"
set +e
wait "$running"
status=$?
set -e
[ "$status" = 4 ] || fail "SIGTERM did not end the run with 4 but $status: $(cat "$work/err.log")"
cmp -s "$work/long-before.mxf" "$long/out/A001.mxf" && [ "$(ls -A "$long/out")" = A001.mxf ] ||
  fail "the cancelled run changed the earlier output or left $(ls -A "$long/out" | tr '\n' ' ')"
rm -rf "$long"

# The report's kinds of lines, each with its fields after tabs; what the scan leaves out.
report="$checkout/report"
mkdir -p "$report"
cp "$card/A001/"*.dpx "$report/"
echo 'not a picture' >"$report/bad.dpx"
printf '\x00\x05\x16\x07\x00\x02\x00\x00' >"$report/._A001.0001.dpx"
mkfifo "$report/pipe.dpx"
echo 'not a clip' >"$report/clip.R3D"
ffmpeg -nostdin -v error -f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_alaw -f aiff "$report/law.aif" &&
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -t 0.2 -f mpegts "$report/stream.ts" &&
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i sine=r=48000 -f lavfi -i sine=r=48000 \
    -t 0.2 -map 0 -map 1 -map 2 -c:v prores -c:a pcm_s16le -ac 6 "$report/six.mov" || fail "ffmpeg could not write the media"
run_apart 'build/bin/tvsample --report report'
[ "$status" = 0 ] || fail "the report ended with $status: $(cat "$work/err.log")"
fields() { awk -F '\t' -v kind="$1" -v name="$2" '$1 == kind && index($0, name) { print NF }' "$work/out.log"; }
for line in 'clip:A001:5' 'file:A001.0001.dpx:2' 'left out:bad.dpx:3' 'left out:clip.R3D:3' 'skipped:pipe.dpx:2' \
  'skipped:AppleDouble:2' 'sound left out:six.mov:3'; do
  IFS=: read -r kind name count <<<"$line"
  [ "$(fields "$kind" "$name")" = "$count" ] || fail "no '$kind' line of $count fields for $name: $(cat "$work/out.log")"
done
grep -qP '^left out\t.*/law.aif\t.*"alaw"' "$work/out.log" || fail "the A-law AIFF-C was not left out naming its compression"
! grep -q 'stream.ts' "$work/out.log" || fail "the transport stream was scanned: $(cat "$work/out.log")"
run_apart 'build/bin/tvsample --report nowhere'
[ "$status" = 1 ] && grep -qF "Cannot read the folder $checkout/nowhere: No such file or directory" "$work/err.log" ||
  fail "a missing folder was not named with the cause: $status $(cat "$work/err.log")"

# The registry's own place: under $XDG_CONFIG_HOME, else ~/.config.
run_apart "env -u TOVALINE_REGISTRY XDG_CONFIG_HOME=$work/xdg build/bin/tvsample --report report"
grep -qF "Registry $work/xdg/tovaline/registry.db: not found" "$work/err.log" ||
  fail "the registry was not looked for under \$XDG_CONFIG_HOME: $(cat "$work/err.log")"
run_apart "env -u TOVALINE_REGISTRY -u XDG_CONFIG_HOME HOME=$work/home build/bin/tvsample --report report"
grep -qF "Registry $work/home/.config/tovaline/registry.db: not found" "$work/err.log" ||
  fail "the registry was not looked for under ~/.config: $(cat "$work/err.log")"

echo "README usage: the scan and the console run from the checkout's root and another folder, exit statuses" \
  "$codes, the messages on standard error, a failed and a cancelled run, the clip folder of the scan, the" \
  "sample sequences, the compressions of each video format, the report's lines, the registry's place and" \
  "what the scan leaves out behave as the README says"
