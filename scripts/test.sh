#!/usr/bin/env bash
# Builds everything in build-test/ (or $BUILD_DIR) with the address and undefined-behaviour
# sanitizers and runs every test; the cases under a limit on the address space run in a
# build without them, at -O2 (build-test/plain/, checked for calls of pure virtual methods),
# every unit is checked to compile on its own, every fuzz target's corpus replays under
# clang's undefined-behaviour checks (scripts/ub-replays.sh), and no write of the product
# goes by a name outside the platform layer (scripts/write-roads.py). Installs the Debian
# packages of scripts/debian-packages.txt (the build's) and scripts/debian-test-packages.txt
# (the tests', the benchmarks' and the fuzz build's) first (as root, or with sudo).
set -euo pipefail
case "${1:-}" in
-h | --help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-test}"
"$root/scripts/install-deps.sh" debian-packages.txt debian-test-packages.txt
t0=$(date +%s)
# -Og with line tables keeps sanitizer reports readable at a fraction of the compile time:
# the libraries compiled about 18 % faster than at -O1 and the tests ran about 3 % longer.
# No test runs a benchmark program, and timings under the sanitizers mean nothing:
# the test build leaves them out (a Release build makes them, as the README says).
mkdir -p "$build"
# The cases under a limit on the address space cannot run under the sanitizers, whose
# shadow memory takes terabytes of it: a build without them, of the console's and the
# project's test programs and what they run (unity batches, without line tables),
# runs them as tests of the sanitizer build. It optimises as the README's build does
# (-O2), so that a virtual call the optimizer turns into a call of a pure virtual
# method, which only devirtualization writes, is found in its objects.
plain="$build/plain"
{
  cmake -S "$root" -B "$plain" -G Ninja -DTOVALINE_SANITIZE=OFF -DTOVALINE_UNITY=ON -DTOVALINE_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0" >/dev/null
  cmake --build "$plain" --target Tovaline_tests Quaymark_tests
  "$root/scripts/build.sh" "$build" -DTOVALINE_SANITIZE=ON -DTOVALINE_UNITY=ON -DTOVALINE_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALINE_PLAIN_BUILD="$plain" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1"
} 2>&1 | tee "$build/build-output.log"
t1=$(date +%s)
# The build prints no warning: one fails the run, after the tests have reported. The
# compiler cache replays the warnings of a unit it serves, so the build of a fresh clone
# shows every warning of the tree (an incremental build only those of what it compiled).
# The compiler says nothing of the system's headers, which are no part of the tree.
warnings=$(grep -E '(^|: )warning:' "$build/build-output.log" || true)
# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a thread-local block
# that lands 16 bytes into a page for one with a header of glibc before 2.25 and
# reads the two words before it as an address and a length; LeakSanitizer's
# tracer then dies at the exit-time scan ("Tracer caught signal 11") now and then,
# in programs whose loaded modules have thread-local data. The leak scan stays.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
[[ "$ASAN_OPTIONS" == *intercept_tls_get_addr* ]] || ASAN_OPTIONS="$ASAN_OPTIONS:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
# The tests read the fonts through a cache of their own: a system cache of a font
# folder that another program left stale or empty would change what they draw. The
# folder is one every user can read, as the cases that run as nobody draw too.
fonts="$(mktemp -d /tmp/tovaline-test-fonts.XXXXXX)"
trap 'rm -rf "$fonts"' EXIT
chmod 755 "$fonts"
mkdir "$fonts/cache"
cat >"$fonts/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <cachedir>$fonts/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
export FONTCONFIG_FILE="$fonts/fonts.conf"
status=0
log="$build/ctest-output.log"
# Each test program runs as one test (see tovaline_add_gtest); its cases' results
# are listed from the XML files it writes. A failing program's whole output is shown.
rm -rf "$build/test-results"
# Test inputs made once per run and shared by test programs start afresh.
rm -rf "$build/test-cache"
# One program more than the processors: a program that waits (for a window, a file another
# holds, a program it started) leaves its processor to the one beside it.
ctest --test-dir "$build" --output-on-failure --test-output-size-failed 4000000 -j "$(($(nproc) + 1))" \
  --timeout 600 2>&1 | tee "$log" || status=$?
t2=$(date +%s)
"$root/scripts/gtest-results.sh" "$build" || true
echo "build took $((t1 - t0)) s, tests took $((t2 - t1)) s"
"$root/scripts/ci-timings.sh" "$build" 10 || true
# The builds above compile their files in batches, where one file can lean on what an
# earlier file of its batch included; the default build compiles each alone. And the
# fuzz build is made by clang, which refuses some things GCC takes. Every unit is checked
# here alone (by clang, whose precompiled headers keep their templates' instances; GCC
# compiled every unit in the batches above) and in the fuzz build's batches with clang,
# so that the default build and scripts/fuzz.sh keep building.
t3=$(date +%s)
# Every file and folder the product writes goes through the platform layer's made-file road:
# a write, rename or folder made by name elsewhere fails the run, named by file and line. The
# check reads only the sources, on one processor: it runs beside the unit check, and what it
# says follows the replays.
roads="$build/write-roads.log"
python3 "$root/scripts/write-roads.py" "$root" >"$roads" 2>&1 &
roads_check=$!
"$root/scripts/unit-check.sh" "$build/unit-check" || status=1
# Every fuzz target's corpus replay, built in the unit check's clang pass with all of
# clang's undefined-behaviour checks (the sanitizer build's GCC does not flag an offset
# added to a null pointer), runs over its target's own corpus and halts at the first.
t4=$(date +%s)
"$root/scripts/ub-replays.sh" "$build/unit-check/clang" || status=1
echo "the replays under clang's undefined-behaviour checks took $(($(date +%s) - t4)) s"
wait "$roads_check" || status=1
cat "$roads"
# No code of the optimised build calls a pure virtual method outright.
"$root/scripts/pure-virtual-calls.sh" "$plain" || status=1
echo "the unit check took $(($(date +%s) - t3)) s"
# Each test that did not pass, with the end of what it printed, then CTest's own summary
# close the output again, after the lists, where a reader of its last lines finds them.
"$root/scripts/failed-tests.sh" "$build" || true
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true
if [[ -n "$warnings" ]]; then
  echo "The build printed $(grep -c . <<<"$warnings") warnings:"
  echo "$warnings"
  status=1
fi
exit $status
