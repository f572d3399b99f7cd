#!/usr/bin/env bash
# Checks, with -fsyntax-only (a tenth of a full compile's cost), that every unit compiles:
#   alone, as the README's build (scripts/build.sh) compiles each file, with its
#   precompiled standard, Qt and GoogleTest headers: the test builds compile their files
#   in unity batches, where a file can lean on what an earlier file of its batch included.
#   That pass compiles with clang, whose copies of those headers hold the instances of
#   their templates (GCC makes them again in every unit: half of a test file's check);
#   GCC compiles every unit in the builds' batches. And every unit compiles
#   in the fuzz build's batches with clang (the libFuzzer targets), which refuses some
#   things GCC takes, so that scripts/fuzz.sh keeps building. That pass configures the
#   build of the corpus replays with clang's undefined-behaviour checks
#   (scripts/ub-replays.sh) and compiles and links the replay programs and what they link
#   there, which checks those units; the rest are checked with -fsyntax-only.
# Each pass configures its build, makes Qt's generated sources, the parser generator's
# grammar and the precompiled headers, and checks every unit; a unit that fails is named
# with the compiler's words. A unit that passed is not checked again while its command,
# every file it read, what its lookups found absent (a header's name under each include
# folder searched before the one that answered, each place a __has_include asked) and the
# installed packages are unchanged (the record is kept under
# $XDG_CACHE_HOME/tovaline-unit-check, with paths relative to the tree and the build).
# Usage: scripts/unit-check.sh [build-dir]   (default build-unit-check)
set -euo pipefail
case "${1:-}" in
-h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-unit-check}")"
if ! command -v clang++ >/dev/null; then
  echo "unit-check: clang++ is not installed (scripts/debian-test-packages.txt lists it)" >&2
  exit 1
fi
cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tovaline-unit-check"

