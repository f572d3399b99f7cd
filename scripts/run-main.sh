#!/usr/bin/env bash
# The main job end to end: installs the Debian packages the build and this run need
# (scripts/debian-packages.txt: the build's libraries and tools, FFmpeg's programs, a
# font; not the tests'), builds the tree into build/, makes a small sample DPX sequence
# (clip "A001", timecode 01:00:00:00) and its batch-transcode file with the sample maker
# in build/run-main/, transcodes it with the console program, shows what ffprobe reads
# from the output, and compares its first picture, as FFmpeg decodes it, with the source
# frame (PSNR, at least 40 dB).
set -euo pipefail
case "${1:-}" in
-h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build"
export TOVALINE_REGISTRY="$build/registry.db"

work="$build/run-main"
rm -rf "$work"
mkdir -p "$work"
# The sample maker names the batch file on its last line (the plug-in host may speak first).
batch="$("$build/bin/tvsample" "$work" 24 320 180 mxf | tail -n 1)"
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
# An independent reader checks the file: every frame, the clip's timecode and reel.
probe="$(ffprobe -v error -err_detect explode -count_frames \
  -show_entries stream=codec_name,width,height,nb_read_frames:stream_tags=timecode,reel_name \
  -of compact=p=0 "$output")"
echo "ffprobe: $probe"
for expected in "nb_read_frames=24" "tag:timecode=01:00:00:00" "tag:reel_name=A001"; do
  if [[ "$probe" != *"$expected"* ]]; then
    echo "The output does not read back as expected: $expected is missing."
    exit 1
  fi
done
echo "The output reads back with 24 frames, timecode 01:00:00:00 and reel A001."
# An independent decoder compares the first picture with its source frame scaled
# to the output's raster, both as 16-bit RGB (the picture's YCbCr read as BT.709
# at the range the file declares).
source_frame="$work/A001/A001.0086400.dpx"
graph="[0:v]select=eq(n\,0),scale=in_color_matrix=bt709:flags=bicubic+accurate_rnd+full_chroma_int,"
graph+="format=rgb48le,setsar=1[decoded];[1:v][decoded]scale2ref=flags=bicubic+accurate_rnd[scaled][base];"
graph+="[scaled]format=rgb48le,setsar=1[source];[base][source]psnr"
psnr="$(ffmpeg -nostdin -v info -i "$output" -i "$source_frame" -filter_complex "$graph" -frames:v 1 -f null - 2>&1 |
  sed -n 's/.*average:\([^ ]*\).*/\1/p' | tail -n 1 || true)"
if [ -z "$psnr" ]; then
  echo "FFmpeg could not compare the first picture with $source_frame."
  exit 1
fi
echo "PSNR of the first picture against its source frame: $psnr dB"
if [ "$psnr" != "inf" ] && awk -v psnr="$psnr" 'BEGIN { exit !(psnr < 40) }'; then
  echo "The first picture differs from its source: $psnr dB is under 40 dB."
  exit 1
fi
