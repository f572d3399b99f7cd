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
the file it names, found as the compiler finds it (beside the including file, a
relative path too, or in the include folder of the module that owns its namespace);
an include of "<namespace>/x.h" that names no file of the tree is an edge to the
module that owns <namespace>. So is a library of A's CMakeLists.txt
that links a library another module's CMakeLists.txt makes, or that adds another
module's include folder by hand. The rows below are listed from the bottom up, as
docs/ARCHITECTURE.md shows them.

Fails on an edge into a module of the same row or of a row above, unless the edge is
one of those still to be removed (UPWARD below, with the number of files that carry
it); fails too when a listed edge is gone or is carried by more files than listed, so
that the list only shrinks. Prints any cycle that remains.
Usage: scripts/module-layers.py [source folder]   (default: the folder above this one)"""
import os
import re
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

INCLUDED = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
LIBRARY = re.compile(r'\b(?:add_library|tovaline_module)\s*\(\s*([A-Za-z0-9_.+-]+)')
LINKS = re.compile(r'\b(target_link_libraries|tovaline_module)\s*\(([^)]*)\)', re.S)
FOLDERS = re.compile(r'\btarget_include_directories\s*\(\s*([^\s)]+)([^)]*)\)', re.S)
LINK_WORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'LINKS', 'PRIVATE_LINKS', 'SHARED', 'STATIC',
              'MODULE', 'EXECUTABLE', 'OBJECT', 'OUTPUT_NAME'}


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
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

    def resolved(f, a, included):
        """The file an include names, found as the compiler finds it: beside the
        including file (a relative path too), in the include folder of the module
        that owns the namespace, in the including module, or in a module without
        headers that holds it. None when the tree has no such file."""
        beside = os.path.normpath(os.path.join(os.path.dirname(f), included)).replace(os.sep, '/')
        if beside in present:
            return beside
        b = owner.get(included.split('/')[0])
        if b and f'{b}/include/{included}' in present:
            return f'{b}/include/{included}'
        for m in [a] + sorted(headless):
            if f'{m}/{included}' in present:
                return f'{m}/{included}'
        return None

    carriers = {}  # (a, b) -> set of files
    for f in files:
        if not SOURCE.search(f) or NOT_SHIPPED.search(f):
            continue
        a = module_of(f)
        if not a:
            continue
        with open(os.path.join(root, f), errors='ignore') as stream:
            text = stream.read()
        for included in INCLUDED.findall(text):
            file = resolved(f, a, included)
            b = module_of(file) if file else owner.get(included.split('/')[0]) if '/' in included else None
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
            for folder in re.findall(r'\$\{(?:CMAKE|PROJECT)_SOURCE_DIR\}/([^\s)]+)/include\b', body):
                b = module_of(folder)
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
