#!/usr/bin/env python3
"""Checks that every file and folder the product writes or changes by name is made through the
platform layer's road (platform/: the whole-file writer, the companion files, the folders made
and the entries renamed within their folders' descriptors), never by a name the code opens,
makes, renames, links, copies, truncates or gives a mode, owner or time on its own.

Outside platform/, each of these is refused whatever its arguments, by its name alone (a call,
or the function taken as a value, as for a call through a pointer): the stdio, POSIX and
Windows calls that make, rename, link, truncate or change a file or folder by name (creat,
link, symlink, truncate, chmod, chown, mkdir, rename and their *at and 64-bit forms, mkstemp
and its kin, the extended attributes set or removed, syscall, MoveFileExW, CopyFileW,
CreateDirectoryW, SetFileAttributesW, GetTempFileNameW, OpenOwnFileInPlace), zlib's and
libxml2's writers by file name, the streams and classes that write a file by its name
(std::ofstream, std::fstream and their basic_ and w forms, every filebuf, QSaveFile,
QLockFile, QTemporaryFile, QSettings made (by new or make_unique too), QImageWriter,
QTextDocumentWriter, OpenEXR's output files), the std::filesystem calls that make, copy,
link, resize or give permissions or times (qualified or not), QFile's and QDir's by name (copy,
link, rename, mkdir, mkpath, setPermissions, resize, moveToTrash, and an image's save; taken as
a value, &QFile::rename, too), a process's output given a file (setStandardOutputFile), and
the tree's own functions that make a file by name (KQCreateFileForWrite, StgCreateDocfile,
MakeCompanionFile, CreateFileToReplace; their declarations and definitions are not calls). The opens that may only
read are told by their flags: open, openat, fopen, freopen, shm_open, OpenRegularFile,
CreateFileW, KQCreateFile, CreateParserFile, TIFFOpen (TIFFOpenExt too), avio_open, a QFile's
or stream's open and an input stream made with a mode, each passes only when its flags or
mode are spelled in read-only words (O_RDONLY with O_CLOEXEC, O_NOFOLLOW and the like, O_RDWR
too for a shared memory object that is not made; "r" or "rb"; GENERIC_READ and OPEN_EXISTING;
ReadOnly, std::ios::in), in the call or in a constant the file defines; flags of any other
spelling (a parameter, a variable) are refused, since they may write. A function looked up by
the name of one of these calls (dlsym(handle, "open")), and a socket's bind in a file that
names a UNIX socket's address (which makes a file), are refused too, and so is a link's target
resolved by name (realpath, readlink, canonical), where it may feed a write. A removal is
outside the check: it takes a name away and writes into no file.

A name the file defines for itself (a variable, a parameter, a lambda or a function called
open or link) is that thing, not the system's call, only where it stands: from its declaration
to its block's end, in its function's body for a parameter, in its class's body and the
class's functions the file defines for a member (the class's header beside the file is read
for those), and in the whole file at namespace scope; there only its ::-qualified spelling is
the system's. std::filesystem's aliases, its using-directives and its names taken in by a
using-declaration count where the file or any header of the tree it includes (directly or
through other headers) gives them. The product's shipped sources are read
(scripts/source_tree.py), tools/ included; platform/ and the tests, benchmarks and fuzz
targets are not; comments, strings and preprocessor lines do not count, but for the bodies of
macros, which are code. Each hit names its file, line and form. ALLOWED below lists the few
that stay, one a line with its reason, each allowing one hit of its file (or the count it
gives); a further hit of the same text is named, and an entry whose file no longer holds its
hit fails too, so that the list only shrinks. The sources ALLOWED names are those the table
"Files made another way, and files written in place" of docs/ARCHITECTURE.md names, each with
its reason, neither more nor fewer: a write allowed in a new source needs its row there. A
folder that is not the source tree (no CMakeLists.txt and platform layer) fails the check.

What the sources alone cannot show (a call through a function pointer handed in from
elsewhere, a symbol looked up by a name made at run time, a write a library makes on its own)
is seen as the programs run: the tests preload a recorder of every write by name into them
(testing/record_writes/) and fail any that is not the platform library's.
Usage: scripts/write-roads.py [source folder]   (default: the folder above this one)"""
import os
import re
import sys

from source_tree import shipped_sources

