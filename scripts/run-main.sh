#!/usr/bin/env bash
# The main job end to end: builds the tree, makes a small sample DPX sequence
# (clip "A001", timecode 01:00:00:00) and its batch-transcode file with the
# sample maker, transcodes it with the console program and shows what ffprobe
# reads from the output.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build"
export TOVALINE_REGISTRY="$build/registry.db"

work="$build/run-main"
rm -rf "$work"
mkdir -p "$work"
batch="$("$build/bin/tvsample" "$work" 24 320 180 mxf)"
output="$work/out/A001.mxf"
echo "Sample sequence: $work/A001 (24 frames); batch file: $batch"

if [ ! -x "$build/bin/Tovaline" ]; then
  echo "The console program is not part of this build; the batch file above is ready for it."
  exit 0
fi
set +e
"$build/bin/Tovaline" -debug "$batch"
status=$?
set -e
if [ "$status" -ne 0 ] || [ ! -f "$output" ]; then
  echo "The transcode did not complete (console exit status $status); no output was written."
  exit "$status"
fi
echo "Output: $output"
ffprobe -v error -show_entries stream=nb_frames,codec_name:format_tags=timecode,reel_name,tape_name \
  -of default=noprint_wrappers=1 "$output" || true
