#!/usr/bin/env python3
"""Checks that interface declarations which answer to one identity have one layout.

An interface declaration is a struct or class with one base that is IUnknown or another
interface declaration, which adds virtual operations (STDMETHOD, STDMETHOD_ or virtual)
and overrides none. Its identity is the value of IID_<its name>, the name looked up as the
compiler looks it up (in the declaration's namespace, then in each one around it; a
qualified name in the namespace it names), through object-like macros
(`#define IID_A IID_B`) and copies (`const GUID& IID_A = ns::IID_B;`, `GUID IID_A{IID_B};`,
`GUID IID_A = {IID_B};`, `GUID IID_A(IID_B);`) to a spelled value: a DEFINE_GUID, a braced
initializer (its bytes' braces left out too, a field in any integer form) or a text.
An interface also answers to every identity that the code asks for into a pointer of it,
whatever the constant that holds the identity is named (`ComPtr<IView> view;
Get(kViewIid, view.put_void())`, or `IView* view; Get(kViewIid, (void**)&view)` and its
casts): a view of an interface declared for one file and reached through a constant of
its own is then compared with the interface the object answering it implements.
Two declarations share an identity when their identifiers have the same value, or when
two declarations carry the same name.

For every pair that shares an identity, the slots both declare (IUnknown's three and the
bases' first) are compared by position: the kind of the result and the number and kinds of
the parameters (a 32-bit or 64-bit integer, a float, a double, a pointer or reference, or
a structure passed by value, named). A slot named Reserved... or Unused... in either keeps
a place only and is not compared. A declaration may stop before the other: callers through
it reach the slots it has. Fails on a difference, naming both declarations and the slot.

Every source of the tree is read, test programs' too, because a test double that copies a
wrong layout hides the fault it should show.
Usage: scripts/interface-layouts.py [source folder]   (default: the folder above this one)"""
import bisect
import importlib.util
import os
import re
import sys

from source_tree import SOURCE, tree_files


def _identities_module():
    """The identifier check, whose GUID forms this check reads the same way."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'identities-once.py')
    spec = importlib.util.spec_from_file_location('identities_once', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


ids = _identities_module()

DEFINED = re.compile(r'\bDEFINE_\w*UID\s*\(\s*(\w+)' + ids._SEP + ids._ELEVEN + r'\s*\)')
BRACED = re.compile(r'\b(\w+)\s*(?:=\s*)?' + ids.BRACED.pattern)
LITERAL = re.compile(r'\b(\w+)\s*=\s*\w+\s*\(\s*"\{?' + ids.TEXT.pattern + r'\}?"\s*\)')
# A name, qualified or not.
_NAME = r'(?:::\s*)?[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*'
# A declaration that copies another identifier: `T& A = B;`, `T A = {B};`, `T A{B};`, `T A(B);`.
ALIAS = re.compile(r'\b[A-Za-z_][\w:]*\s*[&*]?\s+(\w+)\s*(?:=\s*\{?|\{|\()\s*(' + _NAME + r')\s*[})]?\s*;')
MACRO = re.compile(r'^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+([^\n]*?)[ \t]*$', re.M)
NAMESPACE = re.compile(r'\bnamespace\s+(\w+(?:\s*::\s*(?:inline\s+)?\w+)*)\s*\{|\bnamespace\s*\{|[{}]')
DECLARATION = re.compile(r'\b(?:struct|class)\s+(\w+)\s*(?:final\s*)?:\s*((?:(?:public|virtual)\s+)*[\w:]+'
                         r'(?:\s*,\s*(?:(?:public|virtual)\s+)*[\w:]+)*)\s*\{')
ENUM = re.compile(r'\benum\s+(?:class\s+|struct\s+)?(\w+)\s*(?::\s*[\w:\s]+)?\{')
USING = re.compile(r'\busing\s+(\w+)\s*=\s*([^;]+);')
TYPEDEF = re.compile(r'\btypedef\s+([^;{}()]+?)\s+(\w+)\s*;')
METHOD = re.compile(r'\bSTDMETHOD\s*\(\s*(\w+)\s*\)\s*\(|\bSTDMETHOD_\s*\(\s*([^,()]+?)\s*,\s*(\w+)\s*\)\s*\('
                    r'|\bvirtual\s+([\w:<>\s\*&,]+?)\s*(?:\bSTDMETHODCALLTYPE\s+)?\b(~?\w+)\s*\(')
UNCOMPARED = re.compile(r'^(Reserved|Unused)')
# GUID_NULL names no interface: a call may take it beside the identity it asks for.
NULL_GUID = '00000000-0000-0000-0000-000000000000'
# An identity asked for into a pointer: the identity's constant and the pointer's name.
ASKED = re.compile(r'(' + _NAME + r')\s*,\s*(?:(\w+)\s*\.\s*put_void\s*\(\s*\)'
                   r'|(?:reinterpret_cast\s*<\s*void\s*\*\s*\*\s*>\s*|\(\s*void\s*\*\s*\*\s*\)\s*)'
                   r'\(?\s*&\s*(\w+)\s*\)?)\s*\)')

INT32 = {'int', 'unsigned', 'unsigned int', 'signed', 'signed int', 'short', 'unsigned short', 'short int', 'char',
         'signed char', 'unsigned char', 'wchar_t', 'char16_t', 'char32_t', 'bool', 'int8_t', 'uint8_t', 'int16_t',
         'uint16_t', 'int32_t', 'uint32_t', 'std::int8_t', 'std::uint8_t', 'std::int16_t', 'std::uint16_t',
         'std::int32_t', 'std::uint32_t'}
INT64 = {'long', 'unsigned long', 'long int', 'long long', 'unsigned long long', 'long long int', 'int64_t',
         'uint64_t', 'std::int64_t', 'std::uint64_t', 'size_t', 'std::size_t', 'ptrdiff_t', 'std::ptrdiff_t',
         'intptr_t', 'uintptr_t', 'std::intptr_t', 'std::uintptr_t', 'ssize_t', '__int64'}
MULTIWORD = {'int', 'long', 'short', 'char', 'unsigned', 'signed', 'double', 'float'}
# Qualifiers that change nothing of how an argument is passed.
QUALIFIERS = re.compile(r'\b(const|volatile|struct|class|enum|typename|register|IN|OUT|OPTIONAL|__RPC_FAR)\b')


def strip(text):
    """The text with comments blanked; strings stay (a GUID literal is one)."""
    out = []
    last = 0
    for token in ids.TOKENS.finditer(text):
        out.append(text[last:token.start()])
        t = token.group(0)
        out.append(t if t[0] in '"\'' else (' ' if t.startswith('//') else re.sub(r'[^\n]', ' ', t)))
        last = token.end()
    out.append(text[last:])
    return ''.join(out)


def closing(text, start):
    """The index of the brace that closes the one at `start`."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                return i
    return len(text) - 1