# One allowed hit a line: (file, text of the hit's call, why it stays[, how many hits it
# allows, one unless given]). The text is matched within the call as written.
ALLOWED = [
    ('parsers/src/still/dpx_format.cpp', 'OpenRegularFile(native, O_RDWR', "the DPX header's edit in place of the user's own media file, opened without following a link and only as a regular file"),
    ('hal/src/hal_file.cpp', 'open(path.c_str(), O_WRONLY | O_DIRECT', "a second, unbuffered descriptor of a file already open, reached through its descriptor's own entry (platform::DescriptorPath), never by a name"),
    ('outside/AAFSDK/coapi/src/file.cpp', 'OpenRegularFile(name, flags, 0644)', 'an existing AAF file that the AAF library modifies in place, opened without following a link and only as a regular file'),
    ('hal/src/hal_file.cpp', 'open(how.nativePath.c_str(), flags | extra | (write ? O_NOFOLLOW : 0), 0644)', "the hardware layer's open of a clip file by a name that is not one of a run's partial names (those are made by platform::MakeCompanionFile): written without following a link, but by its name"),
    ('console/src/tovaline_console_app.cpp', 'm_outFile.open(program.output', "the program's own output and error streams, which it was handed open"),
    ('console/src/tovaline_console_app.cpp', 'm_errFile.open(program.error', "the program's own output and error streams, which it was handed open"),
    ('console/src/tovaline_console_app.cpp', 'm_outFile.open(stdout', "the program's own output and error streams, which it was handed open"),
    ('console/src/tovaline_console_app.cpp', 'm_errFile.open(stderr', "the program's own output and error streams, which it was handed open"),
    ('parsers/src/imagefile/qb_image.cpp', 'OpenRegularFile(native, (update ? O_RDWR | O_NOFOLLOW', "an image file's edit in place of the user's own file, opened without following a link and only as a regular file"),
    ('content/src/project/project_list.cpp', 'weakly_canonical(', "the project's universal name, by which the project list tells projects apart; the project's files are written under the path it was given"),
    ('outside/AAFSDK/client/src/loader.cpp', 'readlink("/proc/self/exe"', "the program's own path, to load the library beside it; nothing is written there"),
    ('console/src/offscreen_platform.cpp', 'mkdtemp(pattern.data())', "the offscreen display's runtime folder, made new under a name of its own (a taken name is refused) with no access for others"),
    ('console/src/silent_output.cpp', 'mkostemp(pattern.data(), O_CLOEXEC)', 'a temporary file made new under a name of its own (a taken name is refused), whose name goes at once'),
    ('content/src/logs/log_engine.cpp', 'OpenRegularFile(NativePath(self->m_realTimePath).string(),', "the real-time log, made new (O_CREAT|O_EXCL|O_NOFOLLOW): a name taken by a link or another's file is refused"),
    ('content/src/presets/preset_undo.cpp', '::mkdtemp(pattern.data())', "the process's private preset folder, made new under a name of its own with no access for others"),
    ('content/src/presets/preset_undo.cpp', '::mkstemp(pattern.data())', "a preset's undo copy, made new under a name of its own in the process's private folder"),
    ('content/src/project/project_manager.cpp', 'SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_HIDDEN)', "the project's system folder, just made, marked hidden: its owner's write bit alone, by its name"),
    ('content/src/project/project_manager.cpp', 'last_write_time(native,', "the project's info file marked as used now: its time alone, by its name"),
    ('core/src/file_operations.cpp', 'fs::copy_symlink(from, to, ec)', 'a link copied as a link in a copy of a folder the user asked for: made new (a taken name is refused), nothing written through it'),
    ('core/src/file_operations.cpp', 'SetFileAttributesW(path, a & ~FILE_ATTRIBUTE_READONLY)', "a read-only file's write bit given back by its name once the user agreed to replace it"),
    ('core/src/file_operations.cpp', 'GetTempFileNameW(folder.c_str(), L"kq$", 0, probe)', 'the write probe: a file made new under a name of its own and removed at once, never opened again by its name'),
    ('core/src/file_paths.cpp', 'CreateFileW(longPathForm(path).c_str(), access,', "the long-path form of the platform's CreateFileW, which hands its callers' access and disposition on unchanged"),
    ('core/src/running_mode.cpp', 'OpenOwnFileInPlace(native, O_RDWR, 0666)', "the running-mode file, written in place as each line's end is written over: only a regular file of this user's own with one name"),
    ('core/src/storage/lock_bytes.cpp', 'GetTempFileNameW(folder, L"dst", 0, name)', "a compound file's temporary storage, made new under a name of its own in the temporary folder"),
    ('framework/src/documents/html_pre_parser.cpp', '::mkstemps(name.data(), 5)', "an imported HTML document's copy, made new under a name of its own"),
    ('gui/common/tovaline_app.cpp', 'QSettings s_settings(', "the GUI's settings file in the user's own configuration folder, which Qt saves by its name (a lock file and a file saved whole beside it)"),
    ('hal/upper/src/stores/stores.cpp', 'SetFileAttributesW(path, attributes & ~(FILE_ATTRIBUTE_HIDDEN', "a store's file shown again: its owner's write bit alone, by its name"),
    ('interchange/src/aaf/container_buffer.cpp', 'OpenOwnFileInPlace(platform::ToUtf8(path), O_WRONLY, 0666)', "an AAF container file shared with other writers, written in place: only a regular file of this user's own with one name"),
    ('mediamgmt/src/converter.cpp', 'OpenOwnFileInPlace(native.string(), O_WRONLY | O_APPEND, 0666)', "the converter's log, appended to in place: only a regular file of this user's own with one name"),
    ('mediamgmt/src/media_roots.cpp', 'GetTempFileNameW(probe.c_str(), L"kq$", 0, temp)', "a media root's write probe: a file made new under a name of its own and removed at once"),
    ('outside/HJFileIO/src/file_io.cpp', '::CreateFileW(path, desired,', "the file library's open, which hands its callers' access and disposition on to the platform's CreateFileW"),
    ('outside/Plumwick/src/main.cpp', 'OpenOwnFileInPlace(logPath, O_WRONLY | O_APPEND, 0644)', "the helper's log, appended to in place by many runs: only a regular file of this user's own with one name"),
    ('parsers/exr/src/exr_stream_parser.cpp', 'Imf::RgbaOutputFile out(held.c_str(),', "OpenEXR writes the made partial file through its descriptor's own entry (platform::DescriptorPath), never by a name"),
    ('parsers/src/audio/audio_common.cpp', 'platform::CreateFileToReplace(path, access, disposition, flags)', "the sound parsers' open, which hands its callers' access and disposition on to the platform's CreateFileW, an existing file to be changed copied into a file the platform makes and commits over the very file read"),
    ('parsers/src/still/tiff_parser.cpp', 'TIFFOpen(native.c_str(), mode)', 'libtiff opens by name: a still to read ("r"), or the partial file a whole-file writer made and holds, to write ("wb")'),
    ('profiler/src/core/host.cpp', 'syscall(SYS_gettid)', "the thread's id; the call names no file"),
    ('profiler/src/core/host.cpp', 'OpenOwnFileInPlace(path, O_WRONLY | O_APPEND, 0644)', "the profiler's report file of many runs, appended to in place: only a regular file of this user's own with one name"),
    ('project/src/tasks/pending_outputs.cpp', '::mkdirat(above, name.c_str(), 0777)', 'the output folder, made within the descriptor of the folder above it'),
    ('project/src/tasks/pending_outputs.cpp', '::openat(entry.folder, ".", O_TMPFILE', "the output folder's write probe: a file without a name, in the folder's held descriptor"),
    ('sourcemodels/src/compound_files.cpp', 'SetFileAttributesW(flag.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)', "a compound file's flag file made writable by its name before it is removed"),
    ('tools/regsvr/src/main.cpp', 'fs::canonical(folderArgument, ec)', 'the folder of the modules to register, whose resolved path the registry records; nothing is written there'),
    ('xmldoc/src/document_file.cpp', 'document.save(stream, indentation,', 'the document serialised into a text stream over memory; no file is named'),
    ('content/src/content/content_persist.cpp', 'KQCreateFileForWrite(out.PartialPath().c_str(),', "the compound file written into the partial file a whole-file writer made and holds, which an open of its partial path in this process reaches (platform::HoldMadeFile); the writer commits it"),
    ('content/src/project/project_list.cpp', 'KQCreateFileForWrite(out.PartialPath().c_str(),', "the compound file written into the partial file a whole-file writer made and holds, which an open of its partial path in this process reaches (platform::HoldMadeFile); the writer commits it"),
    ('content/src/project/project_manager.cpp', 'KQCreateFileForWrite(out.PartialPath().c_str(),', "the compound file written into the partial file a whole-file writer made and holds, which an open of its partial path in this process reaches (platform::HoldMadeFile); the writer commits it"),
    ('core/src/cpm/cpm.cpp', 'KQCreateFileForWrite(out.PartialPath().c_str(),', "the compound file written into the partial file a whole-file writer made and holds, which an open of its partial path in this process reaches (platform::HoldMadeFile); the writer commits it"),
    ('sourcemodels/src/std_source_model.cpp', 'KQCreateFileForWrite(path, GUID_NULL, &created)', "a source model saved as a compound file under the path its caller gives, which the platform's compound-file storage makes (StgCreateDocfile)"),
    ('core/src/storage/storage_children.cpp', 'StgCreateDocfile(name, mode, 0, out)', "the storage helpers' root storage, made by the platform's compound-file storage under the path they are given"),
    ('sourcemodels/src/file_deletion.cpp', 'StgCreateDocfile(m_listPath.c_str(),', "the deletion list, saved as a compound file under its own path by the platform's compound-file storage"),
    ('core/src/storage/lock_bytes.cpp', 'KQCreateFile(path.c_str(), access, share,', "a compound file's bytes on a real path, opened through the platform's CreateFileW with its caller's access and disposition"),
    ('hal/src/hal_file.cpp', 'platform::MakeCompanionFile(how.nativePath, flags, 0644)', "a run's partial file beside its output, made new by the platform (O_CREAT|O_EXCL|O_NOFOLLOW) under a partial name of this process"),
    ('parsers/src/audio/aiff_parser.cpp', 'CreateParserFile(path, request.access, request.disposition,', "the sound parser's clip file, opened through the platform's CreateFileW with the access and disposition its caller asks for"),
    ('parsers/src/audio/wav_parser.cpp', 'CreateParserFile(path, m_desiredAccess, m_creationDisposition,', "the sound parser's clip file, opened through the platform's CreateFileW with the access and disposition its caller asks for"),
    ('parsers/src/audio/zpw_parser.cpp', 'CreateParserFile(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,', "the sound parser's clip file, opened through the platform's CreateFileW with the access and disposition its caller asks for"),
]

