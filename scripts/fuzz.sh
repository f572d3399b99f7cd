#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its corpus for a
# given time under a memory ceiling, a few at once, then prints one line per
# target: the executions, the coverage (edges and features) and whether it
# found anything.
#
# Usage: scripts/fuzz.sh [-t seconds] [-j parallel] [-b build-dir] [--all | target...]
#   -t  seconds each target runs (default 300)
#   -j  targets run at the same time, one core each (default 4)
#   -b  the fuzz build folder (default build-fuzz); FUZZ_BUILD_JOBS compile jobs (default 3)
#   --all  every fuzz target of the tree, not only the readers listed below
# Inputs that find a fault go to <build>/fuzz-findings/<target>/; new inputs
# the runs find go to <build>/fuzz-work/<target>/, never into the tree. Once a
# fault is mended, copy its input into the target's corpus as a regression seed.
# After scripts/fuzz-libraries.sh the image libraries run instrumented too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=300
parallel=4
build="$root/build-fuzz"
all=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
  -t) seconds="$2"; shift 2 ;;
  -j) parallel="$2"; shift 2 ;;
  -b) build="$(realpath -m "$2")"; shift 2 ;;
  --all) all=1; shift ;;
  -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
  -*) echo "fuzz.sh: unknown option $1" >&2; exit 1 ;;
  *) targets+=("$1"); shift ;;
  esac
done

# The targets that read what a user can hand the program: scanned media of every
# kind (movies through the movie decoder program's reader; with the timecodes
# and import settings the scan and transcode ask of them), the scan's grouping of
# the files it reads into clips, a file's sound tracks joined into a clip's
# channels, MXF and AAF files, OMF stores, batch, project and preset files, LUT
# files, and the stored streams that project and effect files carry.
readers=(
  harlen_fuzz_dpx_header harlen_fuzz_dpx_reader harlen_fuzz_cineon_header harlen_fuzz_cineon_reader
  harlen_fuzz_png_reader harlen_fuzz_targa_header harlen_fuzz_targa_reader harlen_fuzz_tiff_reader
  harlen_fuzz_sgi_reader harlen_fuzz_bmp_reader harlen_fuzz_image_files harlen_fuzz_still_kinds harlen_fuzz_audio_readers harlen_fuzz_qt_answers
  harlen_fuzz_composition_answers harlen_fuzz_red_sidecar harlen_fuzz_dpx_timecode Olvaris_fuzz_exr_reader
  Olvaris_fuzz_exr_settings
  Zandor_fuzz_frame_headers Zandor_fuzz_gen_file Zandor_fuzz_sequence_names Zandor_fuzz_omf_weave
  AAFCOAPI_fuzz_klv_reader tessel_fuzz_mxf_header tessel_fuzz_mxf_index tessel_fuzz_mxf_essence_index
  traskel_fuzz_body_partition
  Plimsol_fuzz_plimsol_store tessel_fuzz_omf_sound_header tessel_fuzz_mob_chains tessel_fuzz_container_data
  Quaymark_fuzz_project_files Quaymark_fuzz_presets_file Quaymark_fuzz_name_texts Quaymark_fuzz_grouping
  Quaymark_fuzz_sound_join TovalineLib_fuzz_document_load
  dovrik_fuzz_preset_stream dovrik_fuzz_project_info dovrik_fuzz_project_file_list glaver_fuzz_preset_load
  zephal_fuzz_lut_files
  corbel_fuzz_container_stream corbel_fuzz_plugin_effect corbel_fuzz_media_renderer ZRK_fuzz_title
  ZRK_fuzz_cc_blob tessel_fuzz_effect_values tessel_fuzz_parameter_values tessel_fuzz_value_texts
  tessel_fuzz_channel_items Cindrax_fuzz_movie_reader
)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTOVALINE_FUZZ=ON -DTOVALINE_UNITY=ON -DTOVALINE_CLANG_PCH=ON \
    -DTOVALINE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if [ "$all" = 1 ]; then
  mapfile -t targets < <(ls "$build/fuzz-corpora")
elif [ ${#targets[@]} -eq 0 ]; then
  targets=("${readers[@]}")
fi
for t in "${targets[@]}"; do
  [ -f "$build/fuzz-corpora/$t" ] || { echo "fuzz.sh: no fuzz target $t in this tree" >&2; exit 1; }
done
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-3}" --target "${targets[@]}"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# See scripts/test.sh for the thread-local interception of GCC-built Qt.
export ASAN_OPTIONS="${ASAN_OPTIONS:-intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The image libraries built with the fuzz instrumentation (scripts/fuzz-libraries.sh)
# stand in for the installed ones of their names once all of them are built.
if [ -f "$build/instrumented/built" ]; then
  export LD_LIBRARY_PATH="$build/instrumented/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  echo "fuzz.sh: the targets run over the instrumented libraries of $build/instrumented/lib" >&2
fi
logs="$build/fuzz-logs"
mkdir -p "$logs"

run_one() {
  local t="$1" corpus
  corpus="$(head -n 1 "$build/fuzz-corpora/$t")"
  mkdir -p "$build/fuzz-work/$t" "$build/fuzz-findings/$t"
  # The tree's corpus is read; what the run adds goes to the work folder. An input is
  # slow only past the time limit: the PNG reader's seed of its largest picture takes
  # 13-25 s, which libFuzzer's own mark for slow inputs (10 s) would count as a finding.
  (cd "$build/fuzz-findings/$t" &&
    "$build/bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=60 \
      -report_slow_units=60 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t/" \
      "$build/fuzz-work/$t" "$corpus") >"$logs/$t.log" 2>&1 || true
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-36s %12s %8s %8s  %s\n' target executions cov ft result
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)"
  finding="$(grep -o 'Test unit written to [^ ]*' "$log" | tail -n 1 | sed 's/Test unit written to //' || true)"
  if [ -n "$finding" ]; then
    result="FOUND $finding"
    status=1
  elif grep -q 'Done [0-9]* runs' "$log"; then
    result=clean
  else
    result="did not finish: see $log"
    status=1
  fi
  printf '%-36s %12s %8s %8s  %s\n' "$t" "${runs:--}" "${cov:--}" "${ft:--}" "$result"
done
exit "$status"
