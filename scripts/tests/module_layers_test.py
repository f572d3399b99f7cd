#!/usr/bin/env python3
"""The layer check on the tree with includes planted in it: an upward include fails it
whether it is written by namespace or as a relative path to the file; includes that
stay in a module or go down pass.
Usage: scripts/tests/module_layers_test.py <source folder> <scratch folder>"""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from source_tree import tree_files  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(HERE), 'module-layers.py')
SOURCE, SCRATCH = None, None


def planted_tree(files):
    """A copy of the tree (its files linked, not copied, where the file system lets
    them be) with the given files added."""
    root = os.path.join(SCRATCH, 'module-layers-planted')
    shutil.rmtree(root, ignore_errors=True)
    for f in tree_files(SOURCE):
        target = os.path.join(root, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            os.link(os.path.join(SOURCE, f), target)
        except OSError:
            shutil.copyfile(os.path.join(SOURCE, f), target)
    for name, text in files.items():
        with open(os.path.join(root, name), 'w') as stream:
            stream.write(text)
    return root


def check(files):
    root = planted_tree(files)
    try:
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return done.returncode, done.stdout + done.stderr


class Planted(unittest.TestCase):
    def test_an_upward_include_fails_however_it_is_written(self):
        for include in ('"../../hal/upper/src/display.h"', '<fennix/video_clip.h>'):
            with self.subTest(include=include):
                status, output = check({'core/src/planted.cpp': f'#include {include}\n'})
                self.assertEqual(status, 1, output)
                self.assertIn('core (row 7) uses hal/upper (row 16) in 1 files, e.g. core/src/planted.cpp', output)

    def test_includes_within_a_module_or_down_pass(self):
        status, output = check({
            'core/src/planted.cpp': '#include "../include/corbel/hal.h"\n#include "formats/dpx_curves.cpp"\n',
            'hal/upper/src/planted.cpp': '#include "../../../core/include/corbel/hal.h"\n',
        })
        self.assertEqual(status, 0, output)


if __name__ == '__main__':
    SOURCE, SCRATCH = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
