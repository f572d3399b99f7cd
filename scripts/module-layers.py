#!/usr/bin/env python3
"""Checks that the modules form layers: a module includes the headers of, and links,
only modules of rows below its own.

A module is a folder that holds an include/<namespace>/ folder of its own (hal/,
hal/upper/, outside/Oskel/ ...); a file belongs to the longest such folder its path
starts with. A source outside every such folder belongs to the nearest folder above
it that holds a CMakeLists.txt: the programs (gui/, console/, tools/regsvr/ ...) and
the plug-ins and programs under outside/ that offer no headers. Every non-test source belongs to
a module and every module sits in a row; the programs sit in the top one.
An include from a non-test source of module A is an edge from A to the module of
the file it names, found as the compiler finds it: with the include folders of the
build's compile commands (compile_commands.json) of each target that compiles the
source (a unity build's sources through the files that bundle them), in the order and
with the rules of the compiler ("..." beside the including file first, then -iquote,
-I, -isystem and -idirafter folders; <...> without the first two). A file that no
command compiles (a header, or a source of another configuration) takes the folders of
the commands of its module's other sources. An include that names no file of the tree
and is written "<namespace>/x.h" is an edge to the module that owns <namespace>. So
is a library of A's CMakeLists.txt that links a library another module's
CMakeLists.txt makes, or that adds a folder of another module as an include folder.
The rows below are listed from the bottom up, as docs/ARCHITECTURE.md shows them.

Fails on an edge into a module of the same row or of a row above, unless the edge is
one of those still to be removed (UPWARD below, with the number of files that carry
it); fails too when a listed edge is gone or is carried by more files than listed, so
that the list only shrinks. Prints any cycle that remains.
Usage: scripts/module-layers.py <source folder> <build folder>
(a build folder configured from the source folder, or from another copy of the same
tree: its commands are read as if made from the source folder)"""
import json
import os
import re
import shlex
import sys

from source_tree import NOT_SHIPPED, SOURCE, tree_files

# From the bottom up; a module may use only the modules of rows before its own.
LAYERS = [
    ['platform', 'outside/R3DKit', 'outside/xmogrt'],
    ['xmldoc', 'profiler', 'outside/AAFSDK', 'outside/HJFileIO', 'outside/Jornal', 'outside/MediaStreams',
     'outside/Plimsol', 'outside/Pruvet', 'outside/QVT2PluginHost', 'outside/Rask', 'outside/Plumwick',
     'outside/client_kq'],
    ['base', 'effects', 'outside/UncompressedCodec'],
    ['interchange', 'outside/Oskel', 'outside/Oskelgpu', 'outside/ScriptHost', 'outside/FFmpegCodec'],
    ['outside/Tolm', 'outside/Vemt'],
    ['components'],
    ['core'],
    ['sourcemodels', 'hal/common', 'outside/ShellBrowser', 'outside/FrameworkHost'],
    ['mediamgmt'],
    ['framework'],
    ['hal', 'controls/wickel'],
    ['controls/ctrl'],
    ['shellui'],
    ['content'],
    ['parsers', 'propertysdk'],
    ['audio', 'hal/upper', 'project', 'outside/Cindrax'],
    ['viewer', 'outside/AlsaAudioHal'],
    # The programs.
    ['console', 'gui', 'tools/regsvr', 'tools/samplemaker'],
]

# Edges into a module of the same row or above that still exist, each with the number
# of non-test files (or CMakeLists.txt links) that carry it. To be removed, never added.
UPWARD = {
}

INCLUDED = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
LIBRARY = re.compile(r'\b(?:add_library|tovaline_module)\s*\(\s*([A-Za-z0-9_.+-]+)')
LINKS = re.compile(r'\b(target_link_libraries|tovaline_module)\s*\(([^)]*)\)', re.S)
FOLDERS = re.compile(r'\btarget_include_directories\s*\(\s*([^\s)]+)([^)]*)\)', re.S)
LINK_WORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'LINKS', 'PRIVATE_LINKS', 'SHARED', 'STATIC',
              'MODULE', 'EXECUTABLE', 'OBJECT', 'OUTPUT_NAME'}


INCLUDE_FLAGS = ('-iquote', '-I', '-isystem', '-idirafter')
BUNDLED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TEST_TARGET = re.compile(r'_(tests?|bench|fuzz)\b|^tvtest|_test_')


def cmake_folder(word, listed, root):
    """The tree folder a word of target_include_directories names, as a path relative to
    the tree; None for a keyword, a generator expression or a folder outside the tree."""
    if word in ('PUBLIC', 'PRIVATE', 'INTERFACE', 'SYSTEM', 'BEFORE', 'AFTER') or word.startswith('$<'):
        return None
    word = re.sub(r'^\$\{(?:CMAKE|PROJECT|Tovaline)_SOURCE_DIR\}', root, word)
    word = re.sub(r'^\$\{CMAKE_CURRENT_(?:SOURCE|LIST)_DIR\}', os.path.join(root, listed), word)
    if '$' in word:
        return None
    # A relative folder is taken from the folder of the CMakeLists.txt.
    word = os.path.relpath(os.path.join(root, listed, word), root)
    folder = os.path.normpath(word).replace(os.sep, '/')
    return None if folder.startswith('..') else folder


