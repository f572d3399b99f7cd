#!/usr/bin/env bash
# Checks that every unit of the tree compiles on its own, as the default build compiles
# it (each file alone, with the precompiled standard, Qt and GoogleTest headers), and that
# clang takes what GCC does, so that the fuzz build keeps building: configures the fuzz
# build (clang, the libFuzzer targets) without unity batches, makes Qt's generated sources
# and the precompiled headers, and has clang check every unit with -fsyntax-only, which
# finds what a compiler refuses at a tenth of a full compile's cost. A unit that fails is
# named with the compiler's words. A unit that passed is not checked again while its
# command, every file it read and the installed packages are unchanged (the record is kept
# under $XDG_CACHE_HOME/tovaline-unit-check, paths relative to the tree).
# Usage: scripts/unit-check.sh [build-dir]   (default build-unit-check)
set -euo pipefail
case "${1:-}" in
-h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-unit-check}")"
if ! command -v clang++ >/dev/null; then
  echo "unit-check: clang++ is not installed (scripts/debian-packages.txt lists it)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTOVALINE_FUZZ=ON -DTOVALINE_UNITY=OFF \
  -DTOVALINE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Qt's generated sources, made as the build's own step makes them, without building the
# libraries the targets link first.
find "$build" -path '*_autogen.dir/AutogenInfo.json' -print0 |
  while IFS= read -r -d '' info; do
    (cd "$(dirname "$(dirname "$(dirname "$info")")")" && cmake -E cmake_autogen "$info" RelWithDebInfo)
  done
# The precompiled headers the units compile with.
mapfile -t headers < <(ninja -C "$build" -t targets all | sed -n 's/^\([^ ]*\.pch\): .*/\1/p')
[ ${#headers[@]} -eq 0 ] || ninja -C "$build" "${headers[@]}" >/dev/null
cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tovaline-unit-check"
python3 - "$root" "$build" "$(nproc)" "$cache" <<'EOF'
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

root, build, jobs, cache = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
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


def digest(data):
    return hashlib.sha256(data).hexdigest()


def relative(text):
    """A command or path with the build's and the tree's folders named by role, so that a
    clone in another folder finds what an earlier one recorded."""
    return text.replace(build, '@BUILD@').replace(root, '@ROOT@')


compiler = subprocess.run(['clang++', '--version'], capture_output=True, text=True).stdout
try:
    packages = digest(open('/var/lib/dpkg/status', 'rb').read())
except OSError:
    packages = ''
file_digests = {}


def file_digest(path):
    """The digest of a file a unit read; a precompiled header by the header list it was made
    from (its own bytes change with every build), whose headers the installed packages hold."""
    if path not in file_digests:
        read = path[:-len('.pch')] if path.endswith('.hxx.pch') else path
        try:
            with open(read, 'rb') as source:
                file_digests[path] = digest(source.read())
        except OSError:
            file_digests[path] = None
    return file_digests[path]


def dependencies(depfile):
    """The files a make-style dependency file names."""
    text = open(depfile, errors='replace').read().replace('\\\n', ' ')
    _, _, names = text.partition(': ')
    out, name, escaped = [], '', False
    for char in names:
        if escaped:
            name += char
            escaped = False
        elif char == '\\':
            escaped = True
        elif char.isspace():
            if name:
                out.append(name)
            name = ''
        else:
            name += char
    if name:
        out.append(name)
    return out


def record_name(command):
    return os.path.join(cache, digest((relative(command) + compiler + packages).encode()))


def unchanged(record, directory):
    try:
        files = json.load(open(record))
    except (OSError, ValueError):
        return False
    for name, known in files:
        path = name.replace('@BUILD@', build).replace('@ROOT@', root)
        if file_digest(os.path.join(directory, path)) != known:
            return False
    return True


def check(unit):
    args = [a for a in shlex.split(unit['command']) if a != '/usr/bin/ccache' and not a.endswith('/ccache')]
    if '-o' in args:
        at = args.index('-o')
        del args[at:at + 2]
    record = record_name(' '.join(args))
    if unchanged(record, unit['directory']):
        return unit['file'], 0, '', True
    with tempfile.TemporaryDirectory() as scratch:
        depfile = os.path.join(scratch, 'unit.d')
        done = subprocess.run(args + ['-fsyntax-only', '-MD', '-MF', depfile], cwd=unit['directory'],
                              capture_output=True, text=True, errors='replace')
        if done.returncode == 0 and os.path.exists(depfile):
            files = [(relative(name), file_digest(os.path.join(unit['directory'], name)))
                     for name in dependencies(depfile)]
            if all(known is not None for _, known in files):
                os.makedirs(cache, exist_ok=True)
                written = record + '.' + str(os.getpid()) + '.part'
                with open(written, 'w') as out:
                    json.dump(files, out)
                os.replace(written, record)
    return unit['file'], done.returncode, done.stdout + done.stderr, False


failed = 0
known = 0
with ThreadPoolExecutor(jobs) as pool:
    for name, status, output, was_known in pool.map(check, units):
        known += was_known
        if status != 0:
            failed += 1
            print(f'{name} does not compile on its own:\n{output}')
print(f'unit check: {len(units) - failed} of {len(units)} units compile on their own with clang '
      f'({known} unchanged since they last did)')
sys.exit(1 if failed else 0)
EOF