def flatten(body):
    """The body at its own depth: nested braces emptied, so inline bodies vanish."""
    out = []
    depth = 0
    for c in body:
        if c == '{':
            if depth == 0:
                out.append('{')
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                out.append('}')
        elif depth == 0:
            out.append(c)
    return ''.join(out)


def split_parameters(text):
    parts, depth, current = [], 0, []
    for c in text:
        if c in '<([':
            depth += 1
        elif c in '>)]':
            depth -= 1
        if c == ',' and depth == 0:
            parts.append(''.join(current))
            current = []
        else:
            current.append(c)
    parts.append(''.join(current))
    return [p.strip() for p in parts if p.strip()]


def parameters_end(text, start):
    """The index after the parenthesis that closes the one before `start`."""
    depth = 1
    i = start
    while i < len(text) and depth:
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
        i += 1
    return i


def namespaces(code):
    """(position, namespace) pairs, in order: the namespace that holds the code from each
    position on, as a tuple of names. An unnamed namespace adds no name."""
    marks = [(0, ())]
    opened = []  # for each open brace: the namespace to go back to at its end, or None
    current = ()
    for m in NAMESPACE.finditer(code):
        token = m.group(0)
        if token == '{':
            opened.append(None)
        elif token == '}':
            back = opened.pop() if opened else None
            if back is not None:
                current = back
                marks.append((m.end(), current))
        else:
            opened.append(current)
            if m.group(1):
                current += tuple(re.sub(r'^inline\s+', '', n.strip()) for n in m.group(1).split('::'))
            marks.append((m.end(), current))
    return marks


def pointer_type(before, pointer):
    """The interface named by the last declaration of `pointer` in the code `before` it
    (`ComPtr<IView> view`, `IView* view`), or None."""
    name = re.escape(pointer)
    found = None
    for m in re.finditer(r'\bComPtr\s*<\s*(' + _NAME + r')\s*>\s+' + name + r'\b(?!\s*\()'
                         r'|\b(' + _NAME + r')\s*\*\s*' + name + r'\s*[;=,){]', before):
        found = m.group(1) or m.group(2)
    return re.sub(r'\s+', '', found).split('::')[-1] if found else None


