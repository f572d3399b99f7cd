#!/usr/bin/env bash
# Every road of the system set against the tool it is measured by, whole
# processes on the same cores. One warm-up round runs every road first and is
# not counted; then each round runs the roads in an order that moves on by one
# road a round, and within a road our side and its anchor take turns to go
# first, so that each goes first in half the rounds (the rounds are even); the
# uncompressed road's two writes of its bytes move on by one place a round among
# its four runs, and the scan's tree, and the uncompressed road's source frames and
# copied file, are read into the page cache again before each side that reads
# them. Every transcode prints its wall time and its processor time a
# frame (user + system) on both sides. Every output is checked: ffprobe counts the frames of each transcode
# and of FFmpeg's file, the first, middle and last pictures of each are compared
# with FFmpeg's decode of the source (PSNR, printed; each of ours must come within
# 1 dB of FFmpeg's output of the same road, on the scaled roads each Y, Cb and Cr
# plane against an exact reference), and the saved project must be byte for byte
# the file the tree writer gives. Prints each round's ratios, then each one's
# median and range (lowest–highest) over the rounds, with the machine's load at
# each round's start and the cores. Ratios vary from one
# machine to another, and with what else the machine is doing.
#
#   scripts/bench-roads.sh [build folder (build, the README's)] [rounds, even (4)]
#   CORES=2-7 scripts/bench-roads.sh      pins both sides to those cores
#   ROADS="hd10 scan" scripts/bench-roads.sh   runs only the roads named
#   KEEP=1 scripts/bench-roads.sh         leaves the media and outputs in $TMPDIR (/tmp)
#   STILL_FRAMES=24 scripts/bench-roads.sh   gives each still road that many frames (96)
#
# Roads, each transcode over 240 frames at 1080p24: hd10 (1080 10-bit DPX to the
# 10-bit HD codec, the batch's 2 threads and 8, against FFmpeg's dnxhd into
# mxf_opatom), unc8 (8-bit uncompressed against FFmpeg's raw UYVY, and its bytes
# a second against cp + fdatasync of a file of our output's size and against
# dd oflag=direct conv=fdatasync of the same file in the writer's block: each
# frame's whole file-system blocks, the one unbuffered write it makes), movie
# (ProRes 422 and H.264 in MOV to the HD codec, against FFmpeg decoding and
# encoding the same file: once without colour tags and once tagged BT.709),
# scaled (2K full-aperture 2048x1556 and 720x486 DPX the preset scales to 1080,
# against FFmpeg with one scale filter), exr (1080 half-float RGB OpenEXR, ZIP in
# chunks of 16 lines, through the reader's default tone curve to the HD codec,
# against FFmpeg decoding the same files into it; ours is compared with FFmpeg's
# decode through the same curve), exrfloat, exr4k and exrraw (the same with 1080
# 32-bit float RGB in ZIP chunks of 16 lines, with 3840x2160 halves in them
# scaled to 1080, against FFmpeg with one scale filter, and with 1080 halves
# uncompressed), png (2K 16-bit RGB PNG scaled to 1080, against
# FFmpeg with one scale filter), tif8, tif16, sgi, bmp, tga, tgaraw, png8, dpx8,
# ppm8, pcx, tgaim and ppm10 (96 frames each, or STILL_FRAMES, of 2K stills scaled to
# 1080 and coded, as png: 8-bit and
# 16-bit RGB TIFF in deflate strips, 8-bit run-length SGI, 24-bit BMP, 24-bit
# run-length and uncompressed Targa, 8-bit RGB PNG, 8-bit RGB DPX, 8-bit PPM and
# 24-bit run-length PCX, as
# FFmpeg writes them, ImageMagick's 24-bit run-length Targa stored from the bottom
# and netpbm's PPM of maximum 1023 (pamdepth of FFmpeg's 16-bit PNG); each prints
# both sides' peak memory), scan (100,000 DPX: the scan in process and as a whole process against
# an 8-reader walk), stills (the scan of single stills, each its own clip: 10,000 of
# 320x180 in 8-bit RGB PNG, 8-bit RGB deflate TIFF and JPEG as FFmpeg writes them, each
# against the 8-reader walk of the same files, and 300 PNG stills of 1920x1080 against 300
# of 320x180), frames (the sample maker writing 1,000 and 8,000 16x16 DPX frames
# into one folder, each a whole file: the time of 8,000 over that of 1,000), project (load
# and save of 10,000 clips through the library's
# LoadFile and SaveFile, the road of the GUI's Open Project and Save Project: in
# process, the load and the save each against xmllint --noout, and as a whole
# process, the bench program doing one load and one save of the project's own file
# and nothing else against xmllint's process reading that file and writing it out
# again, each side's file checked against the one it read in xmllint's canonical
# form; the load reads its clips' files on up to 8 threads, the save and xmllint
# run on one; the benchmark prints the load's threads and processor time). Needs a build with
# -DTOVALINE_BENCH=ON (the default: the README's build, or a Release build) where Google
# Benchmark is installed (scripts/debian-test-packages.txt lists it)
# (or a copy of one: the script writes a registry of the folder it runs),
# ffmpeg, ffprobe, xmllint, python3, and for tgaim and ppm10 ImageMagick's convert and netpbm.
set -euo pipefail
case "${1:-}" in
-h | --help) sed -n '21,25p' "$0" | sed 's/^#   \{0,1\}/    /; 1s/^    /Usage: /'; exit 0 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD=$(cd "${1:-$root/build}" && pwd)
ROUNDS=${2:-4}
# Our side and its anchor take turns to go first, so only an even count gives each as many firsts.
[[ $ROUNDS =~ ^[0-9]+$ ]] && ((ROUNDS > 0 && ROUNDS % 2 == 0)) ||
    { echo "rounds must be an even number, so that each side goes first as often as the other" >&2; exit 2; }
# Each still road checks its first, middle and last pictures: three of them at least.
[[ ${STILL_FRAMES:-96} =~ ^[0-9]+$ ]] && ((${STILL_FRAMES:-96} >= 3)) ||
    { echo "STILL_FRAMES must be a count of 3 frames or more" >&2; exit 2; }
STILL_ROADS="tif8 tif16 sgi bmp tga tgaraw png8 dpx8 ppm8 pcx tgaim ppm10"
ROADS=${ROADS:-"hd10 unc8 movie scaled exr exrfloat exr4k exrraw png $STILL_ROADS scan stills frames project"}
BIN=$BUILD/bin
for program in "$BIN/Tovaline" "$BIN/tvsample" "$BIN/tvregsvr" "$BIN/Quaymark_bench"; do
    [[ -x $program ]] || { echo "missing $program: build the tree with -DTOVALINE_BENCH=ON and Google Benchmark installed (scripts/debian-test-packages.txt)" >&2; exit 2; }