def compile_folders(build):
    """For each source the build compiles, as a path relative to the source folder the
    build was configured from, the include folders of each target that compiles it: a
    list of [(flag, folder)] in the compiler's order. A folder of the source tree is
    given relative to it, any other one absolute."""
    with open(os.path.join(build, 'CMakeCache.txt'), errors='ignore') as stream:
        home = re.search(r'^CMAKE_HOME_DIRECTORY:\w+=(.*)$', stream.read(), re.M).group(1).strip()
    with open(os.path.join(build, 'compile_commands.json')) as stream:
        commands = json.load(stream)

    def tree_path(path, folder):
        path = os.path.normpath(os.path.join(folder, path))
        inside = os.path.relpath(path, home)
        return path if inside.startswith('..') else inside.replace(os.sep, '/')

    folders = {}
    for entry in commands:
        words = entry.get('arguments') or shlex.split(entry['command'])
        directory = entry.get('directory', build)
        output = words[words.index('-o') + 1] if '-o' in words else ''
        target = re.search(r'CMakeFiles/([^/]+)\.dir/', output)
        if target and TEST_TARGET.search(target.group(1)):
            continue
        found = []
        for i, word in enumerate(words):
            for flag in INCLUDE_FLAGS:
                if word == flag and i + 1 < len(words):
                    found.append((flag, tree_path(words[i + 1], directory)))
                elif word.startswith(flag) and len(word) > len(flag) and not word.startswith(flag + 'system'):
                    found.append((flag, tree_path(word[len(flag):], directory)))
        # -I before -isystem and -idirafter, whatever order they are written in.
        found.sort(key=lambda f: INCLUDE_FLAGS.index(f[0]))
        source = os.path.normpath(os.path.join(directory, entry['file']))
        sources = [source]
        if '/Unity/' in source.replace(os.sep, '/'):
            with open(source, errors='ignore') as stream:
                sources = [os.path.normpath(os.path.join(os.path.dirname(source), f)) for f in BUNDLED.findall(stream.read())]
        for f in sources:
            inside = tree_path(f, directory)
            if not os.path.isabs(inside):
                folders.setdefault(inside, [])
                if found not in folders[inside]:
                    folders[inside].append(found)
    return folders