# The flags and modes an open may be given and still only read.
READ_FLAGS = {'O_RDONLY', 'O_CLOEXEC', 'O_NOFOLLOW', 'O_NONBLOCK', 'O_NDELAY', 'O_DIRECTORY', 'O_PATH', 'O_NOCTTY',
              'O_LARGEFILE', 'O_NOATIME', 'O_DIRECT', 'O_SYNC', 'O_DSYNC', 'O_RSYNC', '0'}
READ_ACCESS = {'GENERIC_READ', 'FILE_READ_ATTRIBUTES', 'FILE_READ_DATA', 'FILE_READ_EA', 'READ_CONTROL', 'SYNCHRONIZE',
               '0'}
READ_QT = {'ReadOnly', 'Text', 'Unbuffered', 'ExistingOnly', 'QIODevice', 'QIODeviceBase', 'QFile', 'QFileDevice',
           'in', 'binary', 'std', 'ios', 'ios_base'}
WRITE_QT = re.compile(r'\b(WriteOnly|ReadWrite|Append|Truncate|NewOnly|out|app|trunc)\b')
READ_MODE = re.compile(r'^\s*(L|u8)?"r[bte]*"\s*$')
KEYWORDS = {'return', 'co_return', 'else', 'case', 'throw', 'new', 'delete', 'not', 'and', 'or', 'sizeof', 'goto',
            'typedef', 'using', 'do', 'co_await', 'decltype'}


