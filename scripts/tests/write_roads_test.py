#!/usr/bin/env python3
"""The check of the writing roads on small planted trees: each way of writing by name,
planted in a shipped source outside platform/, is named with its file and line; reads, files
made new, the platform layer's own calls, comments, tests, tools and the platform layer pass;
an allowed write passes only where the list allows it, and an allowed write no longer there
fails."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_tree import run_check  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'write-roads.py')

# Each a statement of a function body that writes, renames, makes a folder, copies or resolves
# a link by name.
BY_NAME = [
    'int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);',
    'int fd = open(path, O_RDWR);',
    'int fd = openat(folder, name, O_WRONLY | O_APPEND);',
    'int fd = platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);',
    'const int flags = O_RDWR | O_CLOEXEC;\n    int fd = ::open(path, flags);',
    'HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);',
    'HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);',
    'FILE* f = std::fopen(path, "w");',
    'FILE* f = fopen(path, "ab");',
    'FILE* f = std::fopen(path, "r+b");',
    'FILE* f = std::fopen(path, mode.c_str());',
    'std::ofstream out(path);',
    'std::fstream both(path);',
    'QFile file(name);\n    file.open(QIODevice::WriteOnly | QIODevice::Text);',
    'QFile file(name);\n    file.open(QIODevice::ReadWrite);',
    'QSaveFile file(name);',
    'std::rename(from, to);',
    '::rename(from, to);',
    'renameat(AT_FDCWD, from, AT_FDCWD, to);',
    'std::filesystem::rename(from, to);',
    'fs::rename(from, to, error);',
    'QFile::rename(from, to);',
    'QDir(folder).rename(from, to);',
    'MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);',
    '::mkdir(folder, 0777);',
    'mkdir(folder, 0755);',
    'QDir().mkpath(folder);',
    'QDir(parent).mkdir(name);',
    'std::filesystem::create_directories(folder, error);',
    'fs::create_directory(folder);',
    'CreateDirectoryW(folder, nullptr);',
    'std::filesystem::copy(from, to, error);',
    'fs::copy_file(from, to);',
    'QFile::copy(from, to);',
    'CopyFileW(from, to, FALSE);',
    'char* real = realpath(path, nullptr);',
    'ssize_t n = readlink(path, buffer, sizeof buffer);',
    'QString target = QFileInfo(name).canonicalFilePath();',
    'auto target = std::filesystem::canonical(path);',
    'avio_open(&context->pb, path, AVIO_FLAG_WRITE);',
]

# Each passes: reads, files made new or without a name, the platform layer's roads, and the
# forms above in comments and strings.
CLEAN = '''
    int a = ::open(path, O_RDONLY | O_CLOEXEC);
    int b = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int c = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int d = platform::OpenRegularFile(path, O_RDONLY | O_CLOEXEC);
    const int kRead = O_RDONLY | O_NONBLOCK;
    int e = open(path, kRead);
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILE* f = std::fopen(path, "rb");
    std::ifstream in(path);
    QFile file(name);
    file.open(QIODevice::ReadOnly);
    int g = shm_open(name, O_RDWR, 0);
    void* library = dlopen(path, RTLD_NOW);
    avio_open(&context->pb, path, AVIO_FLAG_READ);
    platform::WholeFileWriter out(path);
    platform::MakeFolders(folder);
    platform::RenameEntry(from, to, true);
    ::mkdirat(folder, name, 0777);
    ::renameat(folder, from, folder, to);
    // std::ofstream(path) << "comment"; rename(a, b); mkdir(c);
    /* QSaveFile, fopen(path, "w") and MoveFileExW(a, b, 0) */
    const char* words = "rename(a, b) is never called here";
'''


def body(statements):
    return '#include <fstream>\n\nvoid Planted()\n{\n    ' + statements + '\n}\n'


class Planted(unittest.TestCase):
    def test_each_write_by_name_is_named_with_its_file_and_line(self):
        for statement in BY_NAME:
            with self.subTest(statement=statement):
                status, output = run_check(SCRIPT, {'core/src/planted.cpp': body(statement)})
                self.assertEqual(status, 1, output)
                # The call is on the statement's last line.
                line = 5 + statement.count('\n')
                self.assertIn(f'core/src/planted.cpp:{line}: ', output)
                self.assertIn("outside the platform layer's made-file road", output)
                self.assertIn('1 problems', output)

    def test_reads_made_files_platform_calls_comments_and_strings_pass(self):
        status, output = run_check(SCRIPT, {'core/src/clean.cpp': body(CLEAN)})
        self.assertEqual(status, 0, output)
        self.assertIn('1 shipped sources outside platform/, 0 problems', output)

    def test_the_platform_layer_tests_tools_and_fuzz_targets_are_outside_the_check(self):
        writes = body('std::ofstream out(path);\n    ::mkdir(folder, 0777);')
        status, output = run_check(SCRIPT, {
            'platform/src/file.cpp': writes,
            'core/tests/file_test.cpp': writes,
            'tools/samplemaker/src/main.cpp': writes,
            'hal/upper/tools/bitmaps.cpp': writes,
            'parsers/fuzz/reader_fuzz.cpp': writes,
            'testing/src/support.cpp': writes,
            'core/src/clean.cpp': body('int a = 0;'),
        })
        self.assertEqual(status, 0, output)
        self.assertIn('1 shipped sources outside platform/, 0 problems', output)

    def test_an_allowed_write_passes_only_where_it_is_allowed(self):
        edit = 'const int fd = platform::OpenRegularFile(native, O_RDWR | O_NOFOLLOW | O_CLOEXEC);'
        status, output = run_check(SCRIPT, {'parsers/src/still/dpx_format.cpp': body(edit)})
        self.assertEqual(status, 0, output)
        # The same call in another file, or another call in the allowed file, is named.
        status, output = run_check(SCRIPT, {'parsers/src/still/cineon_format.cpp': body(edit)})
        self.assertEqual(status, 1, output)
        self.assertIn('parsers/src/still/cineon_format.cpp:5: an open for writing', output)
        status, output = run_check(SCRIPT, {'parsers/src/still/dpx_format.cpp': body(edit + '\n    ::mkdir(folder, 0777);')})
        self.assertEqual(status, 1, output)
        self.assertIn('parsers/src/still/dpx_format.cpp:6: a folder made by name', output)
        self.assertIn('1 problems', output)

    def test_an_allowed_write_no_longer_there_fails(self):
        status, output = run_check(SCRIPT, {'console/src/tovaline_console_app.cpp': body('int a = 0;')})
        self.assertEqual(status, 1, output)
        self.assertIn('console/src/tovaline_console_app.cpp: the allowed write "m_outFile.open(program.output" '
                      "(the program's own output and error streams, which it was handed open) is no longer there",
                      output)


if __name__ == '__main__':
    unittest.main()