# Configures a pass's build and makes what its units include or compile that the build
# generates, without building the libraries the targets link.
prepare() {
  local dir="$1"
  shift
  # Qt's generated sources wait for nothing the target links (they are made before it).
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF "$@" \
    >/dev/null
  # Each target's generated sources are made in its own folder, so the targets are made side by side.
  find "$dir" -path '*_autogen.dir/AutogenInfo.json' -print0 |
    xargs -0 -r -n 1 -P "$(nproc)" sh -c \
      'cd "$(dirname "$(dirname "$(dirname "$1")")")" && exec cmake -E cmake_autogen "$1" RelWithDebInfo' sh
  local headers
  mapfile -t headers < <(ninja -C "$dir" -t targets all | sed -n 's/^\([^ ]*\.\(pch\|gch\)\): .*/\1/p')
  [ ${#headers[@]} -eq 0 ] || ninja -C "$dir" "${headers[@]}" >/dev/null
}

status=0
mapfile -t replay_settings < <("$root/scripts/ub-replays.sh" --settings)
# The two builds are prepared side by side: most of a preparation (configuring, making Qt's
# sources) runs one step at a time.
CC=clang CXX=clang++ prepare "$build/alone" -DTOVALINE_CLANG_PCH=ON &
alone=$!
CC=clang CXX=clang++ prepare "$build/clang" "${replay_settings[@]}"
wait "$alone"
# The units the replay programs were compiled from, listed only when all of them
# compiled; a unit that failed is checked again below, and named with its words.
compiled="$build/clang/replay-units.txt"
"$root/scripts/ub-replays.sh" --build "$build/clang" >"$compiled.part" || status=1
if [ "$status" = 0 ]; then mv "$compiled.part" "$compiled"; else rm -f "$compiled.part" "$compiled"; fi
python3 - "$root" "$(nproc)" "$cache" "$build/alone=alone with clang=" \
  "$build/clang=in the fuzz build's batches with clang=$compiled" <<'EOF' || status=1
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import threading
import zlib
from concurrent.futures import ThreadPoolExecutor

root, jobs, cache = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# Each pass: its build, how it compiles, and a list of the units its build compiled already.
passes = [argument.split('=', 2) for argument in sys.argv[4:]]


def compiled_units(listed):
    """The sources of the units a build compiled, as the file `listed` names them."""
    try:
        return set(open(listed).read().split()) if listed else set()
    except OSError:
        return set()


def digest(data):
    return hashlib.sha256(data).hexdigest()


try:
    packages = digest(open('/var/lib/dpkg/status', 'rb').read())
except OSError:
    packages = ''


def generate(build, name, made):
    """Makes a file the build generates by its own step alone: asked of ninja, the step
    would wait for every library its target links (its order-only inputs)."""
    query = subprocess.run(['ninja', '-C', build, '-t', 'query', name], check=True, capture_output=True,
                           text=True).stdout
    inputs = []
    reading = False
    for line in query.splitlines():
        if line.startswith('  input:'):
            reading = True
        elif line.startswith('  outputs:'):
            reading = False
        elif reading and not line.strip().startswith('||'):
            inputs.append(line.strip().lstrip('| ').strip())
    for needed in inputs:
        if needed in made and not os.path.exists(os.path.join(build, needed)):
            generate(build, needed, made)
    command = subprocess.run(['ninja', '-C', build, '-t', 'commands', '-s', name], check=True,
                             capture_output=True, text=True).stdout
    subprocess.run(command, shell=True, cwd=build, check=True, stdout=subprocess.DEVNULL)


def check_pass(build, how, listed):
    units = json.load(open(os.path.join(build, 'compile_commands.json')))
    compiled = compiled_units(listed)
    # Sources the build generates by steps of their own (Qt's resources, a header's moc, the
    # parser generator's grammar), which the units compile or include.
    listed = subprocess.run(['ninja', '-C', build, '-t', 'targets', 'all'], check=True, capture_output=True,
                            text=True).stdout
    made = {line.split(':')[0] for line in listed.splitlines()}
    missing = sorted(f for f in made | {u['file'] for u in units}
                     if f.endswith(('.c', '.cpp', '.cxx', '.h', '.hpp')) and not os.path.isabs(f) and
                     not os.path.exists(os.path.join(build, f)))
    missing += sorted(os.path.relpath(u['file'], build) for u in units if not os.path.exists(u['file']))
    for name in sorted(set(missing)):
        generate(build, name, made)

    def relative(text):
        """A command, path or generated file with the build's and the tree's folders named
        by role, so that a clone in another folder finds what an earlier one recorded."""
        return text.replace(build, '@BUILD@').replace(root, '@ROOT@')

    compilers = {}
    file_digests = {}

    def compiler_of(program):
        if program not in compilers:
            compilers[program] = subprocess.run([program, '--version'], capture_output=True, text=True).stdout
        return compilers[program]

    def file_digest(path):
        """The digest of a file a unit read: a file the build made by the tree's and the
        build's folders named by role; a precompiled header by the header list it was made
        from (its own bytes change with every build), whose headers the packages hold."""
        if path not in file_digests:
            read = path
            for made_from in ('.hxx.pch', '.hxx.gch'):
                if path.endswith(made_from):
                    read = path[:-len('.pch')]
            try:
                with open(read, 'rb') as source:
                    data = source.read()
                if os.path.abspath(read).startswith(build + os.sep):
                    data = relative(data.decode('utf-8', 'surrogateescape')).encode('utf-8', 'surrogateescape')
                file_digests[path] = digest(data)
            except OSError:
                file_digests[path] = None
        return file_digests[path]

    def dependencies(depfile):
        """The files a make-style dependency file names."""
        text = open(depfile, errors='surrogateescape').read().replace('\\\n', ' ')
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

    def unrelative(text):
        return text.replace('@BUILD@', build).replace('@ROOT@', root)

    found = {}

    def exists(path):
        if path not in found:
            found[path] = os.path.lexists(path)
        return found[path]

    system = {}

    def system_folders(program, language):
        """The folders the compiler searches for <...> after those the command names."""
        if (program, language) not in system:
            done = subprocess.run([program, '-E', '-x', language, '-v', '-'], input='', capture_output=True,
                                  text=True)
            folders, reading = [], False
            for line in done.stderr.splitlines():
                if line.startswith('#include <...> search starts here'):
                    reading = True
                elif line.startswith('End of search list'):
                    reading = False
                elif reading:
                    folders.append(line.strip().split(' (')[0])
            system[(program, language)] = folders
        return system[(program, language)]

    def search_folders(args, directory, language):
        """The folders a quoted include searches after the includer's own, and those
        an include in angle brackets searches, in the compiler's order."""
        named = {'-iquote': [], '-I': [], '-isystem': [], '-idirafter': []}
        i = 1
        while i < len(args):
            for flag, into in named.items():
                if args[i] == flag and i + 1 < len(args):
                    into.append(args[i + 1])
                    i += 1
                    break
                if args[i].startswith(flag) and args[i] != flag:
                    into.append(args[i][len(flag):])
                    break
            i += 1
        chain = []
        for folder in named['-I'] + named['-isystem'] + system_folders(args[0], language) + named['-idirafter']:
            folder = os.path.normpath(os.path.join(directory, folder))
            if folder not in chain:
                chain.append(folder)
        return [os.path.normpath(os.path.join(directory, f)) for f in named['-iquote']], chain

    def packaged(folder):
        """Whether the installed packages' digest covers what the folder holds."""
        return folder == '/usr/include' or folder.startswith(('/usr/include/', '/usr/lib/'))

    def in_tree(path):
        return path.startswith((root + os.sep, build + os.sep))

    asked = {}
    has_include = re.compile(r'__has_include(?:_next)?\s*\(\s*([<"])([^>"]+)[>"]')

    def lookups(args, directory, language, read):
        """What the unit's lookups found absent, as {folder: [names]}: for each file it
        read, the name under every folder searched before the one that answered it (the
        includer's folders first for the tree's own files, named in quotes), and every
        place a __has_include of the tree's files asked before its answer; and the files
        that answered a __has_include, with their digests. A folder the installed packages
        hold is left out."""
        quote, chain = search_folders(args, directory, language)
        includers = []
        for path in read:
            if in_tree(path) and os.path.dirname(path) not in includers:
                includers.append(os.path.dirname(path))
        absent, answered = {}, []

        def missing(folder, name):
            if not packaged(folder) and not exists(os.path.join(folder, name)):
                absent.setdefault(relative(folder), set()).add(name)

        for path in read:
            for at, folder in enumerate(chain):
                if path.startswith(folder + os.sep):
                    name = path[len(folder) + 1:]
                    for earlier in (includers + quote if in_tree(path) else []) + chain[:at]:
                        missing(earlier, name)
                    break
        for path in read:
            if not in_tree(path) or path.endswith(('.pch', '.gch')):
                continue
            if path not in asked:
                try:
                    asked[path] = sorted(set(has_include.findall(open(path, errors='surrogateescape').read())))
                except OSError:
                    asked[path] = []
            for quoted, name in asked[path]:
                for folder in ([os.path.dirname(path)] + quote if quoted == '"' else []) + chain:
                    if exists(os.path.join(folder, name)):
                        answered.append((relative(os.path.join(folder, name)),
                                         file_digest(os.path.join(folder, name))))
                        break
                    missing(folder, name)
        return {folder: sorted(names) for folder, names in absent.items()}, answered

    def unchanged(record, directory):
        try:
            with open(record, 'rb') as kept:
                kept = json.loads(zlib.decompress(kept.read()))
            files, absent = kept['files'], kept['absent']
        except (OSError, ValueError, zlib.error, TypeError, KeyError):
            return False
        for name, known in files:
            if file_digest(os.path.join(directory, unrelative(name))) != known:
                return False
        for folder, names in absent.items():
            folder = unrelative(folder)
            if any(exists(os.path.join(folder, name)) for name in names):
                return False
        return True

    def check(unit):
        if unit['file'] in compiled:
            return unit['file'], 0, '', True
        args = [a for a in shlex.split(unit['command']) if a != '/usr/bin/ccache' and not a.endswith('/ccache')]
        if '-o' in args:
            at = args.index('-o')
            del args[at:at + 2]
        key = relative(' '.join(args)) + compiler_of(args[0]) + packages
        record = os.path.join(cache, digest(key.encode()))
        if unchanged(record, unit['directory']):
            return unit['file'], 0, '', True
        with tempfile.TemporaryDirectory() as scratch:
            depfile = os.path.join(scratch, 'unit.d')
            done = subprocess.run(args + ['-fsyntax-only', '-MD', '-MF', depfile], cwd=unit['directory'],
                                  capture_output=True, text=True, errors='replace')
            # A precompiled header that does not fit is said, and the unit compiled without it.
            if done.returncode == 0 and os.path.exists(depfile) and 'pch' not in done.stderr:
                read = [os.path.normpath(os.path.join(unit['directory'], name)) for name in dependencies(depfile)]
                files = [(relative(name), file_digest(name)) for name in read]
                if all(known is not None for _, known in files):
                    language = 'c' if unit['file'].endswith('.c') else 'c++'
                    absent, answered = lookups(args, unit['directory'], language, read)
                    os.makedirs(cache, exist_ok=True)
                    written = f'{record}.{os.getpid()}.{threading.get_ident()}.part'
                    # A unit reads some hundreds of headers, most of them the same as its neighbours'.
                    with open(written, 'wb') as out:
                        out.write(zlib.compress(json.dumps({'files': files + answered, 'absent': absent}).encode(), 6))
                    os.replace(written, record)
        return unit['file'], done.returncode, done.stdout + done.stderr, False

    failed = 0
    known = 0
    with ThreadPoolExecutor(jobs) as pool:
        for name, status, output, was_known in pool.map(check, units):
            known += was_known
            if status != 0:
                failed += 1
                print(f'{relative(name).replace("@ROOT@/", "")} does not compile {how}:\n{output}')
    print(f'unit check: {len(units) - failed} of {len(units)} units compile {how} '
          f'({known} unchanged since they last did)')
    return failed == 0


results = [check_pass(build, how, listed) for build, how, listed in passes]
sys.exit(0 if all(results) else 1)
EOF
exit $status