def arguments(args):
    """The call's arguments, split at its own commas (not those of calls or braces within them)."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(args):
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == ',' and depth == 0:
            parts.append(args[start:i])
            start = i + 1
    tail = args[start:]
    if tail.endswith(')'):
        tail = tail[:-1]
    if tail.strip() or parts:
        parts.append(tail)
    return [p.strip() for p in parts]


def constant_value(name, code):
    """What a constant of the file is defined as (const or constexpr, given once, never a
    parameter's name), or None."""
    definitions = re.findall(r'\b(?:const|constexpr)\b[^;{}()=]*\b' + re.escape(name) + r'\s*(?:=|\{)([^;]*);', code)
    assigned = re.findall(r'\b' + re.escape(name) + r'\s*[|&^]?=(?!=)', code)
    parameter = re.search(r'[(,]\s*(?:const\s+)?[\w:]+\s*[&*]?\s*' + re.escape(name) + r'\s*[,)=]', code)
    if len(definitions) != 1 or len(assigned) > 1 or parameter:
        return None
    return definitions[0]


def spelled_in(words, text, code, seen=()):
    """Whether every name of `text` is one of `words`, or a constant the file defines in them."""
    if re.search(r'"|\.|->|\[', text):
        return False
    for name in re.findall(r'[A-Za-z_]\w*|\d+', text):
        if name in words:
            continue
        value = None if name in seen or name[0].isdigit() else constant_value(name, code)
        if value is None or not spelled_in(words, value, code, seen + (name,)):
            return False
    return True


def writes_by_flags(index):
    """The test of an open whose flags are its `index`th argument (the last when negative)."""
    def writes(args, code):
        given = arguments(args)
        if len(given) <= index if index >= 0 else not given:
            return True
        return not spelled_in(READ_FLAGS, given[index], code)
    return writes


def writes_by_mode(args, code):
    given = arguments(args)
    return len(given) < 2 or not READ_MODE.match(given[1])


def writes_by_access(args, code):
    given = arguments(args)
    return len(given) < 5 or not spelled_in(READ_ACCESS, given[1], code) or given[4] != 'OPEN_EXISTING'


def writes_by_qt_mode(args, code):
    given = arguments(args)
    if any(WRITE_QT.search(a) for a in given):
        return True
    return not any(re.search(r'\b(ReadOnly|in)\b', a) and spelled_in(READ_QT, a.replace('::', ' '), code)
                   for a in given)


def writes_by_avio(args, code):
    given = arguments(args)
    return len(given) < 3 or given[2] != 'AVIO_FLAG_READ'


def writes_by_shm_flags(args, code):
    # An existing object opened to read and write makes no name; one made or emptied does.
    given = arguments(args)
    return len(given) < 2 or not spelled_in(READ_FLAGS | {'O_RDWR'}, given[1], code)


WRITE_STREAM = re.compile(r'\b(out|app|trunc)\b')


def writes_by_stream_mode(args, code):
    # An input stream given an output mode writes its file too; its first argument is the name.
    return any(WRITE_STREAM.search(a) for a in arguments(args)[1:])


def writes_by_parser_access(args, code):
    given = arguments(args)
    return len(given) < 3 or not spelled_in(READ_ACCESS, given[1], code) or given[2] != 'OPEN_EXISTING'


def binds_a_socket_name(args, code):
    # A UNIX socket bound to an address makes a file of that name.
    return bool(re.search(r'\b(sockaddr_un|AF_UNIX|AF_LOCAL)\b', code))


def with_arguments(least):
    return lambda args, code: len(arguments(args)) >= least


def copies_a_file(args, code):
    # A file's copy takes one argument, the new name; an image's copy takes a rectangle.
    given = arguments(args)
    return len(given) == 1 and not re.match(r'(?:QRect|QRectF)\b|rect\b', given[0])


# The system's calls by name, which a name of the file's own may shadow.
C_OPENS = {'open': 1, 'open64': 1, 'openat': 2, 'openat64': 2, 'openat2': 2}
C_FOPENS = ['fopen', 'fopen64', 'freopen', 'freopen64', '_wfopen', '_wfreopen', '_wopen']
C_WRITES = ['creat', 'creat64', 'truncate', 'truncate64', 'link', 'linkat', 'symlink', 'symlinkat', 'chmod', 'lchmod',
            'fchmodat', 'chown', 'lchown', 'fchownat', 'mkdir', 'mkdirat', 'rename', 'renameat', 'renameat2', 'mkfifo',
            'mkfifoat', 'mknod', 'mknodat', 'utime', 'utimes', 'lutimes', 'utimensat', 'futimesat', 'setxattr',
            'lsetxattr', 'removexattr', 'lremovexattr', 'syscall', 'mkstemp', 'mkstemp64', 'mkstemps', 'mkstemps64',
            'mkostemp', 'mkostemp64', 'mkostemps', 'mkostemps64', 'mkdtemp', 'mktemp', 'tmpnam', 'tempnam', '_wrename',
            '_wmkdir', '_wchmod', 'posix_spawn_file_actions_addopen', 'sqlite3_open', 'sqlite3_open16',
            'sqlite3_open_v2', 'gzopen', 'gzopen64', 'gzopen_w', 'xmlSaveFile', 'xmlSaveFileEnc', 'xmlSaveFormatFile',
            'xmlSaveFormatFileEnc', 'xmlSaveToFilename', 'xmlNewTextWriterFilename', 'xmlOutputBufferCreateFilename',
            'htmlSaveFile', 'htmlSaveFileEnc', 'htmlSaveFileFormat']
C_RESOLVES = ['realpath', 'readlink', 'readlinkat']
# Names that are the system's whatever qualifies them (the platform layer's among them).
ANY_WRITES = ['MoveFileW', 'MoveFileExW', 'CopyFileW', 'CopyFileExW', 'CreateDirectoryW', 'CreateDirectoryExW',
              'SetFileAttributesW', 'GetTempFileNameW', 'OpenOwnFileInPlace', 'create_directories',
              'create_directory', 'create_hard_link', 'create_symlink', 'create_directory_symlink', 'copy_file',
              'copy_symlink', 'resize_file', 'setPermissions', 'moveToTrash', 'setStandardOutputFile',
              'setStandardErrorFile', 'stbi_write_png', 'stbi_write_bmp', 'stbi_write_tga',
              'stbi_write_jpg', 'stbi_write_hdr']
# The tree's own functions that make or open a file by name for writing, whose
# definitions and declarations are not calls.
WRAPPERS = ['KQCreateFileForWrite', 'StgCreateDocfile', 'MakeCompanionFile', 'CreateFileToReplace']
DECLARED = set(WRAPPERS) | {'KQCreateFile', 'CreateParserFile'}
TYPES = ['ofstream', 'wofstream', 'fstream', 'wfstream', 'basic_ofstream', 'basic_fstream', 'filebuf', 'wfilebuf',
         'basic_filebuf', 'QSaveFile', 'QLockFile', 'QTemporaryFile', 'QTemporaryDir', 'QImageWriter', 'QPdfWriter',
         'OutputFile', 'RgbaOutputFile', 'TiledOutputFile', 'TiledRgbaOutputFile', 'MultiPartOutputFile',
         'DeepScanLineOutputFile', 'DeepTiledOutputFile', 'AcesOutputFile', 'StdOFStream', 'OFStream',
         'QTextDocumentWriter']


def takes_a_write_by_symbol(args, code):
    # A function looked up by its name (dlsym) is the system's call whatever it is called by.
    given = arguments(args)
    named = re.fullmatch(r'"(\w+)"', given[1]) if len(given) >= 2 else None
    return bool(named) and named.group(1) in set(C_OPENS) | set(C_FOPENS) | set(C_WRITES) | {'shm_open', 'bind'}


def alternatives(names):
    return '(?:' + '|'.join(re.escape(n) for n in sorted(names, key=len, reverse=True)) + ')'


def system_name(names):
    # The name alone or after the global or std qualifier, never a member or another scope's.
    return r'(?<![\w.>:])(?:(?:::|std::)\s*)?(?P<name>' + alternatives(names) + r')\b'


# (what the call is, the pattern of its start, whether its call text makes it a problem: None
# for always, else a test of (arguments, code); whether a name of the file's own shadows it).
ROADS = [('an open that may write', re.compile(system_name([n]) + r'\s*\('), writes_by_flags(i), True)
         for n, i in C_OPENS.items()] + [
    ('an open that may write', re.compile(system_name(C_FOPENS) + r'\s*\('), writes_by_mode, True),
    ('an open that may write', re.compile(r'\b(?P<name>OpenRegularFile)\s*\('), writes_by_flags(1), False),
    ('an open that may write', re.compile(r'\b(?P<name>CreateFileW)\s*\('), writes_by_access, False),
    ('an open that may write', re.compile(r'\b(?P<name>TIFFOpen(?:W|Ext|WExt)?)\s*\('), writes_by_mode, False),
    ('an open that may write', re.compile(system_name(['shm_open']) + r'\s*\('), writes_by_shm_flags, True),
    ('an open that may write', re.compile(r'\b(?P<name>(?:basic_|w)?ifstream)\b(?:\s*<[^<>;]*>)?\s*(?:\w+\s*)?[({]'),
     writes_by_stream_mode, False),
    ('an open that may write', re.compile(r'\b(?P<name>KQCreateFile)\s*\('), writes_by_access, False),
    ('an open that may write', re.compile(r'\b(?P<name>CreateParserFile)\s*\('), writes_by_parser_access, False),
    ('an open that may write', re.compile(r'\b(?P<name>avio_open2?)\s*\('), writes_by_avio, False),
    ('an open that may write', re.compile(r'[\w\]\)](?:\.|->)(?P<name>open)\s*\('), writes_by_qt_mode, False),
    ('a system call by name', re.compile(r'(?<![\w.>:])(?:(?:::|std::)\s*)?(?P<name>' + alternatives(list(C_OPENS) + C_FOPENS) +
                                         r')\b(?!\s*(?:\(|[-+*/%&|^]?=(?!=)|\.|->|\[|\+\+|--))'), None, True),
    ('a write by name', re.compile(system_name(C_WRITES)), None, True),
    ('a write by name', re.compile(r'\b(?P<name>' + alternatives(ANY_WRITES) + r')\b'), None, False),
    ('a write by name', re.compile(r'\b(?P<name>' + alternatives(WRAPPERS) + r')\b'), None, False),
    ('a write by name', re.compile(r'\b(?P<name>' + alternatives(TYPES) + r')\b'), None, False),
    ('a write by name', re.compile(r'\bmake_(?:unique|shared)\s*<\s*(?:::)?(?P<name>QSettings)\s*>'), None, False),
    ('a write by name', re.compile(r'&\s*(?:QFile|QDir|QFileDevice|QImage|QPixmap|QPicture)::(?P<name>copy|link|rename|resize|mkdir|mkpath|save)\b'),
     None, False),
    ('a write by name', re.compile(r'(?<![\w.>:])(?:::\s*)?(?P<name>bind)\s*\('), binds_a_socket_name, True),
    ('a write taken by its symbol', re.compile(r'\b(?P<name>dlv?sym)\s*\('), takes_a_write_by_symbol, False),
    ('a write by name', re.compile(r'(?<!class )(?<!struct )\b(?P<name>QSettings)\s*(?:\w+\s*)?[({;]|\bnew\s+(?P<made>QSettings)\b'), None, False),
    ('a write by name', re.compile(r'\b(?:QFile|QDir|QFileDevice|QImage|QPixmap|QPicture)::(?P<name>copy|link|rename|resize|mkdir|mkpath|save)\s*\('),
     None, False),
    ('a write by name', re.compile(r'[\w\]\)](?:\.|->)(?P<name>rename|link|mkdir|mkpath)\s*\('), None, False),
    ('a write by name', re.compile(r'[\w\]\)](?:\.|->)(?P<name>copy)\s*\('), copies_a_file, False),
    ('a write by name', re.compile(r'[\w\]\)](?:\.|->)(?P<name>save)\s*\('), with_arguments(1), False),
    ('a write by name', re.compile(r'(?<![\w.>])(?P<name>permissions)\s*\('), with_arguments(2), False),
    ('a write by name', re.compile(r'(?<![\w.>])(?P<name>last_write_time)\s*\('), with_arguments(2), False),
    ('a link resolved by name', re.compile(system_name(C_RESOLVES)), None, True),
    ('a link resolved by name', re.compile(r'\b(?P<name>canonicalFilePath|canonicalPath|weakly_canonical)\s*\('), None, False),
]
# std::filesystem's names that are also other things' (std::copy, a variable "canonical"):
# the system's when qualified by the namespace or one of its aliases, or in a file that takes
# the namespace in whole.

def filesystem_facts(code):
    """What a text says of std::filesystem: the aliases it defines, the (scope, name) of each
    name it takes in by a using-declaration and the scopes it takes in whole."""
    aliases = set(re.findall(r'\bnamespace\s+(\w+)\s*=\s*(?:::)?std::filesystem\s*;', code))
    taken = set(re.findall(r'\busing\s+((?:::)?(?:std::)?\w+)::(\w+)\s*;', code))
    whole = set(re.findall(r'\busing\s+namespace\s+((?:::)?(?:std::)?\w+)\s*;', code))
    return aliases, taken, whole


def filesystem_roads(code, included=(set(), set(), set())):
    """Those roads for a file: the namespace's aliases, its whole use and the using-declarations
    of its names are read in the file and in the headers it includes (their facts given)."""
    own = filesystem_facts(code)
    aliases = {'filesystem', 'fs'} | own[0] | included[0]
    scopes = {'std::filesystem', '::std::filesystem'} | aliases | {'::' + a for a in aliases}
    taken = {name for scope, name in own[1] | included[1] if scope in scopes}
    whole = any(scope in scopes for scope in own[2] | included[2])
    qualified = r'\b(?:' + '|'.join(sorted(aliases)) + r')::'
    roads = []
    for what, names in (('a write by name', ['copy', 'rename']), ('a link resolved by name', ['canonical'])):
        for name in names:
            form = r'(?:' + qualified + r'|(?<![\w.>:]))' if whole or name in taken else qualified
            roads.append((what, re.compile(form + r'(?P<name>' + name + r')\s*\('), None, False))
    return roads


def is_literal_prefix(text, i):
    """Whether the letters before the quote at `i` are a character literal's prefix (L'x', u8'x')."""
    word = re.search(r'[A-Za-z_0-9]+$', text[max(0, i - 3):i])
    return bool(word) and word.group(0) in ('L', 'u', 'U', 'u8')


def without_comments(text):
    """The text with its comments blanked (lines kept), and the same with the insides of its
    string and character literals blanked too, where the calls are looked for."""
    code, bare = [], []
    i, n = 0, len(text)

    def blank(piece):
        return re.sub(r'[^\n]', ' ', piece)

    while i < n:
        c = text[i]
        if c == '/' and i + 1 < n and text[i + 1] == '/':
            j = text.find('\n', i)
            j = n if j < 0 else j
            piece = blank(text[i:j])
            code.append(piece)
            bare.append(piece)
        elif c == '/' and i + 1 < n and text[i + 1] == '*':
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            piece = blank(text[i:j])
            code.append(piece)
            bare.append(piece)
        elif c == 'R' and text.startswith('R"', i) and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == '_')):
            k = text.find('(', i + 2)
            delimiter = text[i + 2:k]
            j = text.find(')' + delimiter + '"', k)
            j = n if j < 0 else j + len(delimiter) + 2
            code.append(text[i:j])
            bare.append(blank(text[i:j]))
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and not is_literal_prefix(text, i))):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            code.append(text[i:j])
            bare.append(c + blank(text[i + 1:j - 1]) + text[j - 1:j] if j - i >= 2 else text[i:j])
        else:
            j = i + 1
            code.append(c)
            bare.append(c)
        i = j
    return ''.join(code), ''.join(bare)


