"""The tree's files as the structure checks read them (scripts/module-layers.py,
scripts/identities-once.py): every file outside build and hidden folders, and
which of them are shipped sources."""
import os
import re

SOURCE = re.compile(r'\.(h|hpp|inc|c|cpp|cc|cxx)$')
# Test programs, fuzz targets, benchmarks and what they share; and the build's own
# scaffolding (the precompiled-header holders), which is no module's.
NOT_SHIPPED = re.compile(r'(^|/)([a-z]+_)?(tests?|fuzz|bench|testing)/|^tools/benchsupport/|^cmake/')


def tree_files(root):
    """Every file under root, as a path relative to it with forward slashes."""
    out = []
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        # Build folders (wherever they are) and hidden folders hold no sources of the tree.
        dirs[:] = [d for d in dirs if not d.startswith('.') and not (rel == '.' and d.startswith('build'))
                   and not os.path.exists(os.path.join(folder, d, 'CMakeCache.txt'))]
        for name in names:
            out.append(os.path.normpath(os.path.join(rel, name)).replace(os.sep, '/'))
    return out


def shipped_sources(root):
    """The sources of tree_files that go into the product."""
    return [f for f in tree_files(root) if SOURCE.search(f) and not NOT_SHIPPED.search(f)]