done
for tool in ffmpeg ffprobe xmllint python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
needs=()
[[ " $ROADS " == *" tgaim "* ]] && needs+=(convert)
[[ " $ROADS " == *" ppm10 "* ]] && needs+=(pngtopam pamdepth)
for tool in "${needs[@]}"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench-roads.XXXXXX")
trap '[[ -n ${KEEP:-} ]] || rm -rf "$WORK"' EXIT
PIN=()
[[ -n ${CORES:-} ]] && PIN=(taskset -c "$CORES")
CORE_COUNT=$("${PIN[@]}" nproc)
# Our programs run over a registry of their own folder, written here: the build's own
# names the folder it was built in, which a copy of the build does not run from.
[[ -r $BUILD/registry-servers.txt ]] || { echo "missing $BUILD/registry-servers.txt: build the tree again" >&2; exit 2; }
mapfile -t SERVERS < <(sed "/^$/d; s|^|$BIN/|" "$BUILD/registry-servers.txt")
"$BIN/tvregsvr" --registry "$WORK/registry.db" install "$BIN" register "${SERVERS[@]}" >"$WORK/register.log" 2>&1 ||
    { echo "registering $BIN failed: $(tail -5 "$WORK/register.log")" >&2; exit 2; }
export TOVALINE_REGISTRY=$WORK/registry.db
RESULTS=$WORK/results
: >"$RESULTS"

fail() { echo "bench-roads: $*" >&2; exit 1; }
has() { [[ " $ROADS " == *" $1 "* ]]; }

# Runs a command pinned; sets WALL, CPU (user + system seconds) and PEAK_MB.
timed() {
    local log=$WORK/time.log
    "${PIN[@]}" /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >"$WORK/run.out" 2>&1 ||
        fail "$* failed: $(tail -5 "$WORK/run.out")"
    read -r WALL user system peak <"$log"
    CPU=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    PEAK_MB=$((peak / 1024))
}

# "<codec>,<frames>" of the first video stream as ffprobe counts it.
probe() {
    ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=codec_name,nb_read_packets \
        -of csv=p=0 "$1" | tr -d '\r\n'
}

# expect FILE CODEC FRAMES: fails the run unless ffprobe reads them.
expect() {
    local got
    got=$(probe "$1") || got=""
    [[ $got == "$2,$3" ]] || fail "$1: ffprobe read \"$got\", not $2,$3"
}

# record ROAD RATIO: one round's ratio of a road, kept for the medians; the warm-up round keeps none.
ROUND=0
record() {
    ((ROUND == 0)) || echo "$1 $2" >>"$RESULTS"
}
# The 1-minute load average at each counted round's start, for the summary.
LOADS=()

# in_turn FIRST SECOND: runs the two sides of a road, the other one first in every other round.
in_turn() {
    if ((ROUND % 2)); then "$1"; "$2"; else "$2"; "$1"; fi
}

# The first, middle and last pictures of a 240-frame road.
PICTURES=(0 120 239)
SELECT="select=eq(n\\,0)+eq(n\\,120)+eq(n\\,239)"
# reference NAME FFMPEG-INPUT...: the source's pictures as FFmpeg decodes them, on the
# output's raster as 16-bit RGB (a Y'CbCr source read as BT.709), kept once for the checks;
# CURVE, where set, is a filter taken to the decode's 16-bit RGB before the scaling.
reference() {
    local name=$1
    shift
    ffmpeg -nostdin -v error -y "$@" -vf "$SELECT,${CURVE:+format=rgb48le,$CURVE,}scale=1920:1080:in_color_matrix=bt709:flags=bicubic+accurate_rnd+full_chroma_int,format=rgb48le,setsar=1" \
        -fps_mode passthrough "$WORK/ref-$name-%d.png" || fail "FFmpeg could not decode the source pictures of $name"
    [[ -e $WORK/ref-$name-3.png ]] || fail "FFmpeg gave fewer than 3 source pictures of $name"
}
# pictures LABEL REFERENCE FFMPEG-INPUT...: the output's pictures against the source's (PSNR
# of each, printed, both sides numbered afresh so that the comparison pairs them in order);
# sets PSNRS to the three values for not_below; fails the run where one is under 30 dB,
# which only a wrong picture is (FFmpeg's own included).
pictures() {
    local label=$1 name=$2
    shift 2
    rm -f "$WORK/psnr.log"
    ffmpeg -nostdin -v error "$@" -framerate 24 -i "$WORK/ref-$name-%d.png" -filter_complex \
        "[0:v]$SELECT,setpts=N/24/TB,scale=in_color_matrix=bt709:flags=bicubic+accurate_rnd+full_chroma_int,format=rgb48le,setsar=1[out];[1:v]setpts=N/24/TB,format=rgb48le,setsar=1[ref];[out][ref]psnr=stats_file=$WORK/psnr.log" \
        -f null - || fail "FFmpeg could not compare the pictures of $label"
    local values
    values=$(sed -n 's/.*psnr_avg:\([^ ]*\).*/\1/p' "$WORK/psnr.log" | tr '\n' ' ')
    [[ $(wc -w <<<"$values") -eq 3 ]] || fail "$label: FFmpeg compared \"$values\", not 3 pictures"
    printf '    pictures of %s, frames %s: PSNR %s dB\n' "$label" "${PICTURES[*]}" "${values% }"
    for v in $values; do
        [[ $v == inf ]] || awk -v v="$v" 'BEGIN { exit !(v < 30) }' || continue
        [[ $v == inf ]] && continue
        fail "$label: a picture is $v dB from its source"
    done
    PSNRS=${values% }
}

# not_below LABEL OURS THEIRS: fails the run where a value of OURS (PSNRs in dB, in the
# order of THEIRS, FFmpeg's output of the same road against the same reference) is more
# than 1 dB below its fellow; "inf" (the reference itself) is above every number.
not_below() {
    awk -v ours="$2" -v theirs="$3" 'BEGIN {
        n = split(ours, o, " "); if (n != split(theirs, t, " ")) exit 1
        for (i = 1; i <= n; ++i) {
            if (o[i] == "inf") continue
            if (t[i] == "inf" || o[i] + 0 < t[i] - 1) exit 1
        }
    }' || fail "$1: more than 1 dB below FFmpeg's output of the same road ($2 against $3)"
}