def call_text(code, start):
    """The call from the start of its line to its closing parenthesis (or the statement's end)."""
    depth = 0
    line = code.rfind('\n', 0, start) + 1
    for j in range(start, min(len(code), start + 2000)):
        if code[j] == '(':
            depth += 1
        elif code[j] == ')':
            depth -= 1
            if depth == 0:
                return code[line:j + 1]
        elif code[j] == ';' and depth == 0:
            return code[line:j]
    return code[line:start + 2000]


SHADOWED = list(C_OPENS) + C_FOPENS + C_WRITES + C_RESOLVES + ['shm_open', 'bind']
OWN_DECLARATION = re.compile(r'(?<![\w.>:])([A-Za-z_][\w:]*)\s*(?:<[^;(){}]*>)?[\s*&]+(' + alternatives(SHADOWED) +
                             r')\s*[;=,)\[{(:]')


def brace_pairs(code):
    """Each brace block of the code as (opening, closing) offsets."""
    pairs, stack = [], []
    for i, c in enumerate(code):
        if c == '{':
            stack.append(i)
        elif c == '}' and stack:
            pairs.append((stack.pop(), i))
    for opening in stack:
        pairs.append((opening, len(code)))
    return pairs


def innermost_block(pairs, at):
    inside = [(o, c) for o, c in pairs if o < at < c]
    return max(inside) if inside else None


