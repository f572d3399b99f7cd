#!/usr/bin/env bash
# Every road of the system set against the tool it is measured by, whole
# processes on the same cores, rounds interleaved (our side and its anchor one
# after the other, then the next road), every output checked: ffprobe counts
# the frames of each transcode and of FFmpeg's file, the saved project must be
# byte for byte the file the tree writer gives. Prints each round's ratios,
# then their medians, with the machine's load and cores.
#
#   scripts/bench-roads.sh [build folder (build-rel)] [rounds (3)]
#   CORES=2-7 scripts/bench-roads.sh      pins both sides to those cores
#   ROADS="hd10 scan" scripts/bench-roads.sh   runs only the roads named
#
# Roads: hd10 (240 1080 10-bit DPX to the 10-bit HD codec, the batch's 2
# threads and 8, against FFmpeg's dnxhd into mxf_opatom), unc8 (8-bit
# uncompressed against FFmpeg's raw UYVY, and its bytes a second against cp +
# fdatasync), movie (48 ProRes 422 and 48 H.264 frames in MOV to the HD codec,
# against FFmpeg decoding and encoding the same file: once without colour tags,
# which are taken as BT.601 and so go through RGB into the HD codec's BT.709, and
# once tagged BT.709 as HD cameras write them, whose codes go to the codec as
# they are), scaled (2K and 720x486
# DPX the preset scales to 1080, against FFmpeg with its scaler), scan (100,000
# DPX: the scan in process and as a whole process against an 8-reader walk),
# project (load and save of 10,000 clips through the library's LoadFile and
# SaveFile, the road of the GUI's Open Project and Save Project; the load reads
# its clips' files on up to 8 threads, the save and xmllint --noout, its anchor,
# run on one; the benchmark prints the load's threads and processor time). Needs a
# Release build with -DTOVALINE_BENCH=ON, ffmpeg, ffprobe, xmllint, python3.
set -euo pipefail

BUILD=$(cd "${1:-build-rel}" && pwd)
ROUNDS=${2:-3}
ROADS=${ROADS:-"hd10 unc8 movie scaled scan project"}
BIN=$BUILD/bin
for program in "$BIN/Tovaline" "$BIN/tvsample" "$BIN/Quaymark_bench"; do
    [[ -x $program ]] || { echo "missing $program: build the Release tree with -DTOVALINE_BENCH=ON" >&2; exit 2; }
done
for tool in ffmpeg ffprobe xmllint python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/bench-roads.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PIN=()
[[ -n ${CORES:-} ]] && PIN=(taskset -c "$CORES")
CORE_COUNT=$("${PIN[@]}" nproc)
# Our programs run over a copy of the build's registry, so the runs change nothing of the build's.
for part in "" -wal -shm; do
    [[ -e $BUILD/registry.db$part ]] && cp "$BUILD/registry.db$part" "$WORK/registry.db$part"
done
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