def main():
    if len(sys.argv) != 3:
        print(__doc__.split('\n\n')[-1], file=sys.stderr)
        return 2
    root, build = (os.path.abspath(a) for a in sys.argv[1:3])
    if not os.path.isfile(os.path.join(build, 'compile_commands.json')):
        print(f'module layers: {build} holds no compile_commands.json: configure a build there first', file=sys.stderr)
        return 2
    compiled = compile_folders(build)
    files = tree_files(root)
    owner = {}
    for f in sorted(files):
        m = re.match(r'(.+?)/include/([^/]+)/', f)
        if m and not NOT_SHIPPED.search(f):
            owner.setdefault(m.group(2), m.group(1))
    headed = sorted(set(owner.values()), key=len, reverse=True)

    def headed_module_of(path):
        for m in headed:
            if path == m or path.startswith(m + '/'):
                return m
        return None

    # The modules without headers of their own: the folder of the nearest
    # CMakeLists.txt above each source that no headed module holds.
    listed = {os.path.dirname(f) for f in files if os.path.basename(f) == 'CMakeLists.txt'}
    failures = []
    headless = set()
    for f in files:
        if not SOURCE.search(f) or NOT_SHIPPED.search(f) or headed_module_of(f):
            continue
        folder = os.path.dirname(f)
        while folder and folder not in listed:
            folder = os.path.dirname(folder)
        if folder:
            headless.add(folder)
        else:
            failures.append(f'{f} belongs to no module')
    mods = sorted(set(headed) | headless, key=len, reverse=True)
    present = set(files)

    def module_of(path):
        for m in mods:
            if path == m or path.startswith(m + '/'):
                return m
        return None

    # The include folders of a file no command compiles: those of its module's sources.
    module_folders = {}
    for f, lists in compiled.items():
        m = module_of(f)
        for found in lists:
            merged = module_folders.setdefault(m, [])
            merged.extend(x for x in found if x not in merged)
    for merged in module_folders.values():
        merged.sort(key=lambda x: INCLUDE_FLAGS.index(x[0]))
    outside = {}

    def exists(folder, included):
        """Whether the compiler finds `included` in `folder`: a tree file, or one outside
        the tree (the system's, a generated one), which it takes in the tree's place."""
        if not os.path.isabs(folder):
            return os.path.normpath(os.path.join(folder, included)).replace(os.sep, '/') in present
        key = (folder, included)
        if key not in outside:
            outside[key] = os.path.isfile(os.path.join(folder, included))
        return outside[key]

    def resolved(f, a, included, quoted):
        """The tree files an include names, found as the compiler finds it with each
        target's folders that compiles `f`; empty when the compiler takes a file
        outside the tree or finds none."""
        lists = compiled.get(f) or [module_folders.get(a, [])]
        found = set()
        for folders in lists:
            searched = [('beside', os.path.dirname(f))] if quoted else []
            searched += [x for x in folders if quoted or x[0] != '-iquote']
            for _, folder in searched:
                if exists(folder, included):
                    if not os.path.isabs(folder):
                        found.add(os.path.normpath(os.path.join(folder, included)).replace(os.sep, '/'))
                    break
        return found

    carriers = {}  # (a, b) -> set of files
    for f in files:
        if not SOURCE.search(f) or NOT_SHIPPED.search(f):
            continue
        a = module_of(f)
        if not a:
            continue
        with open(os.path.join(root, f), errors='ignore') as stream:
            text = stream.read()
        for mark, included in INCLUDED.findall(text):
            found = resolved(f, a, included, mark == '"')
            used = {module_of(file) for file in found}
            if not found and '/' in included:
                used = {owner.get(included.split('/')[0])}
            for b in used:
                if b and b != a:
                    carriers.setdefault((a, b), set()).add(f)

    # Links: a library made in one module's CMakeLists.txt that links one made in another's.
    lists = [f for f in files if f.endswith('CMakeLists.txt') and not NOT_SHIPPED.search(f)]
    made = {}
    texts = {}
    for f in lists:
        with open(os.path.join(root, f), errors='ignore') as stream:
            texts[f] = re.sub(r'#[^\n]*', '', stream.read())
        for target in LIBRARY.findall(texts[f]):
            made.setdefault(target, f)
    for f, text in texts.items():
        # An include folder of another module added by hand is a use of that module.
        for target, body in FOLDERS.findall(text):
            if re.search(r'_(tests?|bench|fuzz)\b|^tvtest|_test_|^\$', target) or made.get(target) != f:
                continue
            a = module_of(os.path.dirname(f))
            for word in body.split():
                folder = cmake_folder(word.strip('"'), os.path.dirname(f), root)
                b = module_of(folder) if folder else None
                if a and b and a != b:
                    carriers.setdefault((a, b), set()).add(f)
        for kind, body in LINKS.findall(text):
            words = body.split()
            if not words:
                continue
            target, used = words[0], words[1:]
            # A module's TEST_LINKS are its test program's.
            if 'TEST_LINKS' in used:
                used = used[:used.index('TEST_LINKS')]
            # Test programs, benchmarks and test servers may use any module.
            if re.search(r'_(tests?|bench|fuzz)\b|^tvtest|_test_', target) or made.get(target) != f:
                continue
            a = module_of(os.path.dirname(f))
            for lib in used:
                if lib in LINK_WORDS or lib not in made:
                    continue
                b = module_of(os.path.dirname(made[lib]))
                if a and b and a != b:
                    carriers.setdefault((a, b), set()).add(f)

    row = {m: i for i, names in enumerate(LAYERS) for m in names}
    for m in mods:
        if m not in row:
            failures.append(f'module {m} is in no row of LAYERS')
            row[m] = -1
    for m in sorted(set(row) - set(mods)):
        failures.append(f'LAYERS names {m}, which is no module')
    upward = {}
    for (a, b), where in sorted(carriers.items()):
        for m in (a, b):
            if m not in row:
                failures.append(f'module {m} is in no row of LAYERS (e.g. {sorted(where)[0]})')
                row[m] = -1
        if row[a] < 0 or row[b] < 0:
            continue
        if row[b] >= row[a]:
            upward[(a, b)] = where
    for (a, b), where in sorted(upward.items()):
        known = UPWARD.get((a, b))
        example = sorted(where)[0]
        if known is None:
            failures.append(f'{a} (row {row[a] + 1}) uses {b} (row {row[b] + 1}) in {len(where)} files, e.g. {example}')
        elif len(where) > known:
            failures.append(f'{a} -> {b} is carried by {len(where)} files, more than the {known} listed, e.g. {example}')
        elif len(where) < known:
            print(f'note: {a} -> {b} is now carried by {len(where)} files: lower its count in UPWARD')
    for edge in sorted(UPWARD):
        if edge not in upward:
            failures.append(f'{edge[0]} -> {edge[1]} no longer exists: take it out of UPWARD')

    # Strongly connected sets of modules (Tarjan), for the report.
    edges = {}
    for a, b in carriers:
        edges.setdefault(a, set()).add(b)
    index, low, stack, on, cycles, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                cycles.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(set(edges) | {b for s in edges.values() for b in s}):
        if v not in index:
            visit(v)
    for comp in cycles:
        print(f'cycle of {len(comp)} modules: ' + ' '.join(comp))
    print(f'{len(carriers)} module edges over {len(mods)} modules; {len(upward)} upward '
          f'({len(UPWARD)} listed to remove); {len(cycles)} cycles')
    for line in failures:
        print('module layers: ' + line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