def block_after(code, pairs, at):
    """The brace block that opens after `at` before any ';', or None."""
    for j in range(at, len(code)):
        if code[j] == ';':
            return None
        if code[j] == '{':
            return next(((o, c) for o, c in pairs if o == j), None)
    return None


def member_bodies(code, pairs, name):
    """The bodies of the functions of class `name` defined in the code (Name::function(...) {...})."""
    bodies = []
    for match in re.finditer(r'\b' + re.escape(name) + r'::~?\w+\s*\(', code):
        body = block_after(code, pairs, match.end())
        if body:
            bodies.append(body)
    return bodies


def own_scopes(code, header=''):
    """The system's names that the file defines for itself (a variable, parameter, lambda or
    function of that name, declared after a type), each with the stretches of the file it
    stands for there: its block from its declaration on, its function's body for a parameter,
    its class's body and functions for a member, and the whole file at namespace scope. The
    members that the class's header beside the file declares stand for them in the class's
    functions."""
    pairs = brace_pairs(code)
    scopes = {}

    def declarations(text, text_pairs):
        for match in OWN_DECLARATION.finditer(text):
            if match.group(1) in KEYWORDS or match.group(1) in ('::', 'std::'):
                continue
            at = match.start(2)
            # A parameter: the name sits within parentheses not closed before it.
            depth, j = 0, match.end(2)
            while j < len(text) and text[j] not in '{};':
                depth += text[j] == '('
                depth -= text[j] == ')'
                if depth < 0:
                    break
                j += 1
            yield match.group(2), at, (j if depth < 0 else None), innermost_block(text_pairs, at)

    def class_of(text, block):
        head = text[max(text.rfind(';', 0, block[0]), text.rfind('}', 0, block[0]), text.rfind('{', 0, block[0])) + 1:block[0]]
        named = re.search(r'\b(?:class|struct|union)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^{]*)?$', head)
        return named.group(1) if named else None, bool(re.search(r'\bnamespace\b|\bextern\b', head))

    for name, at, closing, block in declarations(code, pairs):
        ranges = scopes.setdefault(name, [])
        if closing is not None:
            # From the parameter to its function's body's end (or its declaration's).
            body = block_after(code, pairs, closing + 1)
            ranges.append((at, body[1] if body else closing))
            continue
        if block is None:
            ranges.append((0, len(code)))
            continue
        owner, namespace = class_of(code, block)
        if owner:
            ranges.append(block)
            ranges.extend(member_bodies(code, pairs, owner))
        elif namespace:
            ranges.append((at, len(code)))
        else:
            ranges.append((at, block[1]))
    if header:
        header_pairs = brace_pairs(header)
        for name, at, closing, block in declarations(header, header_pairs):
            if closing is not None:
                continue
            owner, namespace = class_of(header, block) if block else (None, True)
            ranges = scopes.setdefault(name, [])
            if owner:
                ranges.extend(member_bodies(code, pairs, owner))
            elif namespace:
                ranges.append((0, len(code)))
    return scopes