# exact_reference NAME FFMPEG-INPUT...: the first, middle and last source pictures on the
# output's raster in 16-bit 4:4:4 Y'CbCr, BT.709 at video range: the matrix zimg's at the
# source's size (FFmpeg's scaler takes RGB deeper than 8 bits into Y'CbCr with too much
# gain), then FFmpeg's bicubic scaling.
exact_reference() {
    local name=$1
    shift
    ffmpeg -nostdin -v error -y "$@" -vf "$SELECT,zscale=matrix=709:range=limited:dither=none,format=yuv444p16le,scale=1920:1080:flags=bicubic" \
        -fps_mode passthrough -f rawvideo -pix_fmt yuv444p16le "$WORK/exact-$name.yuv" ||
        fail "FFmpeg could not make the exact reference of $name"
}
# planes LABEL NAME FFMPEG-INPUT...: the Y, Cb and Cr PSNR of the output's first, middle and
# last pictures against the exact reference of NAME, printed; sets PLANES to the nine
# values, picture by picture.
planes() {
    local label=$1 name=$2
    shift 2
    rm -f "$WORK/planes.log"
    ffmpeg -nostdin -v error "$@" -f rawvideo -pix_fmt yuv444p16le -video_size 1920x1080 -framerate 24 \
        -i "$WORK/exact-$name.yuv" -filter_complex \
        "[0:v]$SELECT,setpts=N/24/TB,format=yuv444p16le[out];[1:v]setpts=N/24/TB,format=yuv444p16le[ref];[out][ref]psnr=stats_file=$WORK/planes.log" \
        -f null - || fail "FFmpeg could not compare the planes of $label"
    PLANES=$(sed -n 's/.*psnr_y:\([^ ]*\) psnr_u:\([^ ]*\) psnr_v:\([^ ]*\).*/\1 \2 \3/p' "$WORK/planes.log" | tr '\n' ' ')
    [[ $(wc -w <<<"$PLANES") -eq 9 ]] || fail "$label: FFmpeg compared \"$PLANES\", not 3 pictures of 3 planes"
    printf '    planes of %s (Y Cb Cr), frames %s: PSNR %s dB\n' "$label" "${PICTURES[*]}" "${PLANES% }"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# per_frame SECONDS: milliseconds a frame of a 240-frame road.
per_frame() { awk -v s="$1" -v n="$FRAMES" 'BEGIN { printf "%.1f", s * 1000 / n }'; }

# in_rotation FIRST SECOND OTHER...: the first two in turn as in_turn, and all of them in
# an order that moves on by one place a round (the pair taking the two places its members
# land on), so that each OTHER runs before, between and after the pair and no command
# always follows the same one.
in_rotation() {
    local pair=("$2" "$1")
    ((ROUND % 2)) && pair=("$1" "$2")
    local runs=(pair pair "${@:3}") n=$# i next=0 run
    for ((i = 0; i < n; ++i)); do
        run=${runs[(i + ROUND) % n]}
        if [[ $run == pair ]]; then
            "${pair[next]}"
            next=$((next + 1))
        else
            "$run"
        fi
    done
}

# A batch for the source folder with the given preset (video format 9: 1080p24), its local threads set.
batch() { # source batch output bits compression threads
    "$BIN/tvsample" --scan "$1" "$2" "$3" 9 "$4" "$5" >"$WORK/sample.log" 2>&1 ||
        fail "the sample maker failed on $1: $(cat "$WORK/sample.log")"
    sed -i "s|<Local>[0-9]*</Local>|<Local>$6</Local>|" "$2"
    grep -q "<Local>$6</Local>" "$2" || fail "$2 has no local thread count"
}

# ours NAME BATCH OUTPUT CODEC FRAMES: the console program's run of a batch, checked.
ours() {
    rm -f "$3"
    timed "$BIN/Tovaline" -debug "$2"
    expect "$3" "$4" "$5"
}

DNXHD=(-c:v dnxhd -b:v 185M -pix_fmt yuv422p10le -f mxf_opatom)
# FFmpeg's matrix for an RGB source, BT.709 as ours (its own default is BT.601).
TO709=scale=out_color_matrix=bt709:out_range=tv
# theirs OUTPUT CODEC FRAMES ffmpeg-arguments...: FFmpeg's run, its file made durable in its time, checked.
theirs() {
    local out=$1 codec=$2 frames=$3
    shift 3
    rm -f "$out"
    timed sh -c 'ffmpeg -nostdin -v error -y "$@" && sync -d "$0"' "$out" "$@" "$out"
    if [[ $codec == raw ]]; then
        [[ $(stat -c %s "$out") -eq $((frames * 1920 * 1080 * 2)) ]] || fail "$out does not hold $frames UYVY frames"
    else
        expect "$out" "$codec" "$frames"
    fi
}

echo "== making the media under $WORK"
FRAMES=240
draw() { # folder name size pixel-format
    mkdir -p "$1"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$3:rate=24" -frames:v "$FRAMES" -pix_fmt "$4" \
        "$1/$2.%07d.dpx"
    sync -d "$1"/*.dpx
}
UYVY_IN=(-f rawvideo -pix_fmt uyvy422 -video_size 1920x1080 -framerate 24)
if has hd10 || has unc8; then
    draw "$WORK/A001" A001 1920x1080 gbrp10le
    reference A001 -f image2 -framerate 24 -i "$WORK/A001/A001.%07d.dpx"
    mkdir -p "$WORK/out"
    has hd10 && batch "$WORK/A001" "$WORK/hd10_2.xml" "$WORK/out/A001.mxf" 10 1235 2 &&
        sed "s|<Local>2</Local>|<Local>8</Local>|" "$WORK/hd10_2.xml" >"$WORK/hd10_8.xml"
    has unc8 && batch "$WORK/A001" "$WORK/unc8.xml" "$WORK/out/A001.mxf" 8 1 2
fi
MOVIES=(prores:M001 h264:M002 prores709:M003 h264709:M004)
if has movie; then
    mkdir -p "$WORK/out"
    BT709=(-vf scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv)
    PRORES=(-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le)
    H264=(-c:v libx264 -pix_fmt yuv420p)
    for kind in "${MOVIES[@]}"; do
        name=${kind%%:*} clip=${kind##*:}
        mkdir -p "$WORK/$clip"
        codec=("${PRORES[@]}")
        [[ $name == h264* ]] && codec=("${H264[@]}")
        tags=()
        [[ $name == *709 ]] && tags=("${BT709[@]}")
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v "$FRAMES" "${tags[@]}" \
            "${codec[@]}" "$WORK/$clip/$clip.mov"
        sync -d "$WORK/$clip/$clip.mov"
        reference "$clip" -i "$WORK/$clip/$clip.mov"
        batch "$WORK/$clip" "$WORK/$name.xml" "$WORK/out/$clip.mxf" 10 1235 2
    done
fi
SCALED=(scaled2k:S001:2048x1556 scaledsd:S002:720x486)
if has scaled; then
    mkdir -p "$WORK/out"
    for kind in "${SCALED[@]}"; do
        IFS=: read -r name clip size <<<"$kind"
        draw "$WORK/$clip" "$clip" "$size" gbrp10le
        reference "$clip" -f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.dpx"
        exact_reference "$clip" -f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.dpx"
        batch "$WORK/$clip" "$WORK/$name.xml" "$WORK/out/$clip.mxf" 10 1235 2
    done
fi
# The OpenEXR roads: name, clip, size, FFmpeg's sample format and compression.
EXRS=(exr:E001:1920x1080:half:zip16 exrfloat:E002:1920x1080:float:zip16 exr4k:E003:3840x2160:half:zip16
    exrraw:E004:1920x1080:half:none)
if has exr || has exrfloat || has exr4k || has exrraw; then
    mkdir -p "$WORK/out"
    # The reader's default curve (exposure 0): the value times 2^2.47393, above 1 a
    # knee of log(x f + 1) / f, its factor found as the reader finds it, then the
    # 1/2.2 power times 2^(-3.5/2.2).
    read -r KNEE SCALE GAIN < <(python3 -c '
import math, struct
knee = lambda x, f: math.log(x * f + 1) / f
x, y, f0, f1 = 2 ** 5 - 1, 2 ** 3.5 - 1, 0.0, 1.0
while knee(x, f1) > y:
    f0, f1 = f1, 2 * f1
for _ in range(30):
    f2 = (f0 + f1) / 2
    f0, f1 = (f0, f2) if knee(x, f2) < y else (f2, f1)
single = lambda v: struct.unpack("f", struct.pack("f", v))[0]
print(repr((f0 + f1) / 2), repr(single(2 ** 2.47393)), repr(single(2 ** (-3.5 / 2.2))))')
    TONE="st(0,val/65535*$SCALE);st(0,if(gt(ld(0),1),1+log((ld(0)-1)*$KNEE+1)/$KNEE,ld(0)));clip($GAIN*pow(ld(0),1/2.2),0,1)*65535"
    for kind in "${EXRS[@]}"; do
        IFS=: read -r name clip size format compression <<<"$kind"
        has "$name" || continue
        mkdir -p "$WORK/$clip"
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=24" -frames:v "$FRAMES" -pix_fmt gbrpf32le \
            -c:v exr -compression "$compression" -format "$format" "$WORK/$clip/$clip.%07d.exr"
        sync -d "$WORK/$clip"/*.exr
        reference "$clip" -f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.exr"
        CURVE="lutrgb=r='$TONE':g='$TONE':b='$TONE'" reference "${clip}curve" -f image2 -framerate 24 \
            -i "$WORK/$clip/$clip.%07d.exr"
        batch "$WORK/$clip" "$WORK/$name.xml" "$WORK/out/$clip.mxf" 10 1235 2
    done
fi
if has png; then
    mkdir -p "$WORK/P001" "$WORK/out"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=2048x1556:rate=24 -frames:v "$FRAMES" -pix_fmt rgb48be \
        "$WORK/P001/P001.%07d.png"
    sync -d "$WORK"/P001/*.png
    reference P001 -f image2 -framerate 24 -i "$WORK/P001/P001.%07d.png"
    exact_reference P001 -f image2 -framerate 24 -i "$WORK/P001/P001.%07d.png"
    batch "$WORK/P001" "$WORK/png2k.xml" "$WORK/out/P001.mxf" 10 1235 2
fi
# The still roads: name, clip, FFmpeg's pixel format, the files' extension, FFmpeg's
# encoder options, what they are; each 96 frames of 2048x1556 (the 2K full aperture),
# scaled to 1080 and coded. The 10-bit DPX and 16-bit PNG roads are scaled2k and png.
# Every road's clip has a folder of its own: the scan of a folder holding two roads'
# files finds two clips.
STILLS=("tif8:T002:rgb24:tif:-compression_algo deflate:8-bit RGB TIFF (deflate strips)"
    "tif16:T003:rgb48le:tif:-compression_algo deflate:16-bit RGB TIFF (deflate strips)"
    "sgi:G001:rgb24:sgi:-rle 1:8-bit run-length SGI" "bmp:B001:bgr24:bmp::24-bit BMP"
    "tga:R001:bgr24:tga:-rle 1:24-bit run-length Targa" "tgaraw:R002:bgr24:tga:-rle 0:24-bit uncompressed Targa"
    "png8:N001:rgb24:png::8-bit RGB PNG" "dpx8:D008:rgb24:dpx::8-bit RGB DPX" "ppm8:Q001:rgb24:ppm::8-bit PPM"
    "pcx:X001:rgb24:pcx::24-bit run-length PCX"
    "tgaim:R003:rgb24:tga::ImageMagick's 24-bit run-length Targa from the bottom"
    "ppm10:Q002:rgb48be:ppm::netpbm's PPM of maximum 1023")
# The still roads whose files another tool makes: each frame FFmpeg writes as a PNG
# of the road's pixel format ($1) made into the road's file ($2).
# shellcheck disable=SC2016 # each command expands its arguments in a shell of its own
declare -A STILL_MAKERS=(
    [tgaim]='convert "$1" -compress RLE "$2"'
    [ppm10]='pngtopam "$1" | pamdepth 1023 >"$2"'
)
# still_frames: the frame count and checked pictures of the still roads, for the caller's scope.
still_frames() {
    FRAMES=${STILL_FRAMES:-96}
    PICTURES=(0 $((FRAMES / 2)) $((FRAMES - 1)))
    SELECT="select=eq(n\\,0)+eq(n\\,${PICTURES[1]})+eq(n\\,${PICTURES[2]})"
}
make_stills() {
    local FRAMES PICTURES SELECT kind name clip format ext options
    still_frames
    for kind in "${STILLS[@]}"; do
        IFS=: read -r name clip format ext options _ <<<"$kind"
        has "$name" || continue
        mkdir -p "$WORK/$clip" "$WORK/out"
        if [[ -n ${STILL_MAKERS[$name]:-} ]]; then
            mkdir -p "$WORK/$clip.png"
            ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=2048x1556:rate=24 -frames:v "$FRAMES" \
                -pix_fmt "$format" "$WORK/$clip.png/$clip.%07d.png"
            find "$WORK/$clip.png" -type f -name '*.png' -printf '%f\n' | sed 's/\.png$//' |
                xargs -P8 -I{} sh -c "${STILL_MAKERS[$name]}" sh "$WORK/$clip.png/{}.png" "$WORK/$clip/{}.$ext" ||
                fail "the files of $name could not be made"
            rm -rf "$WORK/$clip.png"
        else
            # shellcheck disable=SC2086 # the options are words
            ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=2048x1556:rate=24 -frames:v "$FRAMES" \
                -pix_fmt "$format" $options "$WORK/$clip/$clip.%07d.$ext"
        fi
        sync -d "$WORK/$clip"/*."$ext"
        reference "$clip" -f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.$ext"
        exact_reference "$clip" -f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.$ext"
        batch "$WORK/$clip" "$WORK/$name.xml" "$WORK/out/$clip.mxf" 10 1235 2
    done
}
make_stills
if has scan; then
    # 100 folders of 1,000 frames of one small DPX picture, in the page cache for every side.
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x36:rate=24 -frames:v 1 -pix_fmt gbrp10le \
        "$WORK/small.dpx"
    python3 - "$WORK/small.dpx" "$WORK/tree" <<'EOF'
import os, sys
frame = open(sys.argv[1], "rb").read()
for f in range(100):
    folder = os.path.join(sys.argv[2], "reel%d" % f)
    os.makedirs(folder)
    for i in range(1000):
        with open(os.path.join(folder, "r%03d_s%05d_%07d.dpx" % (f, 0, i + 1)), "wb") as out:
            out.write(frame)
EOF
    # On the disk before anything is timed, or the kernel writes them back during a timed run.
    sync -f "$WORK/tree/reel0"
fi
if has stills; then
    # Single stills, each its own clip (names without a frame number): 10,000 small ones of
    # each kind, and 300 PNG stills of 1080 rows beside 300 of 180.
    for kind in png:png: tif:tif:-pix_fmt\ rgb24\ -compression_algo\ deflate jpg:jpg:-q:v\ 2 hd:png: sd:png:; do
        IFS=: read -r name ext options <<<"$kind"
        size=320x180
        [[ $name == hd ]] && size=1920x1080
        # shellcheck disable=SC2086 # the options are words
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=$size -frames:v 1 $options "$WORK/still.$name.$ext"
    done
    python3 - "$WORK" <<'EOF'
import os, sys
work = sys.argv[1]
def name(i):
    # Letters alone: a digit would make the stills a sequence.
    return "still-" + "".join(chr(97 + i // 26 ** k % 26) for k in range(4))
for kind, ext, count in (("png", "png", 10000), ("tif", "tif", 10000), ("jpg", "jpg", 10000), ("hd", "png", 300), ("sd", "png", 300)):
    folder = os.path.join(work, "stills", kind)
    os.makedirs(folder)
    picture = open(os.path.join(work, "still.%s.%s" % (kind, ext)), "rb").read()
    for i in range(count):
        with open(os.path.join(folder, name(i) + "." + ext), "wb") as out:
            out.write(picture)
EOF
    sync -f "$WORK/stills/png"
fi
# warm PATH: the files at PATH read into the page cache again, untimed, so that neither side of
# a road pays for what the roads before it (or other work on the machine) pushed out of the cache.
warm() {
    find "$1" -type f -print0 | xargs -0 -r -P8 cat >/dev/null
}
warm_tree() { warm "$WORK/tree"; }
if has unc8; then
    # The bytes the copy anchor copies: our output's, from one untimed run before the rounds.
    "$BIN/Tovaline" -debug "$WORK/unc8.xml" >"$WORK/run.out" 2>&1 || fail "the uncompressed batch failed: $(tail -5 "$WORK/run.out")"
    mv "$WORK/out/A001.mxf" "$WORK/unc8-bytes"
    sync -d "$WORK/unc8-bytes"
    # The writer stores each frame's whole blocks of the output's file system (statvfs's
    # f_bsize) in one unbuffered write, the rest of the frame through the page cache.
    FS_BLOCK=$(stat -f -c %s "$WORK/out")
    DIRECT_BLOCK=$((1920 * 1080 * 2 / FS_BLOCK * FS_BLOCK))
fi

WALK=(sh -c 'find "$0" -name "*.dpx" -print0 | xargs -0 -P8 head -c 2048 >/dev/null')

road_hd10() {
    hd10_ours() {
        ours hd10 "$WORK/hd10_2.xml" "$WORK/out/A001.mxf" dnxhd "$FRAMES"
        w2=$WALL c2=$CPU
        pictures "the 10-bit HD codec, 2 threads" A001 -i "$WORK/out/A001.mxf"
        q2=$PSNRS
        ours hd10 "$WORK/hd10_8.xml" "$WORK/out/A001.mxf" dnxhd "$FRAMES"
        w8=$WALL c8=$CPU p8=$PEAK_MB
        pictures "the 10-bit HD codec, 8 threads" A001 -i "$WORK/out/A001.mxf"
        q8=$PSNRS
    }
    hd10_theirs() {
        theirs "$WORK/out/ffmpeg.mxf" dnxhd "$FRAMES" -f image2 -framerate 24 -i "$WORK/A001/A001.%07d.dpx" \
            -vf "$TO709" "${DNXHD[@]}"
        fw=$WALL fc=$CPU
        pictures "FFmpeg's HD codec" A001 -i "$WORK/out/ffmpeg.mxf"
        qf=$PSNRS
    }
    in_turn hd10_ours hd10_theirs
    not_below "the 10-bit HD codec, 2 threads" "$q2" "$qf"
    not_below "the 10-bit HD codec, 8 threads" "$q8" "$qf"
    r2=$(ratio "$fw" "$w2") r8=$(ratio "$fw" "$w8") rc=$(ratio "$c2" "$fc") rc8=$(ratio "$c8" "$fc")
    printf '  10-bit HD codec: %s s (2 threads), %s s (8 threads, %s MB), FFmpeg %s s: frames/s %sx (2), %sx (8); processor time a frame %s ms (2 threads), %s ms (8), FFmpeg %s ms: %sx (2), %sx (8)\n' \
        "$w2" "$w8" "$p8" "$fw" "$r2" "$r8" "$(per_frame "$c2")" "$(per_frame "$c8")" "$(per_frame "$fc")" "$rc" "$rc8"
    record "hd10_fps_2_threads" "$r2"
    record "hd10_fps_8_threads" "$r8"
    record "hd10_cpu_per_frame" "$rc"
    record "hd10_cpu_per_frame_8" "$rc8"
}

# copy_bytes: cp + fdatasync of a file as large as our uncompressed output (made before the rounds); sets CW.
copy_bytes() {
    rm -f "$WORK/copy"
    warm "$WORK/unc8-bytes"
    timed sh -c 'cp "$0" "$1" && sync -d "$1"' "$WORK/unc8-bytes" "$WORK/copy"
    CW=$WALL
    rm -f "$WORK/copy"
}

# direct_bytes: the same file written unbuffered in the writer's block and flushed, the
# rate the disk takes our frames at (dd writes its last, partial block through the page
# cache, as the writer writes each frame's tail); sets DW.
direct_bytes() {
    rm -f "$WORK/direct"
    warm "$WORK/unc8-bytes"
    timed dd if="$WORK/unc8-bytes" of="$WORK/direct" bs="$DIRECT_BLOCK" oflag=direct conv=fdatasync status=none
    DW=$WALL
    cmp -s "$WORK/unc8-bytes" "$WORK/direct" || fail "dd oflag=direct did not write the bytes it read"
    rm -f "$WORK/direct"
}

road_unc8() {
    unc8_ours() {
        warm "$WORK/A001"
        ours unc8 "$WORK/unc8.xml" "$WORK/out/A001.mxf" rawvideo "$FRAMES"
        uw=$WALL uc=$CPU
        pictures "8-bit uncompressed" A001 -i "$WORK/out/A001.mxf"
        qu=$PSNRS
        ub=$(stat -c %s "$WORK/out/A001.mxf")
        rm -f "$WORK/out/A001.mxf"
    }
    unc8_theirs() {
        warm "$WORK/A001"
        theirs "$WORK/out/ffmpeg.uyvy" raw "$FRAMES" -f image2 -framerate 24 -i "$WORK/A001/A001.%07d.dpx" \
            -vf "$TO709" -c:v rawvideo -pix_fmt uyvy422 -f rawvideo
        fw=$WALL fc=$CPU
        pictures "FFmpeg's raw UYVY" A001 "${UYVY_IN[@]}" -i "$WORK/out/ffmpeg.uyvy"
        qf=$PSNRS
        rm -f "$WORK/out/ffmpeg.uyvy"
    }
    in_rotation unc8_ours unc8_theirs copy_bytes direct_bytes
    not_below "8-bit uncompressed" "$qu" "$qf"
    local bytes
    bytes=$(stat -c %s "$WORK/unc8-bytes")
    [[ $ub -eq $bytes ]] || fail "the uncompressed output holds $ub bytes, the copied file $bytes"
    rf=$(ratio "$fw" "$uw") rb=$(ratio "$CW" "$uw") rd=$(ratio "$DW" "$uw") rc=$(ratio "$uc" "$fc")
    printf '  8-bit uncompressed: %s s for %s bytes, frames/s %sx FFmpeg raw UYVY (%s s); bytes/s %sx cp + fdatasync of as many bytes (%s s), %sx dd oflag=direct conv=fdatasync of them in blocks of %s bytes (%s s); processor time a frame %s ms, FFmpeg %s ms: %sx\n' \
        "$uw" "$bytes" "$rf" "$fw" "$rb" "$CW" "$rd" "$DIRECT_BLOCK" "$DW" "$(per_frame "$uc")" "$(per_frame "$fc")" "$rc"
    record "unc8_fps" "$rf"
    record "unc8_bytes_to_cp" "$rb"
    record "unc8_bytes_to_dd_direct" "$rd"
    record "unc8_cpu_per_frame" "$rc"
}

# coded_road NAME CLIP WHAT RECORD [PLANES]: our batch NAME of CLIP and FFmpeg's run of
# THEIRS_IN (its input and filters) into the HD codec, in turn, checked and recorded as
# RECORD; our pictures must come within 1 dB of FFmpeg's unless PLANES says the caller
# holds them to FFmpeg's plane by plane instead.
coded_road() {
    local name=$1 clip=$2 what=$3 key=$4 by_planes=${5:-}
    coded_ours() {
        ours "$name" "$WORK/$name.xml" "$WORK/out/$clip.mxf" dnxhd "$FRAMES"
        w=$WALL c=$CPU m=$PEAK_MB
        pictures "$name, ours" "${OURS_REF:-$clip}" -i "$WORK/out/$clip.mxf"
        qo=$PSNRS
    }
    coded_theirs() {
        theirs "$WORK/out/ffmpeg.mxf" dnxhd "$FRAMES" "${THEIRS_IN[@]}" "${DNXHD[@]}"
        fw=$WALL fc=$CPU fm=$PEAK_MB
        pictures "$name, FFmpeg's" "$clip" -i "$WORK/out/ffmpeg.mxf"
        qf=$PSNRS
    }
    in_turn coded_ours coded_theirs
    [[ -n $by_planes ]] || not_below "$name" "$qo" "$qf"
    r=$(ratio "$fw" "$w") rc=$(ratio "$c" "$fc")
    printf '  %s %s: %s s (%s ms processor time a frame, peak %s MB), FFmpeg %s s (%s ms, peak %s MB): frames/s %sx, processor time %sx\n' \
        "$name" "$what" "$w" "$(per_frame "$c")" "$m" "$fw" "$(per_frame "$fc")" "$fm" "$r" "$rc"
    record "${key}_fps" "$r"
    record "${key}_cpu" "$rc"
}

road_movie() {
    for kind in "${MOVIES[@]}"; do
        name=${kind%%:*} clip=${kind##*:}
        THEIRS_IN=(-i "$WORK/$clip/$clip.mov")
        coded_road "$name" "$clip" "MOV to the HD codec" "movie_$name"
    done
}

road_scaled() {
    for kind in "${SCALED[@]}"; do
        IFS=: read -r name clip size <<<"$kind"
        # One scale filter does the size and the matrix at once.
        THEIRS_IN=(-f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.dpx" -vf "scale=1920:1080:${TO709#scale=}")
        # Their R'G'B' pictures are compared with FFmpeg's own scaling of the source, the
        # road of FFmpeg's output, so those are held only to the 30 dB floor: each Y, Cb
        # and Cr plane of each of our scaled pictures must come within 1 dB of FFmpeg's
        # against the exact reference.
        coded_road "$name" "$clip" "DPX scaled to 1080 and coded" "$name" planes
        planes "$name, ours" "$clip" -i "$WORK/out/$clip.mxf"
        local ours=$PLANES
        planes "$name, FFmpeg's" "$clip" -i "$WORK/out/ffmpeg.mxf"
        not_below "$name, the Y, Cb and Cr planes" "${ours% }" "${PLANES% }"
    done
}

# exr_road NAME WHAT: an OpenEXR road of EXRS into the HD codec, FFmpeg's side with one
# scale filter (the size too, where the files are larger than the output).
exr_road() {
    local name=$1 clip size filter=$TO709
    IFS=: read -r _ clip size _ <<<"$(printf '%s\n' "${EXRS[@]}" | grep "^$name:")"
    [[ $size == 1920x1080 ]] || filter="scale=1920:1080:${TO709#scale=}"
    THEIRS_IN=(-f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.exr" -vf "$filter")
    # Ours passes through the reader's curve and FFmpeg's does not: each is held to
    # its own reference.
    OURS_REF=${clip}curve coded_road "$name" "$clip" "$2" "$name" apart
}
road_exr() { exr_road exr "half-float OpenEXR (ZIP) to the HD codec"; }
road_exrfloat() { exr_road exrfloat "32-bit float OpenEXR (ZIP) to the HD codec"; }
road_exr4k() { exr_road exr4k "3840x2160 half-float OpenEXR (ZIP) scaled to 1080 and coded"; }
road_exrraw() { exr_road exrraw "uncompressed half-float OpenEXR to the HD codec"; }

road_png() {
    THEIRS_IN=(-f image2 -framerate 24 -i "$WORK/P001/P001.%07d.png" -vf "scale=1920:1080:${TO709#scale=}")
    # As the scaled DPX roads: each plane within 1 dB of FFmpeg's against the exact reference.
    coded_road png2k P001 "16-bit PNG scaled to 1080 and coded" png2k planes
    planes "png2k, ours" P001 -i "$WORK/out/P001.mxf"
    local ours=$PLANES
    planes "png2k, FFmpeg's" P001 -i "$WORK/out/ffmpeg.mxf"
    not_below "png2k, the Y, Cb and Cr planes" "${ours% }" "${PLANES% }"
}

# still_road NAME: a still road of STILLS, as the 16-bit PNG road: each plane within 1 dB
# of FFmpeg's against the exact reference.
still_road() {
    local FRAMES PICTURES SELECT kind clip ext what
    still_frames
    kind=$(printf '%s\n' "${STILLS[@]}" | grep "^$1:")
    IFS=: read -r _ clip _ ext _ what <<<"$kind"
    THEIRS_IN=(-f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.$ext" -vf "scale=1920:1080:${TO709#scale=}")
    coded_road "$1" "$clip" "$what scaled to 1080 and coded" "$1" planes
    planes "$1, ours" "$clip" -i "$WORK/out/$clip.mxf"
    local ours=$PLANES
    planes "$1, FFmpeg's" "$clip" -i "$WORK/out/ffmpeg.mxf"
    not_below "$1, the Y, Cb and Cr planes" "${ours% }" "${PLANES% }"
}
road_tif8() { still_road tif8; }
road_tif16() { still_road tif16; }
road_sgi() { still_road sgi; }
road_bmp() { still_road bmp; }
road_tga() { still_road tga; }
road_tgaraw() { still_road tgaraw; }
road_png8() { still_road png8; }
road_dpx8() { still_road dpx8; }
road_ppm8() { still_road ppm8; }
road_pcx() { still_road pcx; }
road_tgaim() { still_road tgaim; }
road_ppm10() { still_road ppm10; }

road_scan() {
    scan_ours() {
        warm_tree
        timed "$BIN/tvsample" --report "$WORK/tree" DPX
        [[ $(grep -c '^file' "$WORK/run.out") -eq 100000 ]] || fail "the whole-process scan did not list 100,000 files"
        w=$WALL c=$CPU
    }
    scan_theirs() {
        warm_tree
        timed "${WALK[@]}" "$WORK/tree"
        walk=$WALL walkcpu=$CPU
    }
    in_turn scan_ours scan_theirs
    r=$(ratio "$walk" "$w") rc=$(ratio "$c" "$walkcpu")
    # The fixed cost of the whole process: the same program over an empty folder.
    mkdir -p "$WORK/empty"
    timed "$BIN/tvsample" --report "$WORK/empty" DPX
    fixed=$WALL
    printf '  scan of 100,000 DPX as a whole process: %s s (%s s processor; %s s of it starting and ending: an empty folder), 8-reader walk %s s (%s s): files/s %sx, processor time %sx\n' \
        "$w" "$c" "$fixed" "$walk" "$walkcpu" "$r" "$rc"
    record "scan_whole_process" "$r"
    record "scan_cpu_to_walk" "$rc"
    record "scan_fixed_seconds" "$fixed"
    warm_tree
    "${PIN[@]}" "$BIN/Quaymark_bench" --benchmark_filter='ScanAgainstBareWalk' >"$WORK/bench.out" 2>&1 ||
        fail "the scan benchmark failed: $(tail -5 "$WORK/bench.out")"
    line=$(grep '^scan of' "$WORK/bench.out") || fail "the scan benchmark printed no result"
    echo "  in process: $line"
    record "scan_in_process" "$(sed -n 's/.*head [0-9]* files\/s, ratio \([0-9.]*\);.*/\1/p' <<<"$line")"
    # What eight bare threads of one process reach against the eight processes of the walk.
    bare=$(sed -n 's/.*(to find|xargs \([0-9.]*\)).*/\1/p' <<<"$line")
    record "scan_bare_threads_to_walk" "$bare"
    # Processor time against the walk's: the scan in process, and the eight bare threads,
    # which only open, ask and read each file (what any scan that reads every header pays).
    read -r scancpu barecpu xargscpu <<<"$(sed -n 's/.*processor time: scan \([0-9.]*\) s, [0-9]*-thread walk \([0-9.]*\) s, find|xargs \([0-9.]*\) s.*/\1 \2 \3/p' <<<"$line")"
    record "scan_in_process_cpu_to_walk" "$(ratio "$scancpu" "$xargscpu")"
    record "scan_bare_threads_cpu_to_walk" "$(ratio "$barecpu" "$xargscpu")"
    # The most a whole process could reach if its scan cost no more than those bare
    # threads: their time plus the program's start and end, against the walk.
    bound=$(awk -v b="$bare" -v f="$fixed" -v w="$walk" 'BEGIN { printf "%.2f", (b > 0 && w > 0 ? 1 / (1 / b + f / w) : 0) }')
    echo "  a whole process whose scan cost only the bare threads' time: files/s ${bound}x the walk"
    record "scan_whole_process_bound" "$bound"
}

# The scan of single stills: each kind's 10,000 against the walk of the same files, each file
# counted in the report; then 300 stills of 1920x1080 against 300 of 320x180 (time over time).
STILLS_WALK=(sh -c 'find "$0" -type f -print0 | xargs -0 -P8 head -c 2048 >/dev/null')
stills_scan() {
    warm "$WORK/stills/$1"
    timed "$BIN/tvsample" --report "$WORK/stills/$1"
    [[ $(grep -c '^file' "$WORK/run.out") -eq $2 ]] || fail "the scan of the $1 stills did not list $2 files"
}
road_stills() {
    local kind
    for kind in png tif jpg; do
        stills_ours() { stills_scan "$kind" 10000; w=$WALL; }
        stills_theirs() { warm "$WORK/stills/$kind"; timed "${STILLS_WALK[@]}" "$WORK/stills/$kind"; walk=$WALL; }
        in_turn stills_ours stills_theirs
        r=$(ratio "$walk" "$w")
        printf '  scan of 10,000 single %s stills of 320x180: %s s, 8-reader walk %s s: files/s %sx\n' "$kind" "$w" "$walk" "$r"
        record "stills_${kind}_to_walk" "$r"
    done
    stills_big() { stills_scan hd 300; big=$WALL; }
    stills_small() { stills_scan sd 300; small=$WALL; }
    in_turn stills_big stills_small
    r=$(ratio "$big" "$small")
    printf '  scan of 300 PNG stills of 1920x1080 %s s, of 320x180 %s s: %sx the time\n' "$big" "$small" "$r"
    record "stills_1080_to_180" "$r"
}

# The sample maker writing a sequence of 16x16 DPX frames into one folder, each frame a whole
# file of its own, and their batch: 1,000 frames against 8,000, which should cost little more
# than eight times as much (each write's clearing of what ended writers left lists the folder
# once a process, not once a frame). Each run's frames are counted and its last one read back.
frames_run() {
    rm -rf "$WORK/frames"
    timed "$BIN/tvsample" "$WORK/frames" "$1" 16 16 mxf
    local count last
    count=$(find "$WORK/frames/A001" -name '*.dpx' | wc -l)
    [[ $count -eq $1 ]] || fail "the sample maker wrote $count frames of $1"
    last=$(printf '%s/frames/A001/A001.%07d.dpx' "$WORK" $((86400 + $1 - 1)))
    [[ $(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$last") == dpx,16,16 ]] ||
        fail "FFmpeg does not read $last as a 16x16 DPX frame"
    [[ -s $WORK/frames/A001.xml ]] || fail "the sample maker wrote no batch file"
}
road_frames() {
    frames_few() { frames_run 1000; f1=$WALL; }
    frames_many() { frames_run 8000; f8=$WALL; }
    in_turn frames_few frames_many
    r=$(ratio "$f8" "$f1")
    printf '  1,000 frames into one folder %s s, 8,000 %s s: %sx the time for 8x the frames\n' "$f1" "$f8" "$r"
    record "frames_8000_to_1000" "$r"
}

# The project file the whole-process pair runs on: the project's own save of the
# benchmark's 10,000 clips, written again by each in-process run.
PROJECT=$WORK/project/project.xml
road_project() {
    mkdir -p "$WORK/project"
    TOVALINE_BENCH_PROJECT=$PROJECT "${PIN[@]}" "$BIN/Quaymark_bench" --benchmark_filter='LoadAndSaveAgainstXmllint' \
        >"$WORK/bench.out" 2>&1 || fail "the project benchmark failed: $(tail -5 "$WORK/bench.out")"
    line=$(grep '^project of' "$WORK/bench.out") || fail "the project benchmark printed no result: $(tail -5 "$WORK/bench.out")"
    grep -q 'byte for byte the tree writer' <<<"$line" || fail "the saved project differs from the tree writer's: $line"
    [[ -s $PROJECT ]] || fail "the project benchmark did not save $PROJECT"
    echo "  in process: $line"
    record "project_load_to_xmllint" "$(sed -n 's/.*; load \([0-9.]*\)x, save.*/\1/p' <<<"$line")"
    record "project_save_to_xmllint" "$(sed -n 's/.*x, save \([0-9.]*\)x xmllint.*/\1/p' <<<"$line")"
    # Whole processes on the same file doing the same work: the bench program doing one
    # load and one save (made durable, as every save is) and nothing else, against
    # xmllint parsing the file and writing it out again, flushed with its folder.
    cp "$PROJECT" "$WORK/project-loaded.xml"
    project_ours() {
        timed env TOVALINE_BENCH_PROJECT="$PROJECT" "$BIN/Quaymark_bench" --benchmark_filter='LoadAndSaveAlone'
        pw=$WALL pc=$CPU pm=$PEAK_MB
        alone=$(grep '^project alone:' "$WORK/run.out") || fail "the whole-process load and save printed no result: $(tail -5 "$WORK/run.out")"
        # Attributes come in the order of Qt's hash of their names, which each process
        # seeds afresh: where the bytes differ, xmllint's canonical forms must not.
        cmp -s "$WORK/project-loaded.xml" "$PROJECT" ||
            cmp -s <(xmllint --c14n "$WORK/project-loaded.xml") <(xmllint --c14n "$PROJECT") ||
            fail "the project saved by the whole-process run is not the file it loaded (xmllint --c14n of each differ)"
    }
    mkdir -p "$WORK/lint"
    project_theirs() {
        rm -f "$WORK/lint/project.xml"
        timed sh -c 'xmllint --output "$1" "$0" && sync "$1" "${1%/*}"' "$PROJECT" "$WORK/lint/project.xml"
        lw=$WALL lc=$CPU lm=$PEAK_MB
        cmp -s "$PROJECT" "$WORK/lint/project.xml" ||
            cmp -s <(xmllint --c14n "$PROJECT") <(xmllint --c14n "$WORK/lint/project.xml") ||
            fail "xmllint did not write the project file out again as it read it"
    }
    in_turn project_ours project_theirs
    local inside
    inside=$(sed -n 's/^project alone: load \([0-9.]*\) s, save \([0-9.]*\) s$/\1 \2/p' <<<"$alone")
    read -r load save <<<"$inside"
    [[ -n $save ]] || fail "the whole-process load and save printed \"$alone\""
    rw=$(ratio "$pw" "$lw") rc=$(ratio "$pc" "$lc")
    printf '  whole process: load and save %s s (%s s processor, peak %s MB; inside it the load %s s, the save %s s, the rest %s s starting and ending), xmllint reading and writing it %s s (%s s processor, peak %s MB): time %sx, processor time %sx\n' \
        "$pw" "$pc" "$pm" "$load" "$save" "$(awk -v w="$pw" -v l="$load" -v s="$save" 'BEGIN { printf "%.2f", w - l - s }')" \
        "$lw" "$lc" "$lm" "$rw" "$rc"
    record "project_whole_process_to_xmllint" "$rw"
    record "project_whole_process_cpu" "$rc"
}

ORDER=()
for road in hd10 unc8 movie scaled exr exrfloat exr4k exrraw png $STILL_ROADS scan stills frames project; do
    has "$road" && ORDER+=("$road")
done
for ROUND in $(seq 0 "$ROUNDS"); do
    if ((ROUND == 0)); then
        echo "== warm-up round, not counted (load $(cut -d' ' -f1-3 /proc/loadavg), $CORE_COUNT cores${CORES:+ $CORES})"
    else
        echo "== round $ROUND of $ROUNDS (load $(cut -d' ' -f1-3 /proc/loadavg), $CORE_COUNT cores${CORES:+ $CORES})"
        LOADS+=("$(cut -d' ' -f1 /proc/loadavg)")
    fi
    # The roads in an order that moves on by one each round.
    for ((i = 0; i < ${#ORDER[@]}; ++i)); do
        "road_${ORDER[(i + ROUND) % ${#ORDER[@]}]}"
    done
done

echo "== medians and ranges of $ROUNDS rounds ($(date -u '+%Y-%m-%d %H:%M UTC'), load at the rounds' starts ${LOADS[*]}, at the end $(cut -d' ' -f1 /proc/loadavg); $CORE_COUNT cores${CORES:+ $CORES} of $(nproc --all); frames/s and bytes/s ratios: ours over the anchor's, higher is better; time ratios: lower is better)"
awk '{ values[$1] = values[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END {
         for (i = 1; i <= n; ++i) {
             k = split(substr(values[order[i]], 2), v, " ")
             for (a = 1; a <= k; ++a) for (b = a + 1; b <= k; ++b) if (v[b] + 0 < v[a] + 0) { t = v[a]; v[a] = v[b]; v[b] = t }
             median = k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
             printf "  %-26s median %.2f, range %s-%s (rounds: %s)\n", order[i], median, v[1], v[k], substr(values[order[i]], 2)
         }
     }' "$RESULTS"
