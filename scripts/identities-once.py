#!/usr/bin/env python3
"""Checks that each identifier (class, interface, property, event, kind ... any GUID value)
is spelled in one shipped source file only: the header that defines it by name, which the
other files include and refer to.

A spelling is a DEFINE_GUID (or another DEFINE_...UID or ...MakeUID of the same eleven
fields), a {0x..., 0x..., 0x..., {0x.., ...}} initializer, or the
text form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX in a string literal; comments do not count.
Test programs, fuzz targets and benchmarks are not shipped and may spell what they check.

Fails on a value spelled in more than one file, unless it is listed in SHARED below with
its number of files; fails too when a listed value is spelled in fewer files than listed,
so that the list only shrinks.
Usage: scripts/identities-once.py [source folder]   (default: the folder above this one)"""
import os
import re
import sys

from source_tree import shipped_sources

# Values still spelled in more than one shipped file, each with that number of files.
# To be removed, never added.
SHARED = {
}

_H = r'0[xX]([0-9A-Fa-f]{1,%d})[uUlL]*'
_SEP = r'\s*,\s*'
DEFINED = re.compile(r'\b(?:DEFINE_\w*UID\s*\(\s*\w+' + _SEP + r'|\w*MakeUID\s*\(\s*)' + _H % 8 + _SEP + _H % 4 + _SEP + _H % 4 +
                     ''.join(_SEP + _H % 2 for _ in range(8)) + r'\s*\)')
BRACED = re.compile(r'\{\s*' + _H % 8 + _SEP + _H % 4 + _SEP + _H % 4 + _SEP + r'\{\s*' +
                    _SEP.join([_H % 2] * 8) + r'\s*\}\s*\}')
TEXT = re.compile(r'([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})')
# Strings, characters and comments, in the order a compiler meets them.
TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def value(fields):
    """The upper-case text form of a GUID from its eleven numeric fields."""
    n = [int(x, 16) for x in fields]
    return '%08X-%04X-%04X-%02X%02X-' % tuple(n[:5]) + ''.join('%02X' % x for x in n[5:])


def spellings(text):
    code = []
    found = set()
    last = 0
    for token in TOKENS.finditer(text):
        code.append(text[last:token.start()])
        last = token.end()
        t = token.group(0)
        if t.startswith('"'):
            for m in TEXT.finditer(t):
                d = m.groups()
                found.add(value(d[:3] + (d[3][:2], d[3][2:]) + tuple(d[4][i:i + 2] for i in range(0, 12, 2))))
        elif t.startswith("'"):
            code.append(t)
        else:
            code.append(' ')
    code.append(text[last:])
    code = ''.join(code)
    for m in DEFINED.finditer(code):
        found.add(value(m.groups()))
    for m in BRACED.finditer(code):
        found.add(value(m.groups()))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    where = {}
    for f in shipped_sources(root):
        with open(os.path.join(root, f), errors='ignore') as stream:
            for v in spellings(stream.read()):
                where.setdefault(v, set()).add(f)
    failures = []
    for v, files in sorted(where.items()):
        known = SHARED.get(v, 1)
        if len(files) > known:
            failures.append(f'{{{v}}} is spelled in {len(files)} files: ' + ', '.join(sorted(files)))
        elif len(files) < known:
            failures.append(f'{{{v}}} is spelled in {len(files)} files now, not {known}: lower its count in SHARED')
    for v in sorted(set(SHARED) - set(where)):
        failures.append(f'{{{v}}} is spelled nowhere now: remove it from SHARED')
    for line in failures:
        print(line)
    print(f'{len(where)} identifiers in shipped sources, {len(failures)} problems')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
