#!/usr/bin/env bash
# Checks that the fuzz build compiles: configures the tree as scripts/fuzz.sh does (clang,
# the libFuzzer targets), generates Qt's sources, and has clang check every unit of it with
# -fsyntax-only, which finds what the compiler refuses at a tenth of a full compile's cost.
# Usage: scripts/fuzz-build-check.sh [build-dir]   (default build-fuzz-check)
set -euo pipefail
case "${1:-}" in
-h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-fuzz-check}")"
if ! command -v clang++ >/dev/null; then
  echo "fuzz-build-check: clang++ is not installed (scripts/debian-packages.txt lists it)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTOVALINE_FUZZ=ON -DTOVALINE_UNITY=ON \
  -DTOVALINE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Qt's generated sources, made as the build's own step makes them, without building the
# libraries the targets link first.
find "$build" -path '*_autogen.dir/AutogenInfo.json' -print0 |
  while IFS= read -r -d '' info; do
    (cd "$(dirname "$(dirname "$(dirname "$info")")")" && cmake -E cmake_autogen "$info" RelWithDebInfo)
  done
# The precompiled headers the test programs compile with.
mapfile -t headers < <(ninja -C "$build" -t targets all | sed -n 's/^\([^ ]*\.pch\): .*/\1/p')
[ ${#headers[@]} -eq 0 ] || ninja -C "$build" "${headers[@]}" >/dev/null
python3 - "$build" "$(nproc)" <<'EOF'
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

build = sys.argv[1]
units = json.load(open(os.path.join(build, 'compile_commands.json')))
# Sources the build generates by steps of their own (Qt's resources, a header's moc, the
# parser generator's grammar), which the units compile or include.
listed = subprocess.run(['ninja', '-C', build, '-t', 'targets', 'all'], check=True, capture_output=True,
                        text=True).stdout
made = {line.split(':')[0] for line in listed.splitlines()}
missing = sorted(f for f in made | {u['file'] for u in units}
                 if f.endswith(('.c', '.cpp', '.cxx', '.h', '.hpp')) and not os.path.isabs(f) and
                 not os.path.exists(os.path.join(build, f)))
missing += sorted(os.path.relpath(u['file'], build) for u in units if not os.path.exists(u['file']))
if missing:
    subprocess.run(['ninja', '-C', build] + sorted(set(missing)), check=True, stdout=subprocess.DEVNULL)


def check(unit):
    args = [a for a in shlex.split(unit['command']) if a != '/usr/bin/ccache' and not a.endswith('/ccache')]
    if '-o' in args:
        at = args.index('-o')
        del args[at:at + 2]
    done = subprocess.run(args + ['-fsyntax-only'], cwd=unit['directory'], capture_output=True, text=True, errors='replace')
    return unit['file'], done.returncode, done.stdout + done.stderr


failed = 0
with ThreadPoolExecutor(int(sys.argv[2])) as pool:
    for name, status, output in pool.map(check, units):
        if status != 0:
            failed += 1
            print(f'{name}:\n{output}')
print(f'fuzz build check: {len(units) - failed} of {len(units)} units compile with clang')
sys.exit(1 if failed else 0)
EOF
