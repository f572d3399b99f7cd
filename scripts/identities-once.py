#!/usr/bin/env python3
"""Checks that each identifier (class, interface, property, event, kind ... any GUID value)
is spelled in one shipped source file only: the header that defines it by name, which the
other files include and refer to.

A spelling is a DEFINE_GUID (or another DEFINE_...UID or ...MakeUID of the same eleven
fields), a {0x..., 0x..., 0x..., {0x.., ...}} initializer (the bytes' braces left out
too; a field in any integer form, 0 or 12 as well as 0x0C), or the text form
XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX in a string literal; comments do not count. The
null value is no identifier and is not counted. An initializer of sixteen bytes spells a
value that the tree spells in one of those forms when its bytes are the value's stored
bytes: the first three fields little-endian (as COM and AAF files store a GUID) or
big-endian (the text's order), or the SMPTE label's order (the eight bytes first, then
the three fields big-endian). Sixteen bytes of no such value (an MXF key) are no spelling.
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

# An integer literal as C writes one: hexadecimal, octal or decimal, with any suffix.
_N = r'(?:0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*'
_SEP = r'\s*,\s*'
_ELEVEN = _N + ''.join(_SEP + _N for _ in range(10))
DEFINED = re.compile(r'\b(?:DEFINE_\w*UID\s*\(\s*\w+' + _SEP + r'|\w*MakeUID\s*\(\s*)' + _ELEVEN + r'\s*\)')
# An initializer of the eleven fields, the eight bytes in braces of their own or, as
# aggregate initialization lets them be, not.
BRACED = re.compile(r'\{\s*(?:' + _N + _SEP + _N + _SEP + _N + _SEP + r'\{\s*' + _SEP.join([_N] * 8) +
                    r'\s*\}|' + _ELEVEN + r')\s*\}')
SIXTEEN = re.compile(r'\{\s*' + _SEP.join([_N] * 16) + r'\s*,?\s*\}')
TEXT = re.compile(r'([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})')
NULL = '00000000-0000-0000-0000-000000000000'
NUMBER = re.compile(r'\b(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*')
# Strings, characters and comments, in the order a compiler meets them.
TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def number(literal):
    """The value of a C integer literal without its suffix."""
    if literal[:2] in ('0x', '0X'):
        return int(literal, 16)
    return int(literal, 8) if literal.startswith('0') and len(literal) > 1 else int(literal)


def value(numbers):
    """The upper-case text form of a GUID from its eleven fields, or None when a field
    is too wide for its place."""
    if len(numbers) != 11 or numbers[0] > 0xFFFFFFFF or max(numbers[1:3]) > 0xFFFF or max(numbers[3:]) > 0xFF:
        return None
    return '%08X-%04X-%04X-%02X%02X-' % tuple(numbers[:5]) + ''.join('%02X' % x for x in numbers[5:])


def spelled(text):
    """The GUID of a DEFINED or BRACED spelling, from the numbers it holds."""
    return value([number(n) for n in NUMBER.findall(text)])


def text_value(groups):
    """The GUID of a TEXT match."""
    digits = ''.join(groups)
    return value([int(digits[i:i + w], 16) for i, w in zip([0, 8, 12, 16, 18, 20, 22, 24, 26, 28, 30],
                                                            [8, 4, 4] + [2] * 8)])


def stored_forms(b):
    """The GUIDs whose stored bytes are the sixteen bytes b, in each order they are kept."""
    little = [b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0], b[5] << 8 | b[4], b[7] << 8 | b[6]] + list(b[8:])
    big = [b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3], b[4] << 8 | b[5], b[6] << 8 | b[7]] + list(b[8:])
    label = [b[8] << 24 | b[9] << 16 | b[10] << 8 | b[11], b[12] << 8 | b[13], b[14] << 8 | b[15]] + list(b[:8])
    return {value(little), value(big), value(label)} - {None, NULL}


def spellings(text):
    """The values a source spells in eleven fields or text, and the values each of its
    sixteen-byte initializers may be the stored bytes of."""
    code = []
    found = set()
    last = 0
    for token in TOKENS.finditer(text):
        code.append(text[last:token.start()])
        last = token.end()
        t = token.group(0)
        if t.startswith('"'):
            for m in TEXT.finditer(t):
                found.add(text_value(m.groups()))
        elif t.startswith("'"):
            code.append(t)
        else:
            code.append(' ')
    code.append(text[last:])
    code = ''.join(code)
    for pattern in (DEFINED, BRACED):
        for m in pattern.finditer(code):
            # A name holds no number of its own: \b keeps its digits out.
            found.add(spelled(m.group(0)))
    stored = set()
    for m in SIXTEEN.finditer(code):
        numbers = [number(n) for n in NUMBER.findall(m.group(0))]
        if max(numbers) <= 0xFF:
            stored |= stored_forms(numbers)
    # The null value identifies nothing: each identifier type may spell its own.
    found -= {None, NULL}
    return found, stored


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    where = {}
    stored = {}
    for f in shipped_sources(root):
        with open(os.path.join(root, f), errors='ignore') as stream:
            found, as_bytes = spellings(stream.read())
        for v in found:
            where.setdefault(v, set()).add(f)
        for v in as_bytes:
            stored.setdefault(v, set()).add(f)
    for v, files in stored.items():
        if v in where:
            where[v] |= files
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
