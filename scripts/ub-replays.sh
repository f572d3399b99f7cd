#!/usr/bin/env bash
# Runs every fuzz target's corpus replay program over its target's own corpus, built
# by clang with all of clang's undefined-behaviour checks, halting at the first that
# fires (pointer overflow among them: GCC's check in the sanitizer build does not
# flag an offset added to a null pointer). The build compiles at -O0 without line
# tables, and only the libraries the replays link. scripts/unit-check.sh makes it
# in its clang pass (compiling those units there rather than only checking them);
# scripts/test.sh runs the replays from that build.
#   scripts/ub-replays.sh [build-dir]   configures the build (default build-ub-replays)
#                                       when it has none, builds the replays, runs them
#   scripts/ub-replays.sh --settings    prints the build's CMake settings, one a line
#   scripts/ub-replays.sh --build DIR   builds the replays of a configured build and
#                                       prints the sources compiled for them
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
settings=(-DTOVALINE_UB_REPLAYS=ON -DTOVALINE_UNITY=ON -DTOVALINE_CLANG_PCH=ON -DTOVALINE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g0" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g0")

# The replay programs the build $1 names.
replays_of() {
  ninja -C "$1" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz_[A-Za-z0-9_]*_replay\): phony$/\1/p'
}

# Builds the replay programs of the build $1 (none for a tree without fuzz targets),
# every unit the compiler fails named with its words; prints the source of every unit
# compiled for them.
build_replays() {
  local dir="$1" replays
  mapfile -t replays < <(replays_of "$dir")
  [ ${#replays[@]} -gt 0 ] || return 0
  # What the compiler says is shown when the build fails: the syntax check shows no more.
  if ! ninja -C "$dir" -k 0 "${replays[@]}" >"$dir/replay-build.log" 2>&1; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$dir/replay-build.log" >&2
    return 1
  fi
  ninja -C "$dir" -t commands "${replays[@]}" | sed -n 's/.* -c \([^ ]*\)$/\1/p; s/.* -c \([^ ]*\) .*/\1/p' | sort -u
}

case "${1:-}" in
-h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
--settings) printf '%s\n' "${settings[@]}"; exit 0 ;;
--build) build_replays "$(realpath -m "$2")"; exit ;;
esac
build="$(realpath -m "${1:-$root/build-ub-replays}")"
if [ ! -f "$build/CMakeCache.txt" ]; then
  if ! command -v clang++ >/dev/null; then
    echo "ub-replays: clang++ is not installed (scripts/debian-test-packages.txt lists it)" >&2
    exit 1
  fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${settings[@]}" >/dev/null
fi
if [ -z "$(replays_of "$build")" ]; then
  echo "ub-replays: the build names no replay program" >&2
  exit 1
fi
build_replays "$build" >/dev/null
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$build" -R '\.CorpusReplay$' --output-on-failure -j "$(nproc)" --timeout 600