def stands_for_own(scopes, name, at):
    return any(o <= at <= c for o, c in scopes.get(name, []))


def without_preprocessor(bare):
    """The code without its preprocessor lines, but for the bodies of its macros, which are
    code wherever the macro is used."""
    def blank(match):
        line = match.group(0)
        head = re.match(r'[ \t]*#[ \t]*define[ \t]+\w+(?:\([^)]*\))?', line)
        return ' ' * (head.end() if head else len(line)) + (line[head.end():] if head else '')
    return re.sub(r'(?m)^[ \t]*#.*$', blank, bare)


def call_arguments(code, end):
    """The text of a call's arguments after its name ends at `end`, to its closing parenthesis."""
    paren = code.find('(', end)
    depth = 0
    for j in range(paren, min(len(code), paren + 2000)):
        if code[j] == '(':
            depth += 1
        elif code[j] == ')':
            depth -= 1
            if depth == 0:
                return code[paren + 1:j]
    return code[paren + 1:paren + 2000]


def is_declaration(bare, start):
    """Whether the name at `start` is declared or defined there (after a type), not called."""
    before = re.sub(r'(?:\w+\s*::\s*)+$', '', bare[max(0, start - 200):start]).rstrip()
    word = re.search(r'([A-Za-z_]\w*)[\s*&]*$', before + ' ')
    return bool(word) and re.search(r'[A-Za-z_]\w*[\s*&]*$', before) is not None and word.group(1) not in KEYWORDS


