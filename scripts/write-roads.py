#!/usr/bin/env python3
"""Checks that every file and folder the product writes is made through the platform
layer's road (platform/: the whole-file writer, the companion files, the folders made and
the entries renamed within their folders' descriptors), never by a name the code opens,
renames or makes on its own: an open for writing (open, openat or OpenRegularFile with a
write flag, CreateFileW for writing, fopen with a mode other than reading, std::ofstream,
QFile opened for writing, QSaveFile), a rename (rename, std::filesystem::rename, QFile's or
QDir's rename, MoveFileExW), a folder made (mkdir, QDir's mkdir and mkpath,
std::filesystem::create_directories, CreateDirectoryW), a copy by name
(std::filesystem::copy, QFile::copy, CopyFileW), or a link's target resolved (realpath,
readlink, canonicalFilePath, std::filesystem::canonical) where it may feed a write.

The product's shipped sources are read (scripts/source_tree.py), outside platform/ and the
build's tools (tools/ folders); comments do not count. Each hit names its file and line.
ALLOWED below lists the few that stay, each with its reason; an entry whose file no longer
holds its hit fails too, so that the list only shrinks.
Usage: scripts/write-roads.py [source folder]   (default: the folder above this one)"""
import os
import re
import sys

from source_tree import shipped_sources

# (file, text of the hit's call, reason). The text is matched within the call as written.
ALLOWED = [
    ('parsers/src/still/dpx_format.cpp', 'OpenRegularFile(native, O_RDWR',
     "the DPX header's edit in place of the user's own media file, opened without following a "
     'link and only as a regular file'),
    ('hal/src/hal_file.cpp', 'open(path.c_str(), O_WRONLY | O_DIRECT',
     "a second, unbuffered descriptor of a file already open, reached through its descriptor's own "
     'entry (platform::DescriptorPath), never by a name'),
    ('outside/AAFSDK/coapi/src/file.cpp', 'OpenRegularFile(name, flags, 0644)',
     'an existing AAF file that the AAF library modifies in place, opened without following a link '
     'and only as a regular file'),
    ('hal/src/hal_file.cpp', 'open(how.nativePath.c_str(), flags | extra | (write ? O_NOFOLLOW : 0), 0644)',
     "the hardware layer's open of a clip file by a name that is not one of a run's partial names "
     '(those are made by platform::MakeCompanionFile): written without following a link, but by its '
     'name'),
    ('console/src/tovaline_console_app.cpp', 'm_outFile.open(program.output',
     "the program's own output and error streams, which it was handed open"),
    ('console/src/tovaline_console_app.cpp', 'm_errFile.open(program.error',
     "the program's own output and error streams, which it was handed open"),
    ('console/src/tovaline_console_app.cpp', 'm_outFile.open(stdout',
     "the program's own output and error streams, which it was handed open"),
    ('console/src/tovaline_console_app.cpp', 'm_errFile.open(stderr',
     "the program's own output and error streams, which it was handed open"),
    ('parsers/src/imagefile/qb_image.cpp', 'OpenRegularFile(native, (update ? O_RDWR | O_NOFOLLOW',
     "an image file's edit in place of the user's own file, opened without following a link and only "
     'as a regular file'),
    ('content/src/project/project_list.cpp', 'weakly_canonical(',
     "the project's universal name, by which the project list tells projects apart; the project's "
     'files are written under the path it was given'),
    ('outside/AAFSDK/client/src/loader.cpp', 'readlink("/proc/self/exe"',
     "the program's own path, to load the library beside it; nothing is written there"),
]

WRITE_FLAGS = re.compile(r'\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b')
CREATING = re.compile(r'\b(GENERIC_WRITE|GENERIC_ALL|CREATE_ALWAYS|CREATE_NEW|OPEN_ALWAYS|TRUNCATE_EXISTING)\b')
QT_WRITE = re.compile(r'\b(WriteOnly|ReadWrite|Append|Truncate)\b')
READ_MODE = re.compile(r'^\s*(L|u8)?"r[bt]*"')


def writes_by_open(args, code=''):
    # A file made new (O_CREAT|O_EXCL: a name already taken, by a link or anything else, is
    # refused) is one this process made; a file made without a name (O_TMPFILE) has no name
    # another user could lay anything under.
    made = re.search(r'\bO_CREAT\b', args) and re.search(r'\bO_EXCL\b', args)
    if WRITE_FLAGS.search(args):
        return not made and 'O_TMPFILE' not in args
    # Flags held in a name of the file ("flags", "kFlags") are what the file gives that name.
    for name in set(re.findall(r'\b[A-Za-z_]\w*\b', args)):
        for given in re.finditer(r'\b' + re.escape(name) + r'\s*[|]?=(?!=)([^;]*);', code):
            if WRITE_FLAGS.search(given.group(1)) and 'O_TMPFILE' not in given.group(1):
                return True
    return False