# record ROAD RATIO: one round's ratio of a road, printed and kept for the medians.
record() {
    echo "$1 $2" >>"$RESULTS"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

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
draw() { # folder name size frames pixel-format
    mkdir -p "$1"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$3:rate=24" -frames:v "$4" -pix_fmt "$5" \
        "$1/$2.%07d.dpx"
    sync -d "$1"/*.dpx
}
if has hd10 || has unc8; then
    draw "$WORK/A001" A001 1920x1080 240 gbrp10le
    mkdir -p "$WORK/out"
    has hd10 && batch "$WORK/A001" "$WORK/hd10_2.xml" "$WORK/out/A001.mxf" 10 1235 2 &&
        sed "s|<Local>2</Local>|<Local>8</Local>|" "$WORK/hd10_2.xml" >"$WORK/hd10_8.xml"
    has unc8 && batch "$WORK/A001" "$WORK/unc8.xml" "$WORK/out/A001.mxf" 8 1 2
fi
if has movie; then
    mkdir -p "$WORK/M001" "$WORK/M002" "$WORK/M003" "$WORK/M004" "$WORK/out"
    BT709=(-vf scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv)
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 48 -c:v prores_ks \
        -profile:v 2 -pix_fmt yuv422p10le "$WORK/M001/M001.mov"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 48 -c:v libx264 \
        -pix_fmt yuv420p "$WORK/M002/M002.mov"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 48 "${BT709[@]}" \
        -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le "$WORK/M003/M003.mov"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 48 "${BT709[@]}" \
        -c:v libx264 -pix_fmt yuv420p "$WORK/M004/M004.mov"
    sync -d "$WORK"/M00?/*.mov
    batch "$WORK/M001" "$WORK/prores.xml" "$WORK/out/M001.mxf" 10 1235 2
    batch "$WORK/M002" "$WORK/h264.xml" "$WORK/out/M002.mxf" 10 1235 2
    batch "$WORK/M003" "$WORK/prores709.xml" "$WORK/out/M003.mxf" 10 1235 2
    batch "$WORK/M004" "$WORK/h264709.xml" "$WORK/out/M004.mxf" 10 1235 2
fi
if has scaled; then
    mkdir -p "$WORK/out"
    draw "$WORK/S001" S001 2048x1080 48 gbrp10le
    draw "$WORK/S002" S002 720x486 48 gbrp10le
    batch "$WORK/S001" "$WORK/scaled2k.xml" "$WORK/out/S001.mxf" 10 1235 2
    batch "$WORK/S002" "$WORK/scaledsd.xml" "$WORK/out/S002.mxf" 10 1235 2
fi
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
    find "$WORK/tree" -name '*.dpx' -print0 | xargs -0 -P8 head -c 2048 >/dev/null
fi

WALK=(sh -c 'find "$0" -name "*.dpx" -print0 | xargs -0 -P8 head -c 2048 >/dev/null')

for round in $(seq 1 "$ROUNDS"); do
    echo "== round $round of $ROUNDS (load $(cut -d' ' -f1-3 /proc/loadavg), $CORE_COUNT cores${CORES:+ $CORES})"
    if has hd10; then
        ours hd10 "$WORK/hd10_2.xml" "$WORK/out/A001.mxf" dnxhd 240
        w2=$WALL c2=$CPU
        ours hd10 "$WORK/hd10_8.xml" "$WORK/out/A001.mxf" dnxhd 240
        w8=$WALL p8=$PEAK_MB
        theirs "$WORK/out/ffmpeg.mxf" dnxhd 240 -f image2 -framerate 24 -i "$WORK/A001/A001.%07d.dpx" "${DNXHD[@]}"
        r2=$(ratio "$WALL" "$w2") r8=$(ratio "$WALL" "$w8") rc=$(ratio "$c2" "$CPU")
        printf '  10-bit HD codec: %s s (2 threads), %s s (8 threads, %s MB), FFmpeg %s s: frames/s %sx (2), %sx (8); processor time a frame %sx (%s s against %s s)\n' \
            "$w2" "$w8" "$p8" "$WALL" "$r2" "$r8" "$rc" "$c2" "$CPU"
        record "hd10_fps_2_threads" "$r2"
        record "hd10_fps_8_threads" "$r8"
        record "hd10_cpu_per_frame" "$rc"
    fi
    if has unc8; then
        ours unc8 "$WORK/unc8.xml" "$WORK/out/A001.mxf" rawvideo 240
        w=$WALL bytes=$(stat -c %s "$WORK/out/A001.mxf")
        theirs "$WORK/out/ffmpeg.uyvy" raw 240 -f image2 -framerate 24 -i "$WORK/A001/A001.%07d.dpx" \
            -c:v rawvideo -pix_fmt uyvy422 -f rawvideo
        rf=$(ratio "$WALL" "$w")
        rm -rf "$WORK/copy"
        timed sh -c 'cp -r "$0" "$1" && sync -d "$1"/*' "$WORK/A001" "$WORK/copy"
        source_bytes=$(du -sb "$WORK/A001" | cut -f1)
        rm -rf "$WORK/copy"
        rb=$(awk -v ob="$bytes" -v ow="$w" -v cb="$source_bytes" -v cw="$WALL" 'BEGIN { printf "%.3f", (ob / ow) / (cb / cw) }')
        printf '  8-bit uncompressed: %s s, frames/s %sx FFmpeg raw UYVY; bytes/s %sx cp + fdatasync (%s s)\n' \
            "$w" "$rf" "$rb" "$WALL"
        record "unc8_fps" "$rf"
        record "unc8_bytes_to_cp" "$rb"
    fi
    if has movie; then
        for kind in prores:M001 h264:M002 prores709:M003 h264709:M004; do
            name=${kind%%:*} clip=${kind##*:}
            ours "$name" "$WORK/$name.xml" "$WORK/out/$clip.mxf" dnxhd 48
            w=$WALL c=$CPU
            theirs "$WORK/out/ffmpeg.mxf" dnxhd 48 -i "$WORK/$clip/$clip.mov" "${DNXHD[@]}"
            r=$(ratio "$WALL" "$w") rc=$(ratio "$c" "$CPU")
            printf '  %s MOV to the HD codec: %s s (%s s processor), FFmpeg %s s (%s s): frames/s %sx, processor time %sx\n' \
                "$name" "$w" "$c" "$WALL" "$CPU" "$r" "$rc"
            record "movie_${name}_fps" "$r"
            record "movie_${name}_cpu" "$rc"
        done
    fi
    if has scaled; then
        for kind in scaled2k:S001 scaledsd:S002; do
            name=${kind%%:*} clip=${kind##*:}
            ours "$name" "$WORK/$name.xml" "$WORK/out/$clip.mxf" dnxhd 48
            w=$WALL c=$CPU
            theirs "$WORK/out/ffmpeg.mxf" dnxhd 48 -f image2 -framerate 24 -i "$WORK/$clip/$clip.%07d.dpx" \
                -vf scale=1920:1080 "${DNXHD[@]}"
            r=$(ratio "$WALL" "$w") rc=$(ratio "$c" "$CPU")
            printf '  %s DPX scaled to 1080 and coded: %s s (%s s processor), FFmpeg %s s (%s s): frames/s %sx, processor time %sx\n' \
                "$name" "$w" "$c" "$WALL" "$CPU" "$r" "$rc"
            record "${name}_fps" "$r"
            record "${name}_cpu" "$rc"
        done
    fi
    if has scan; then
        timed "$BIN/tvsample" --report "$WORK/tree" DPX
        [[ $(grep -c '^file' "$WORK/run.out") -eq 100000 ]] || fail "the whole-process scan did not list 100,000 files"
        w=$WALL c=$CPU
        timed "${WALK[@]}" "$WORK/tree"
        r=$(ratio "$WALL" "$w") walk=$WALL walkcpu=$CPU rc=$(ratio "$c" "$CPU")
        # The fixed cost of the whole process: the same program over an empty folder.
        mkdir -p "$WORK/empty"
        timed "$BIN/tvsample" --report "$WORK/empty" DPX
        fixed=$WALL
        printf '  scan of 100,000 DPX as a whole process: %s s (%s s processor; %s s of it starting and ending: an empty folder), 8-reader walk %s s (%s s): files/s %sx, processor time %sx\n' \
            "$w" "$c" "$fixed" "$walk" "$walkcpu" "$r" "$rc"
        record "scan_whole_process" "$r"
        record "scan_cpu_to_walk" "$rc"
        record "scan_fixed_seconds" "$fixed"
        "${PIN[@]}" "$BIN/Quaymark_bench" --benchmark_filter='ScanAgainstBareWalk' >"$WORK/bench.out" 2>&1 ||
            fail "the scan benchmark failed: $(tail -5 "$WORK/bench.out")"
        line=$(grep '^scan of' "$WORK/bench.out") || fail "the scan benchmark printed no result"
        echo "  in process: $line"
        record "scan_in_process" "$(sed -n 's/.*head [0-9]* files\/s, ratio \([0-9.]*\);.*/\1/p' <<<"$line")"
        # What eight bare threads of one process reach against the eight processes of the walk.
        bare=$(sed -n 's/.*(to find|xargs \([0-9.]*\)).*/\1/p' <<<"$line")
        record "scan_bare_threads_to_walk" "$bare"
        # The most a whole process could reach if its scan cost no more than those bare
        # threads: their time plus the program's start and end, against the walk.
        bound=$(awk -v b="$bare" -v f="$fixed" -v w="$walk" 'BEGIN { printf "%.2f", (b > 0 && w > 0 ? 1 / (1 / b + f / w) : 0) }')
        echo "  a whole process whose scan cost only the bare threads' time: files/s ${bound}x the walk"
        record "scan_whole_process_bound" "$bound"
    fi
    if has project; then
        "${PIN[@]}" "$BIN/Quaymark_bench" --benchmark_filter='LoadAndSaveAgainstXmllint' >"$WORK/bench.out" 2>&1 ||
            fail "the project benchmark failed: $(tail -5 "$WORK/bench.out")"
        line=$(grep '^project of' "$WORK/bench.out") || fail "the project benchmark printed no result"
        grep -q 'byte for byte the tree writer' <<<"$line" || fail "the saved project differs from the tree writer's: $line"
        echo "  $line"
        record "project_load_to_xmllint" "$(sed -n 's/.*; load \([0-9.]*\)x, save.*/\1/p' <<<"$line")"
        record "project_save_to_xmllint" "$(sed -n 's/.*x, save \([0-9.]*\)x xmllint.*/\1/p' <<<"$line")"
    fi
done

echo "== medians of $ROUNDS rounds ($(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg), $CORE_COUNT cores${CORES:+ $CORES}; frames/s and bytes/s ratios: ours over the anchor's, higher is better; time ratios: lower is better)"
awk '{ values[$1] = values[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END {
         for (i = 1; i <= n; ++i) {
             k = split(substr(values[order[i]], 2), v, " ")
             for (a = 1; a <= k; ++a) for (b = a + 1; b <= k; ++b) if (v[b] + 0 < v[a] + 0) { t = v[a]; v[a] = v[b]; v[b] = t }
             median = k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
             printf "  %-26s median %.2f (rounds: %s)\n", order[i], median, substr(values[order[i]], 2)
         }
     }' "$RESULTS"
