#!/usr/bin/env python3
"""The layer check on the tree with includes planted in it: an upward include fails it
however the compiler reaches the file (by namespace, as a path relative to the including
file or to one of its include folders, or through an include folder of another module
that the build adds); includes that stay in a module or go down pass.
Usage: scripts/tests/module_layers_test.py <source folder> <build folder>"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from source_tree import tree_files  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(HERE), 'module-layers.py')
SOURCE, BUILD = None, None


def planted_build(extra_folder=None):
    """A build folder whose compile commands are the build's, with `extra_folder` (a
    folder of the tree) added as an include folder of every command of the core."""
    build = os.path.join(BUILD, 'module-layers-build')
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(build)
    with open(os.path.join(BUILD, 'CMakeCache.txt'), errors='ignore') as stream:
        home = re.search(r'^CMAKE_HOME_DIRECTORY:\w+=.*$', stream.read(), re.M).group(0)
    with open(os.path.join(build, 'CMakeCache.txt'), 'w') as stream:
        stream.write(home + '\n')
    with open(os.path.join(BUILD, 'compile_commands.json')) as stream:
        commands = json.load(stream)
    if extra_folder:
        for entry in commands:
            if 'CMakeFiles/corbel.dir/' in entry['command']:
                entry['command'] = entry['command'].replace(' -c ', f' -I{SOURCE}/{extra_folder} -c ', 1)
    with open(os.path.join(build, 'compile_commands.json'), 'w') as stream:
        json.dump(commands, stream)
    return build


def planted_tree(files):
    """A copy of the tree (its files linked, not copied, where the file system lets
    them be) with the given files added, or, for a name followed by '+', the given
    text added to the end of that file."""
    root = os.path.join(BUILD, 'module-layers-planted')
    shutil.rmtree(root, ignore_errors=True)
    for f in tree_files(SOURCE):
        target = os.path.join(root, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            os.link(os.path.join(SOURCE, f), target)
        except OSError:
            shutil.copyfile(os.path.join(SOURCE, f), target)
    for name, text in files.items():
        path = os.path.join(root, name.rstrip('+'))
        # A planted file replaces its link: the tree's own file stays as it is.
        if name.endswith('+'):
            with open(path) as stream:
                text = stream.read() + text
        if os.path.exists(path):
            os.remove(path)
        with open(path, 'w') as stream:
            stream.write(text)
    return root


def check(files, extra_folder=None):
    root = planted_tree(files)
    build = planted_build(extra_folder)
    try:
        done = subprocess.run([sys.executable, SCRIPT, root, build], capture_output=True, text=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(build, ignore_errors=True)
    return done.returncode, done.stdout + done.stderr


UPWARD = 'core (row 7) uses hal/upper (row 16) in 1 files, e.g. '


class Planted(unittest.TestCase):
    def test_an_upward_include_fails_however_it_is_written(self):
        cases = [
            ({'core/src/planted.cpp': '#include <fennix/video_clip.h>\n'}, None, 'core/src/planted.cpp'),
            ({'core/src/planted.cpp': '#include "../../hal/upper/src/display.h"\n'}, None, 'core/src/planted.cpp'),
            # Relative to the core's include folder, which the compiler searches next.
            ({'core/src/animation/anim_editor.cpp+': '#include "../../hal/upper/src/display.h"\n'}, None,
             'core/src/animation/anim_editor.cpp'),
            ({'core/include/corbel/planted.h': '#include "../../../hal/upper/src/display.h"\n'}, None,
             'core/include/corbel/planted.h'),
            # Through another module's folder that the build adds to the core's include folders.
            ({'core/src/animation/anim_editor.cpp+': '#include "display.h"\n'}, 'hal/upper/src',
             'core/src/animation/anim_editor.cpp'),
            ({'core/src/planted.cpp': '#include <display.h>\n'}, 'hal/upper/src', 'core/src/planted.cpp'),
            # The folder added in the core's CMakeLists.txt, written in several ways.
            ({'core/CMakeLists.txt+': 'target_include_directories(corbel PRIVATE ${CMAKE_SOURCE_DIR}/hal/upper/src)\n'},
             None, 'core/CMakeLists.txt'),
            ({'core/CMakeLists.txt+': 'target_include_directories(corbel PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/../hal/upper/src")\n'},
             None, 'core/CMakeLists.txt'),
            ({'core/CMakeLists.txt+': 'target_include_directories(corbel PRIVATE ../hal/upper/include)\n'},
             None, 'core/CMakeLists.txt'),
        ]
        for files, folder, carrier in cases:
            with self.subTest(files=files, folder=folder):
                status, output = check(files, folder)
                self.assertEqual(status, 1, output)
                self.assertIn(UPWARD + carrier, output)

    def test_includes_within_a_module_or_down_pass(self):
        status, output = check({
            'core/src/planted.cpp': '#include "../include/corbel/hal.h"\n#include "formats/dpx_curves.cpp"\n'
                                    '#include <vector>\n',
            'hal/upper/src/planted.cpp': '#include "../../../core/include/corbel/hal.h"\n#include "corbel/hal.h"\n',
        })
        self.assertEqual(status, 0, output)


if __name__ == '__main__':
    SOURCE, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