class Headers:
    """The tree's headers by the names an include may give them, and the text (without
    comments) of each header a source includes, itself and through other headers."""

    def __init__(self, root):
        self.root = root
        self.by_tail = {}
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(('.h', '.hpp')):
                    path = os.path.relpath(os.path.join(folder, name), root)
                    parts = path.split(os.sep)
                    for i in range(len(parts)):
                        self.by_tail.setdefault('/'.join(parts[i:]), []).append(path)
        self.read = {}

    def facts(self, path):
        """The header's includes and what it says of std::filesystem, read once."""
        if path not in self.read:
            with open(os.path.join(self.root, path), encoding='utf-8', errors='replace') as stream:
                code, bare = without_comments(stream.read())
            self.read[path] = (includes_of(code), filesystem_facts(without_preprocessor(bare)))
        return self.read[path]

    def included(self, path, code):
        """What the headers of the tree that `code` (of `path`) includes, itself and through other
        headers, say of std::filesystem."""
        seen, facts, pending = {path}, (set(), set(), set()), [(path, includes_of(code))]
        while pending and len(seen) < 400:
            at, names = pending.pop()
            for named in names:
                beside = os.path.normpath(os.path.join(os.path.dirname(at), named))
                found = [beside] if os.path.isfile(os.path.join(self.root, beside)) else self.by_tail.get(named, [])
                for header in found[:1]:
                    if header not in seen:
                        seen.add(header)
                        inner, said = self.facts(header)
                        facts = tuple(a | b for a, b in zip(facts, said))
                        pending.append((header, inner))
        return facts


def includes_of(code):
    return re.findall(r'(?m)^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', code)


def hits(root, path, headers=None):
    """(line, what, form, call text) of every write by name in one file."""
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as stream:
        code, bare = without_comments(stream.read())
    bare = without_preprocessor(bare)
    # A class's members are declared in its header beside the file.
    header = os.path.join(root, os.path.splitext(path)[0] + '.h')
    header_bare = ''
    if header != os.path.join(root, path) and os.path.isfile(header):
        with open(header, encoding='utf-8', errors='replace') as stream:
            header_bare = without_preprocessor(without_comments(stream.read())[1])
    own = own_scopes(bare, header_bare)
    included = (headers or Headers(root)).included(path, code)
    found = []
    for what, pattern, writes, shadowed in ROADS + filesystem_roads(bare, included):
        for match in pattern.finditer(bare):
            name = match.group('name') or match.groupdict().get('made')
            if shadowed and stands_for_own(own, name, match.start('name')) and \
                    not bare[match.start():match.start('name')].strip().startswith('::'):
                continue
            if name in DECLARED and is_declaration(bare, match.start('name')):
                continue
            call = call_text(code, match.start())
            args = call_arguments(code, match.end('name')) if writes is not None else ''
            if writes is None or writes(args, code):
                found.append((code.count('\n', 0, match.start()) + 1, what, name, ' '.join(call.split())))
    return sorted(set(found))


# The table of ARCHITECTURE that names, with its reason, every source the list above allows a
# write of: the two are held to each other, so that neither names a source the other does not.
ARCHITECTURE_TABLE = '**Files made another way, and files written in place.**'


def table_sources(root):
    """The sources the table's last column names, or None where the table is not there."""
    try:
        with open(os.path.join(root, 'docs', 'ARCHITECTURE.md'), encoding='utf-8') as stream:
            text = stream.read()
    except OSError:
        return None
    at = text.find(ARCHITECTURE_TABLE)
    if at < 0:
        return None
    sources = set()
    started = False
    for line in text[at:].splitlines()[1:]:
        if not line.startswith('|'):
            if started:
                break
            continue
        started = True
        cells = [cell.strip() for cell in re.split(r'(?<!\\)\|', line.strip().strip('|'))]
        sources.update(name for name in re.findall(r'`([^`]+)`', cells[-1]) if '/' in name)
    return sources


def is_the_tree(root):
    return os.path.isfile(os.path.join(root, 'CMakeLists.txt')) and \
        os.path.isfile(os.path.join(root, 'platform', 'include', 'platform', 'file.h'))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not is_the_tree(root):
        print(f'{root} is not the source tree: it holds no CMakeLists.txt and platform/include/platform/file.h')
        return 2
    problems = 0
    checked = 0
    used = {}
    headers = Headers(root)
    for path in sorted(shipped_sources(root)):
        if path.startswith('platform/'):
            continue
        checked += 1
        for line, what, form, call in hits(root, path, headers):
            allowed = [i for i, entry in enumerate(ALLOWED) if entry[0] == path and entry[1] in call]
            # Each entry allows as many hits as it says (one unless it gives a count).
            room = [i for i in allowed if used.get(i, 0) < (ALLOWED[i][3] if len(ALLOWED[i]) > 3 else 1)]
            if room:
                used[room[0]] = used.get(room[0], 0) + 1
                continue
            problems += 1
            again = f' (a further hit of the allowed write "{ALLOWED[allowed[0]][1]}")' if allowed else ''
            print(f"{path}:{line}: {what} ({form}), outside the platform layer's made-file road{again}: {call[:160]}")
    for i, entry in enumerate(ALLOWED):
        file, text, reason = entry[:3]
        if i not in used and os.path.exists(os.path.join(root, file)):
            problems += 1
            print(f'{file}: the allowed write "{text}" ({reason}) is no longer there; take it off the list')
    listed = table_sources(root)
    if listed is None:
        problems += 1
        print(f'docs/ARCHITECTURE.md holds no table "{ARCHITECTURE_TABLE}" of the files made another way')
    else:
        for file in sorted(set(entry[0] for entry in ALLOWED) - listed):
            problems += 1
            print(f'{file}: an allowed write by name whose source the table "{ARCHITECTURE_TABLE}" of '
                  f'docs/ARCHITECTURE.md does not name; give it a row there with its reason')
        for file in sorted(listed - set(entry[0] for entry in ALLOWED)):
            problems += 1
            print(f'docs/ARCHITECTURE.md: the table "{ARCHITECTURE_TABLE}" names {file}, which holds no allowed '
                  f'write; take it off the table')
    if checked == 0:
        problems += 1
        print(f'{root} holds no shipped sources outside platform/')
    print(f'{checked} shipped sources outside platform/, {problems} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
