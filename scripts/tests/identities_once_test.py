#!/usr/bin/env python3
"""The identifier check on small planted trees: a value spelled in a second shipped
file fails it however the second spelling writes it; spellings in comments, in test
programs and of the null value pass."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_tree import run_check  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'identities-once.py')

DEFINED = 'DEFINE_GUID(IID_IFace, 0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00);\n'


def run(files):
    """The check's exit status and output over a tree of the given files."""
    return run_check(SCRIPT, files)


class Planted(unittest.TestCase):
    def test_a_second_spelling_fails_however_it_is_written(self):
        for copy in ('const GUID kFace = {0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00}};',
                     'const GUID kFace = {0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0}};',
                     'const GUID kFace = {1780223826, 15230, 0x4D0A, {158, 33, 0174, 93, 139, 15, 26, 0}};',
                     'const GUID kFace = {0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0};',
                     'const GUID kFace{0x6A1C0F52UL, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x0u};',
                     'const GUID kFace = GuidLiteral("{6a1c0f52-3b7e-4d0a-9e21-7c5d8b0f1a00}");',
                     'const auto kFace = KQMakeUID(0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0);',
                     # Its stored bytes: the first three fields little-endian, big-endian, and
                     # in the label's order.
                     'const std::uint8_t kId[16] = {0x52, 0x0F, 0x1C, 0x6A, 0x7E, 0x3B, 0x0A, 0x4D,\n'
                     '                              0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00};',
                     'const unsigned char kId[] = {0x6a, 0x1c, 0x0f, 0x52, 0x3b, 0x7e, 0x4d, 0x0a, 158, 33, 124, 93, '
                     '139, 15, 26, 0,};',
                     'const BYTE kId[16] = {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00, 0x6A, 0x1C, 0x0F, 0x52, '
                     '0x3B, 0x7E, 0x4D, 0x0A};'):
            with self.subTest(copy=copy):
                status, output = run({'a/include/face.h': DEFINED, 'b/src/copy.cpp': copy + '\n'})
                self.assertEqual(status, 1, output)
                self.assertIn('{6A1C0F52-3B7E-4D0A-9E21-7C5D8B0F1A00} is spelled in 2 files: a/include/face.h, '
                              'b/src/copy.cpp', output)

    def test_sixteen_bytes_of_no_identifier_are_no_spelling(self):
        key = 'const std::uint8_t kKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, ' \
              '0x01, 0x02, 0x04, 0x00};\n'
        status, output = run({'a/include/face.h': DEFINED, 'a/src/key.cpp': key, 'b/src/key.cpp': key})
        self.assertEqual(status, 0, output)
        self.assertIn('1 identifiers in shipped sources, 0 problems', output)

    def test_comments_tests_the_null_value_and_other_values_pass(self):
        status, output = run({
            'a/include/face.h': DEFINED + 'const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};\n',
            'b/src/use.cpp': '// {6A1C0F52-3B7E-4D0A-9E21-7C5D8B0F1A00}\n'
                             'const GUID kNone = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};\n'
                             'const GUID kOther = {0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 1};\n'
                             'const int kTable[] = {0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 256};\n',
            'b/tests/face_test.cpp': DEFINED,
        })
        self.assertEqual(status, 0, output)
        self.assertIn('2 identifiers in shipped sources, 0 problems', output)


if __name__ == '__main__':
    unittest.main()