class Tree:
    def __init__(self):
        self.values = {}  # identifier's qualified name -> set of values
        self.aliases = {}  # identifier's qualified name -> [(name it stands for, namespace written in)]
        self.macros = {}  # macro name -> its replacement text
        self.named = {}  # unqualified name -> qualified names
        self.enums = set()
        self.types = {}  # type name -> what it stands for
        self.declarations = []  # (name, bases, file, line, flattened body, namespace)
        self.asked = []  # (interface name, identity's name, namespace written in, file)

    def define(self, name, scope):
        qualified = '::'.join(scope + (name,))
        self.named.setdefault(name, set()).add(qualified)
        return qualified

    def read(self, path, text):
        code = strip(text)
        marks = namespaces(code)
        positions = [p for p, _ in marks]

        def scope(at):
            return marks[bisect.bisect_right(positions, at) - 1][1]

        for pattern in (DEFINED, BRACED):
            for m in pattern.finditer(code):
                v = ids.spelled(code[m.start(1) + len(m.group(1)):m.end()])
                if v:
                    self.values.setdefault(self.define(m.group(1), scope(m.start())), set()).add(v)
        for m in LITERAL.finditer(code):
            self.values.setdefault(self.define(m.group(1), scope(m.start())), set()).add(ids.text_value(m.groups()[1:]))
        for m in ALIAS.finditer(code):
            if m.group(1) != m.group(2):
                where = scope(m.start())
                self.aliases.setdefault(self.define(m.group(1), where), []).append((m.group(2), where))
        for m in MACRO.finditer(code):
            self.macros.setdefault(m.group(1), m.group(2))
        for m in ENUM.finditer(code):
            self.enums.add(m.group(1))
        for m in USING.finditer(code):
            self.types.setdefault(m.group(1), m.group(2).strip())
        for m in TYPEDEF.finditer(code):
            self.types.setdefault(m.group(2), m.group(1).strip())
        for m in ASKED.finditer(code):
            pointer = m.group(2) or m.group(3)
            # The pointer's declaration is looked for in the function that asks (the
            # code after the last closing brace at a line's start).
            function = code[max(code.rfind('\n}', 0, m.start()), 0):m.start()]
            face = pointer_type(function, pointer)
            # A parameter or local of the function is no constant; nor is an identity a test
            # asks for to see it refused.
            local = re.search(r'[\w>*&]\s*[&*]?\s*\b' + re.escape(m.group(1).strip()) + r'\s*[,)=;{(]', function)
            refused = re.match(r'\s*,\s*E_NOINTERFACE\b', code[m.end():])
            if face and not local and not refused:
                self.asked.append((face, m.group(1), scope(m.start()), path))
        for m in DECLARATION.finditer(code):
            bases = [re.sub(r'\b(public|virtual)\b', '', b).strip().split('::')[-1] for b in m.group(2).split(',')]
            end = closing(code, m.end() - 1)
            line = code.count('\n', 0, m.start()) + 1
            self.declarations.append((m.group(1), bases, path, line, flatten(code[m.end():end]), scope(m.start())))

    def defined(self, name, scope):
        """Whether a name written in `scope` is an identifier the tree defines where the
        compiler looks (a parameter or a local of the same name is not one)."""
        name = re.sub(r'\s+', '', name)
        if name in self.macros:
            return True
        tried = [name[2:]] if name.startswith('::') else ['::'.join(scope[:i] + (name,))
                                                         for i in range(len(scope), -1, -1)]
        return any(q in self.values or q in self.aliases for q in tried)

    def find(self, name, scope):
        """The qualified names a name written in `scope` refers to, looked up as the
        compiler does: in the namespace it is written in, then in each one around it.
        A name that none of them holds may come in through a using-directive: then
        every namespace's name it ends is taken."""
        name = re.sub(r'\s+', '', name)
        if name.startswith('::'):
            tried = [name[2:]]
        else:
            tried = ['::'.join(scope[:i] + (name,)) for i in range(len(scope), -1, -1)]
        for qualified in tried:
            if qualified in self.values or qualified in self.aliases:
                return [qualified]
        last = name.split('::')[-1]
        return sorted(q for q in self.named.get(last, ()) if q == name.lstrip(':') or q.endswith('::' + name.lstrip(':')))

    def identity(self, name, scope=(), seen=None):
        """The values an identifier name written in `scope` stands for, through its
        macros and aliases."""
        seen = set() if seen is None else seen
        name = name.strip()
        if name in self.macros and name not in seen:
            seen.add(name)
            text = self.macros[name]
            spelled = ids.BRACED.search(text) or ids.DEFINED.search(text)
            if spelled:
                return {ids.spelled(spelled.group(0))} - {None}
            return self.identity(text, scope, seen) if re.fullmatch(_NAME, text.strip()) else set()
        found = set()
        for qualified in self.find(name, scope):
            if qualified in seen:
                continue
            seen.add(qualified)
            found |= self.values.get(qualified, set())
            for other, where in self.aliases.get(qualified, ()):
                found |= self.identity(other, where, seen)
        return found

    def kind(self, text, seen=None):
        """How one parameter or result is passed."""
        text = re.sub(r'=.*$', '', text, flags=re.S)  # a default value
        text = QUALIFIERS.sub(' ', text)
        if '*' in text or '&' in text or '[' in text:
            return 'pointer'
        words = re.findall(r'[A-Za-z_][\w:]*', text)
        if not words:
            return None
        if len(words) > 1 and words[-1] not in MULTIWORD:
            words = words[:-1]  # the parameter's name
        name = ' '.join(words)
        if name == 'void':
            return None
        if name in INT32:
            return 'int32'
        if name in INT64:
            return 'int64'
        if name in ('float', 'double'):
            return name
        if name in self.enums:
            return 'int32'
        seen = seen or set()
        if name in self.types and name not in seen:
            seen.add(name)
            return self.kind(self.types[name], seen)
        return 'value ' + name

    def own_slots(self, body):
        """The operations a declaration adds, in order; None when it overrides one."""
        slots = []
        for m in METHOD.finditer(body):
            end = parameters_end(body, m.end())
            tail = body[end:re.search(r'[;{]|$', body[end:]).start() + end]
            if re.search(r'\b(override|final)\b', tail):
                return None
            if m.group(1):
                name, result = m.group(1), 'int32'
            elif m.group(3):
                name, result = m.group(3), self.kind(m.group(2))
            else:
                name, result = m.group(5), self.kind(m.group(4))
                if name.startswith('~'):
                    continue
            parameters = [self.kind(p) for p in split_parameters(body[m.end():end - 1])]
            slots.append((name, result, tuple(p for p in parameters if p)))
        return slots