def fopen_writes(args):
    parts = args.split(',', 2)
    return len(parts) < 2 or not READ_MODE.match(parts[1])


# (what the call is, the pattern that finds its start, whether its call text makes it a write).
ROADS = [
    ('an open for writing', re.compile(r'(?<![\w.>])(?:::)?(?:open|open64|openat|openat2|creat)\s*\('), writes_by_open),
    ('an open for writing', re.compile(r'\bOpenRegularFile\s*\('), writes_by_open),
    ('an open for writing', re.compile(r'\bCreateFileW\s*\('), lambda args: CREATING.search(args)),
    ('an open for writing', re.compile(r'\b(?:std::)?(?:fopen|fopen64|_wfopen|freopen)\s*\('), fopen_writes),
    ('an open for writing', re.compile(r'\bavio_open2?\s*\('), lambda args: 'AVIO_FLAG_WRITE' in args or
     'AVIO_FLAG_READ_WRITE' in args),
    ('an open for writing', re.compile(r'[\w\]\)](?:\.|->)open\s*\('), lambda args: QT_WRITE.search(args)),
    ('an open for writing', re.compile(r'(?<![<\w])(?:std::)?(?:w?ofstream|w?fstream)\b'), None),
    ('an open for writing', re.compile(r'\bQSaveFile\b'), None),
    ('a rename by name', re.compile(r'(?<![\w.>])(?:std::|::)?rename\s*\('), None),
    ('a rename by name', re.compile(r'\brenameat2?\s*\(\s*AT_FDCWD'), None),
    ('a rename by name', re.compile(r'\b(?:fs|filesystem)::rename\s*\('), None),
    ('a rename by name', re.compile(r'(?:\bQFile::|\bQDir::|[\w\]\)](?:\.|->))rename\s*\('), None),
    ('a rename by name', re.compile(r'\bMoveFile(?:Ex)?W\s*\('), None),
    ('a folder made by name', re.compile(r'(?<![\w.>])(?:::)?mkdir\s*\('), None),
    ('a folder made by name', re.compile(r'[\w\]\)](?:\.|->)(?:mkdir|mkpath)\s*\('), None),
    ('a folder made by name', re.compile(r'\b(?:fs|filesystem)::create_director(?:y|ies)\s*\('), None),
    ('a folder made by name', re.compile(r'\bCreateDirectory(?:Ex)?W\s*\('), None),
    ('a copy by name', re.compile(r'\b(?:fs|filesystem)::copy(?:_file)?\s*\('), None),
    ('a copy by name', re.compile(r'\b(?:QFile::copy|CopyFileW|CopyFileExW)\s*\('), None),
    ('a link resolved by name', re.compile(r'(?<![\w.>])(?:::)?(?:realpath|readlink|readlinkat)\s*\('), None),
    ('a link resolved by name', re.compile(r'\b(?:canonicalFilePath|canonicalPath)\s*\('), None),
    ('a link resolved by name', re.compile(r'\b(?:fs|filesystem)::(?:weakly_)?canonical\s*\('), None),
]

# The folders outside the check: the platform layer, whose road this is, and the build's tools.
OUTSIDE = re.compile(r'^platform/|(^|/)tools/')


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
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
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


def hits(root, path):
    """(line, what, call text) of every write by name in one file."""
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as stream:
        code, bare = without_comments(stream.read())
    found = []
    for what, pattern, writes in ROADS:
        for match in pattern.finditer(bare):
            call = call_text(code, match.start())
            paren = call.find('(', match.start() - code.rfind('\n', 0, match.start()) - 1)
            args = call[paren + 1:] if paren >= 0 else ''
            if writes is None or (writes(args, code) if writes is writes_by_open else writes(args)):
                found.append((code.count('\n', 0, match.start()) + 1, what, ' '.join(call.split())))
    return sorted(set(found))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = 0
    checked = 0
    used = set()
    for path in sorted(shipped_sources(root)):
        if OUTSIDE.search(path):
            continue
        checked += 1
        for line, what, call in hits(root, path):
            allowed = [i for i, (file, text, _) in enumerate(ALLOWED) if file == path and text in call]
            if allowed:
                used.update(allowed)
                continue
            problems += 1
            print(f'{path}:{line}: {what}, outside the platform layer\'s made-file road: {call[:160]}')
    for i, (file, text, reason) in enumerate(ALLOWED):
        if i not in used and os.path.exists(os.path.join(root, file)):
            problems += 1
            print(f'{file}: the allowed write "{text}" ({reason}) is no longer there; take it off the list')
    print(f'{checked} shipped sources outside platform/, {problems} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
