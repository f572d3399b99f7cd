#!/usr/bin/env python3
"""The unit check's records on a planted two-file tree: a unit that passed is checked
again, and fails, once a broken header of the same name is planted in an include folder
searched before the one that answered it, or once a broken header that a __has_include
asked for and did not find is planted, or beside the file that names a header in quotes;
an unchanged tree is not checked again."""
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'unit-check.sh')
# The unit check's clang pass builds the corpus replays through it.
REPLAYS = os.path.join(os.path.dirname(SCRIPT), 'ub-replays.sh')

FILES = {
    'CMakeLists.txt': '''
        cmake_minimum_required(VERSION 3.16)
        project(planted CXX)
        add_library(planted OBJECT src/unit.cpp)
        # "early" is searched first: it holds no header until the test plants one.
        target_include_directories(planted PRIVATE early late)
    ''',
    'late/face.h': '''
        #pragma once
        inline int Face() { return 1; }
    ''',
    'late/near.h': '''
        #pragma once
        inline int Near() { return 2; }
    ''',
    'src/unit.cpp': '''
        #include "near.h"
        #include <face.h>
        #if __has_include(<extra.h>)
        #include <extra.h>
        #endif
        int Use() { return Face() + Near(); }
    ''',
    'early/README': 'a folder searched first\n',
}

BROKEN = '#pragma once\nthis is not C++;\n'


class PlantedTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='unit-check-test.')
        for name, text in FILES.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as out:
                out.write(textwrap.dedent(text))
        os.makedirs(os.path.join(self.root, 'scripts'))
        shutil.copy(SCRIPT, os.path.join(self.root, 'scripts', 'unit-check.sh'))
        shutil.copy(REPLAYS, os.path.join(self.root, 'scripts', 'ub-replays.sh'))

    def tearDown(self):
        shutil.rmtree(self.root)

    def check(self):
        environment = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.root, 'cache'))
        done = subprocess.run(['bash', os.path.join(self.root, 'scripts', 'unit-check.sh'),
                               os.path.join(self.root, 'build')], env=environment, capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def passes_then_fails_once_planted(self, planted):
        status, output = self.check()
        self.assertEqual(status, 0, output)
        status, output = self.check()
        self.assertEqual(status, 0, output)
        self.assertIn('1 of 1 units compile alone with clang (1 unchanged since they last did)', output)
        with open(os.path.join(self.root, planted), 'w') as out:
            out.write(BROKEN)
        status, output = self.check()
        self.assertEqual(status, 1, output)
        self.assertIn('src/unit.cpp does not compile alone with clang', output)
        self.assertIn('0 of 1 units compile alone with clang (0 unchanged since they last did)', output)

    def test_a_header_planted_in_an_earlier_include_folder_is_checked_again(self):
        self.passes_then_fails_once_planted('early/face.h')

    def test_a_header_planted_beside_the_includer_of_a_quoted_name_is_checked_again(self):
        self.passes_then_fails_once_planted('src/near.h')

    def test_a_header_a_has_include_asked_for_that_now_exists_is_checked_again(self):
        self.passes_then_fails_once_planted('late/extra.h')


if __name__ == '__main__':
    unittest.main()