IUNKNOWN = [('QueryInterface', 'int32', ('pointer', 'pointer')), ('AddRef', 'int32', ()), ('Release', 'int32', ())]


def interfaces(tree):
    """Every interface declaration with all its slots: (name, file, line, slots, namespace)."""
    own = {}
    for name, bases, path, line, body, scope in tree.declarations:
        if len(bases) != 1:
            continue
        slots = tree.own_slots(body)
        if slots:
            own.setdefault(name, []).append((bases[0], path, line, slots, scope))
    done = []

    def all_slots(name, base, slots, depth=0):
        if base == 'IUnknown':
            return IUNKNOWN + slots
        if depth > 20 or base not in own:
            return None
        # A base declared twice differently is reported on its own; its first declaration stands.
        b_base, _, _, b_slots, _ = own[base][0]
        above = all_slots(base, b_base, b_slots, depth + 1)
        return None if above is None else above + slots

    for name, found in own.items():
        for base, path, line, slots, scope in found:
            whole = all_slots(name, base, slots)
            if whole is not None and name != 'IUnknown':
                done.append((name, path, line, whole, scope))
    return done


def describe(slot):
    name, result, parameters = slot
    return f'{result} {name}({", ".join(parameters)})'


def differences(tree):
    faces = interfaces(tree)
    groups = {}
    declared_in = {(face[0], face[1]) for face in faces}
    for face in faces:
        keys = {'{' + v + '}' for v in tree.identity('IID_' + face[0], face[4])}
        # The identities asked for into its pointers: in its own file, or where the name
        # comes from a header because the file declares no interface of that name.
        for name, constant, scope, path in tree.asked:
            if name == face[0] and (path == face[1] or (name, path) not in declared_in) and \
                    tree.defined(constant, scope):
                keys |= {'{' + v + '}' for v in tree.identity(constant, scope) if v != NULL_GUID}
        keys.add('name ' + face[0])
        for key in keys:
            groups.setdefault(key, []).append(face)
    failures = set()
    for key, members in sorted(groups.items()):
        for i in range(len(members)):
            for j in range(i + 1, len(members)):
                a, b = members[i], members[j]
                if (a[1], a[2]) == (b[1], b[2]):
                    continue
                for slot, (x, y) in enumerate(zip(a[3], b[3])):
                    if UNCOMPARED.match(x[0]) or UNCOMPARED.match(y[0]):
                        continue
                    if x[1:] != y[1:]:
                        first, second = sorted([(a, x), (b, y)], key=lambda f: (f[0][1], f[0][2]))
                        failures.add(f'{key}: slot {slot} is {describe(first[1])} in {first[0][0]} '
                                     f'({first[0][1]}:{first[0][2]}) but {describe(second[1])} in '
                                     f'{second[0][0]} ({second[0][1]}:{second[0][2]})')
                        break
    return sorted(failures), len(faces)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    tree = Tree()
    for f in tree_files(root):
        if SOURCE.search(f):
            with open(os.path.join(root, f), errors='ignore') as stream:
                tree.read(f, stream.read())
    failures, count = differences(tree)
    for failure in failures:
        print(failure)
    if failures:
        print(f'{len(failures)} identities with two layouts')
        return 1
    print(f'{count} interface declarations, one layout for each identity')
    return 0


if __name__ == '__main__':
    sys.exit(main())
