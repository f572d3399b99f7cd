#!/usr/bin/env python3
"""The check of the writing roads on small planted trees: each way of writing or changing a file
or folder by name, planted in a shipped source outside platform/ (tools/ too), is named with its
file, line and form; reads, the platform layer's own calls, names of the file's own, comments,
strings, tests and the platform layer pass; an allowed write passes only where the list allows
it, an allowed write no longer there fails, and so does a folder that is not the tree."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_tree import run_check  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'write-roads.py')

# The tree's own architecture notes, whose table of the files made another way the check holds
# its list of allowed writes to.
with open(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), 'docs',
                       'ARCHITECTURE.md'), encoding='utf-8') as notes:
    ARCHITECTURE = notes.read()
TABLE = '**Files made another way, and files written in place.**'

# What makes a folder the source tree for the check.
TREE = {'CMakeLists.txt': 'project(planted)\n', 'platform/include/platform/file.h': '#pragma once\n',
        'docs/ARCHITECTURE.md': ARCHITECTURE}

# Each (statements of a function body that write or change a file or folder by name, the form
# the check names, the text of the line it names).
BY_NAME = [
    ('int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);', 'open', None),
    ('int fd = open(path, O_RDWR);', 'open', None),
    ('int fd = openat(folder, name, O_WRONLY | O_APPEND);', 'openat', None),
    ('int fd = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);', 'openat', None),
    ('int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);', 'open', None),
    ('int fd = creat(path, 0644);', 'creat', None),
    ('int fd = platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);', 'OpenRegularFile', None),
    ('const int flags = O_RDWR | O_CLOEXEC;\n    int fd = ::open(path, flags);', 'open', '::open'),
    ('auto openFor = [](const char* path, int flags) { return ::open(path, flags); };', 'open', None),
    ('int (*opener)(const char*, int, ...) = &::open;\n    int fd = opener(path, O_RDONLY);', 'open', '&::open'),
    ('auto opener = std::fopen;\n    FILE* f = opener(path, "rb");', 'fopen', 'std::fopen'),
    ('syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT, 0644);', 'syscall', None),
    ('HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);', 'CreateFileW', None),
    ('HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);', 'CreateFileW', None),
    ('FILE* f = std::fopen(path, "w");', 'fopen', None),
    ('FILE* f = fopen(path, "ab");', 'fopen', None),
    ('FILE* f = std::fopen(path, "r+b");', 'fopen', None),
    ('FILE* f = std::fopen(path, mode.c_str());', 'fopen', None),
    ('TIFF* tiff = TIFFOpen(path, "w");', 'TIFFOpen', None),
    ('avio_open(&context->pb, path, AVIO_FLAG_WRITE);', 'avio_open', None),
    ('std::ofstream out(path);', 'ofstream', None),
    ('std::fstream both(path);', 'fstream', None),
    ('std::basic_ofstream<char> out(path);', 'basic_ofstream', None),
    ('std::wofstream out(path);', 'wofstream', None),
    ('std::filebuf buffer;\n    buffer.open(path, std::ios::out);', 'open', 'buffer.open'),
    ('std::filebuf buffer;', 'filebuf', None),
    ('QFile file(name);\n    file.open(QIODevice::WriteOnly | QIODevice::Text);', 'open', 'file.open'),
    ('QFile file(name);\n    file.open(QIODevice::ReadWrite);', 'open', 'file.open'),
    ('QFile file(name);\n    const QIODevice::OpenMode mode = QIODevice::WriteOnly;\n    file.open(mode);', 'open', 'file.open'),
    ('QFile file(name);\n    file.open(mode);', 'open', 'file.open'),
    ('QSaveFile file(name);', 'QSaveFile', None),
    ('QSettings settings(path, QSettings::IniFormat);', 'QSettings', None),
    ('auto* settings = new QSettings(path, QSettings::IniFormat);', 'QSettings', None),
    ('QImage image(8, 8, QImage::Format_RGB32);\n    image.save(path);', 'save', 'image.save'),
    ('Imf::OutputFile out(path, header);', 'OutputFile', None),
    ('Imf::RgbaOutputFile out(path, 8, 8);', 'RgbaOutputFile', None),
    ('std::rename(from, to);', 'rename', None),
    ('::rename(from, to);', 'rename', None),
    ('renameat(AT_FDCWD, from, AT_FDCWD, to);', 'renameat', None),
    ('::renameat(folder, from, folder, to);', 'renameat', None),
    ('std::filesystem::rename(from, to);', 'rename', None),
    ('fs::rename(from, to, error);', 'rename', None),
    ('QFile::rename(from, to);', 'rename', None),
    ('QDir(folder).rename(from, to);', 'rename', None),
    ('MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING);', 'MoveFileExW', None),
    ('::mkdir(folder, 0777);', 'mkdir', None),
    ('mkdir(folder, 0755);', 'mkdir', None),
    ('mkdirat(AT_FDCWD, folder, 0777);', 'mkdirat', None),
    ('::mkdirat(folder, name, 0777);', 'mkdirat', None),
    ('QDir().mkpath(folder);', 'mkpath', None),
    ('QDir(parent).mkdir(name);', 'mkdir', None),
    ('std::filesystem::create_directories(folder, error);', 'create_directories', None),
    ('using namespace std::filesystem;\n    create_directories(folder);', 'create_directories', 'create_directories('),
    ('fs::create_directory(folder);', 'create_directory', None),
    ('CreateDirectoryW(folder, nullptr);', 'CreateDirectoryW', None),
    ('std::filesystem::copy(from, to, error);', 'copy', None),
    ('using namespace std::filesystem;\n    copy(from, to);', 'copy', 'copy('),
    ('namespace disk = std::filesystem;\n    disk::copy(from, to);', 'copy', 'disk::copy'),
    ('fs::copy_file(from, to);', 'copy_file', None),
    ('QFile::copy(from, to);', 'copy', None),
    ('QFile file(from);\n    file.copy(to);', 'copy', 'file.copy'),
    ('CopyFileW(from, to, FALSE);', 'CopyFileW', None),
    ('QFile::link(from, to);', 'link', None),
    ('QFile file(from);\n    file.link(to);', 'link', 'file.link'),
    ('link(from, to);', 'link', None),
    ('::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);', 'linkat', None),
    ('symlink(target, path);', 'symlink', None),
    ('std::filesystem::create_hard_link(from, to);', 'create_hard_link', None),
    ('truncate(path, 0);', 'truncate', None),
    ('std::filesystem::resize_file(path, 0);', 'resize_file', None),
    ('chmod(path, 0600);', 'chmod', None),
    ('chown(path, 0, 0);', 'chown', None),
    ('std::filesystem::permissions(path, std::filesystem::perms::owner_all);', 'permissions', None),
    ('QFile::setPermissions(name, QFileDevice::ReadOwner);', 'setPermissions', None),
    ('SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);', 'SetFileAttributesW', None),
    ('std::filesystem::last_write_time(path, when);', 'last_write_time', None),
    ('utimensat(AT_FDCWD, path, nullptr, 0);', 'utimensat', None),
    ('int fd = mkstemp(pattern);', 'mkstemp', None),
    ('char* real = realpath(path, nullptr);', 'realpath', None),
    ('ssize_t n = readlink(path, buffer, sizeof buffer);', 'readlink', None),
    ('QString target = QFileInfo(name).canonicalFilePath();', 'canonicalFilePath', None),
    ('auto target = std::filesystem::canonical(path);', 'canonical', None),
    ('int fd = openat64(folder, name, O_WRONLY | O_CREAT, 0644);', 'openat64', None),
    ('int fd = mkstemp64(pattern);', 'mkstemp64', None),
    ('FILE* f = freopen64(path, "w", stdout);', 'freopen64', None),
    ('gzFile z = gzopen64(path, "wb");', 'gzopen64', None),
    ('TIFF* tiff = TIFFOpenExt(path, "w", options);', 'TIFFOpenExt', None),
    ('Imf::AcesOutputFile out(path, header);', 'AcesOutputFile', None),
    ('QFile::moveToTrash(name);', 'moveToTrash', None),
    ('QProcess process;\n    process.setStandardOutputFile(name);', 'setStandardOutputFile', 'process.setStandardOutputFile'),
    ('QTextDocumentWriter writer(name);', 'QTextDocumentWriter', None),
    ('auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);', 'QSettings', None),
    ('xmlSaveCtxtPtr save = xmlSaveToFilename(path, "UTF-8", 0);', 'xmlSaveToFilename', None),
    ('xmlTextWriterPtr writer = xmlNewTextWriterFilename(path, 0);', 'xmlNewTextWriterFilename', None),
    ('int fd = shm_open(name, O_RDWR | O_CREAT, 0600);', 'shm_open', None),
    ('removexattr(path, "user.note");', 'removexattr', None),
    ('std::ifstream both(path, std::ios::in | std::ios::out);', 'ifstream', None),
    ('auto opener = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));', 'dlsym', None),
    ('auto move = &QFile::rename;', 'rename', None),
    ('sockaddr_un address{};\n    address.sun_family = AF_UNIX;\n    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);',
     'bind', 'bind('),
    ('using std::filesystem::copy;\n    copy(from, to);', 'copy', 'copy('),
    ('#define MOVE_AWAY ::rename\n    MOVE_AWAY(from, to);', 'rename', 'rename'),
    ('HANDLE h = KQCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);', 'KQCreateFile', None),
    ('harlen::CreateParserFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0, &file);', 'CreateParserFile', None),
    ('KQCreateFileForWrite(path, GUID_NULL, &storage);', 'KQCreateFileForWrite', None),
    ('StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE, 0, &storage);', 'StgCreateDocfile', None),
    ('int fd = platform::MakeCompanionFile(native, O_RDWR | O_CREAT, 0644);', 'MakeCompanionFile', None),
]

# Each passes: reads, the platform layer's roads, the names of other things (a string's or an
# image's copy, a painter's save, a variable called link), and the forms above in comments and
# strings.
CLEAN = '''
    int a = ::open(path, O_RDONLY | O_CLOEXEC);
    int b = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
    int d = platform::OpenRegularFile(path, O_RDONLY | O_CLOEXEC);
    const int kRead = O_RDONLY | O_NONBLOCK;
    int e = open(path, kRead);
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILE* f = std::fopen(path, "rb");
    TIFF* tiff = TIFFOpen(path, "r");
    std::ifstream in(path);
    in.open(path, std::ios::in | std::ios::binary);
    QFile file(name);
    file.open(QIODevice::ReadOnly);
    int g = shm_open(name, O_RDWR, 0);
    void* library = dlopen(path, RTLD_NOW);
    avio_open(&context->pb, path, AVIO_FLAG_READ);
    platform::WholeFileWriter out(path);
    platform::MakeFolders(folder);
    platform::RenameEntry(from, to, true);
    const QImage part = image.copy(QRect(0, 0, 8, 8));
    text.copy(buffer, n);
    std::copy(from.begin(), from.end(), to.begin());
    painter.save();
    QSettings* settings = Application::Settings();
    auto when = std::filesystem::last_write_time(path);
    auto mode = QFile::permissions(name);
    // std::ofstream(path) << "comment"; rename(a, b); mkdir(c); link(a, b);
    /* QSaveFile, fopen(path, "w") and MoveFileExW(a, b, 0) */
    const char* words = "rename(a, b) and symlink(a, b) are never called here";
    HANDLE k = KQCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    harlen::CreateParserFile(path, GENERIC_READ, OPEN_EXISTING, 0, &file);
    std::ifstream again(path, std::ios::in | std::ios::binary);
    int s = shm_open(name, O_RDONLY, 0);
    void* found = dlsym(library, "DllGetClassObject");
    auto later = std::bind(&Clip::Open, this);
    HRESULT KQCreateFileForWrite(const wchar_t* path, REFCLSID classId, IStorage** out);
    const wchar_t* quote = L'}' == c ? L"{" : L"}";
'''

# A file's own things named as the system's calls: only their ::-qualified spellings are the
# system's.
OWN_NAMES = '''
class QSettings;

struct Clip {
    bool link = false;
    bool open(int mode);
};

bool Clip::open(int mode)
{
    auto link = [&](int bits) { return bits == mode; };
    return link(mode) && open(mode + 1);
}
'''


def body(statements):
    return '#include <fstream>\n\nvoid Planted()\n{\n    ' + statements + '\n}\n'


def check(files):
    return run_check(SCRIPT, dict(TREE, **files))


class Planted(unittest.TestCase):
    def test_each_write_by_name_is_named_with_its_file_line_and_form(self):
        for statement, form, marked in BY_NAME:
            with self.subTest(statement=statement):
                status, output = check({'core/src/planted.cpp': body(statement)})
                self.assertEqual(status, 1, output)
                lines = statement.split('\n')
                at = next(i for i, text in enumerate(lines) if (marked or form) in text) if marked else len(lines) - 1
                self.assertIn(f"core/src/planted.cpp:{5 + at}: ", output)
                self.assertIn(f"({form}), outside the platform layer's made-file road: {lines[at].strip().rstrip(';')[:30]}",
                              output)

    def test_reads_platform_calls_own_names_comments_and_strings_pass(self):
        status, output = check({'core/src/clean.cpp': body(CLEAN), 'core/src/own.cpp': OWN_NAMES})
        self.assertEqual(status, 0, output)
        self.assertIn('2 shipped sources outside platform/, 0 problems', output)
        status, output = check({'core/src/own.cpp': OWN_NAMES + 'void Planted() { ::link(from, to); }\n'})
        self.assertEqual(status, 1, output)
        self.assertIn('core/src/own.cpp:14: a write by name (link)', output)

    def test_a_name_of_the_files_own_shadows_the_call_only_where_it_stands(self):
        # A local of another function, a member of another class, a member the header declares
        # for another class's functions: the call outside their stretches is the system's.
        elsewhere = {
            'a local of another function': 'void Other()\n{\n    int rename = 0;\n    (void)rename;\n}\n',
            'a member of a class': 'struct Clip {\n    bool rename = false;\n};\n',
            'a lambda of another function': 'void Other()\n{\n    auto rename = [](int a, int b) { return a + b; };\n'
                                            '    rename(1, 2);\n}\n',
            'a parameter of another function': 'int Other(int rename)\n{\n    return rename;\n}\n',
        }
        for kind, own in elsewhere.items():
            with self.subTest(kind=kind):
                lines = own.count('\n')
                status, output = check({'core/src/own.cpp': own + '\nvoid Planted()\n{\n    rename(from, to);\n}\n'})
                self.assertEqual(status, 1, output)
                self.assertIn(f'core/src/own.cpp:{lines + 4}: a write by name (rename)', output)
                self.assertIn('1 problems', output)
        header = {'core/src/clip.h': 'struct Clip {\n    bool link(int bits);\n    void Check();\n};\n',
                  'core/src/clip.cpp': '#include "clip.h"\n\nvoid Clip::Check()\n{\n    link(1);\n}\n'}
        status, output = check(header)
        self.assertEqual(status, 0, output)
        header['core/src/clip.cpp'] += '\nvoid Planted()\n{\n    link(from, to);\n}\n'
        status, output = check(header)
        self.assertEqual(status, 1, output)
        self.assertIn('core/src/clip.cpp:10: a write by name (link)', output)

    def test_std_filesystem_taken_in_through_a_header_is_read_there(self):
        headers = {
            'an alias': 'namespace disk = std::filesystem;\n',
            'the whole namespace': 'using namespace std::filesystem;\n',
            'a using-declaration': 'using std::filesystem::copy;\n',
            'a using-declaration of an alias': 'namespace disk = std::filesystem;\nusing disk::copy;\n',
        }
        calls = {'an alias': 'disk::copy(from, to);'}
        for kind, text in headers.items():
            for include, place in (('<corbel/disk.h>', 'core/include/corbel/disk.h'), ('"disk.h"', 'core/src/disk.h'),
                                   ('"inner.h"', 'core/src/disk.h')):
                with self.subTest(kind=kind, include=include):
                    files = {place: text,
                             'core/src/planted.cpp': f'#include {include}\n\nvoid Planted()\n{{\n    '
                                                     f'{calls.get(kind, "copy(from, to);")}\n}}\n'}
                    if include == '"inner.h"':
                        files['core/src/inner.h'] = '#pragma once\n#include <corbel/disk.h>\n'
                        files['core/include/corbel/disk.h'] = files.pop(place)
                    status, output = check(files)
                    self.assertEqual(status, 1, output)
                    self.assertIn('core/src/planted.cpp:5: a write by name (copy)', output)
        # Without the header, a copy that is not qualified is another's (std::copy's kin).
        status, output = check({'core/src/planted.cpp': body('copy(from, to);')})
        self.assertEqual(status, 0, output)

    def test_tools_are_read_and_the_platform_layer_tests_and_fuzz_targets_are_not(self):
        writes = body('std::ofstream out(path);\n    ::mkdir(folder, 0777);')
        outside = {
            'platform/src/file.cpp': writes,
            'core/tests/file_test.cpp': writes,
            'parsers/fuzz/reader_fuzz.cpp': writes,
            'project/bench/scan_bench.cpp': writes,
            'testing/src/support.cpp': writes,
            'core/src/clean.cpp': body('int a = 0;'),
        }
        status, output = check(outside)
        self.assertEqual(status, 0, output)
        self.assertIn('1 shipped sources outside platform/, 0 problems', output)
        for tool in ('tools/samplemaker/src/main.cpp', 'hal/upper/tools/bitmaps.cpp'):
            with self.subTest(tool=tool):
                status, output = check(dict(outside, **{tool: writes}))
                self.assertEqual(status, 1, output)
                self.assertIn(f'{tool}:5: a write by name (ofstream)', output)
                self.assertIn(f'{tool}:6: a write by name (mkdir)', output)

    def test_a_folder_that_is_not_the_tree_fails(self):
        done = subprocess.run([sys.executable, SCRIPT, '/nonexistent/tree'], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn('/nonexistent/tree is not the source tree', done.stdout)
        # A folder of sources without the tree's layout is not the tree either.
        status, output = run_check(SCRIPT, {'core/src/planted.cpp': body('std::ofstream out(path);')})
        self.assertEqual(status, 2, output)
        self.assertIn('is not the source tree: it holds no CMakeLists.txt and platform/include/platform/file.h',
                      output)
        status, output = check({})
        self.assertEqual(status, 1, output)
        self.assertIn('holds no shipped sources outside platform/', output)

    def test_an_allowed_write_passes_only_where_it_is_allowed(self):
        edit = 'const int fd = platform::OpenRegularFile(native, O_RDWR | O_NOFOLLOW | O_CLOEXEC);'
        status, output = check({'parsers/src/still/dpx_format.cpp': body(edit)})
        self.assertEqual(status, 0, output)
        # The same call in another file, or another call in the allowed file, is named.
        status, output = check({'parsers/src/still/cineon_format.cpp': body(edit)})
        self.assertEqual(status, 1, output)
        self.assertIn('parsers/src/still/cineon_format.cpp:5: an open that may write (OpenRegularFile)', output)
        status, output = check({'parsers/src/still/dpx_format.cpp': body(edit + '\n    ::mkdir(folder, 0777);')})
        self.assertEqual(status, 1, output)
        self.assertIn('parsers/src/still/dpx_format.cpp:6: a write by name (mkdir)', output)
        self.assertIn('1 problems', output)

    def test_an_allowed_write_allows_one_hit(self):
        edit = 'const int fd = platform::OpenRegularFile(native, O_RDWR | O_NOFOLLOW | O_CLOEXEC);'
        status, output = check({'parsers/src/still/dpx_format.cpp': body(edit + '\n    ' + edit)})
        self.assertEqual(status, 1, output)
        self.assertIn('parsers/src/still/dpx_format.cpp:6: an open that may write (OpenRegularFile), outside the '
                      'platform layer\'s made-file road (a further hit of the allowed write '
                      '"OpenRegularFile(native, O_RDWR")', output)
        self.assertIn('1 problems', output)

    def test_an_allowed_write_no_longer_there_fails(self):
        status, output = check({'console/src/tovaline_console_app.cpp': body('int a = 0;')})
        self.assertEqual(status, 1, output)
        self.assertIn('console/src/tovaline_console_app.cpp: the allowed write "m_outFile.open(program.output" '
                      "(the program's own output and error streams, which it was handed open) is no longer there",
                      output)

    def test_the_list_and_the_architecture_table_name_the_same_sources(self):
        edit = 'const int fd = platform::OpenRegularFile(native, O_RDWR | O_NOFOLLOW | O_CLOEXEC);'
        planted = {'parsers/src/still/dpx_format.cpp': body(edit)}
        # A source the list allows a write of, taken off the table.
        without = ARCHITECTURE.replace('`parsers/src/still/dpx_format.cpp` ', '', 1)
        self.assertNotEqual(without, ARCHITECTURE)
        status, output = check(dict(planted, **{'docs/ARCHITECTURE.md': without}))
        self.assertEqual(status, 1, output)
        self.assertIn('parsers/src/still/dpx_format.cpp: an allowed write by name whose source the table', output)
        # A source the table names that the list allows nothing of.
        more = ARCHITECTURE.replace('`parsers/src/still/dpx_format.cpp` ',
                                    '`parsers/src/still/dpx_format.cpp` `parsers/src/still/cineon_format.cpp` ', 1)
        status, output = check(dict(planted, **{'docs/ARCHITECTURE.md': more}))
        self.assertEqual(status, 1, output)
        self.assertIn('names parsers/src/still/cineon_format.cpp, which holds no allowed write', output)
        # Notes without the table.
        status, output = check(dict(planted, **{'docs/ARCHITECTURE.md': ARCHITECTURE.replace(TABLE, 'Files.')}))
        self.assertEqual(status, 1, output)
        self.assertIn('docs/ARCHITECTURE.md holds no table', output)


if __name__ == '__main__':
    unittest.main()
