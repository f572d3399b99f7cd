#!/usr/bin/env python3
"""The check for outright calls of pure virtual methods on small planted objects: an
interface declared for one file alone and called through a cast fails it at -O2 and at
-O1 with -fdevirtualize, naming the object and the function; the same call through an
interface of external linkage passes, and so does a folder of no objects."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'pure-virtual-calls.sh')
CXX = os.environ.get('CXX', 'c++')

FACE = '''
struct Face {
    virtual int First() = 0;
};
'''

# The object is reached through a view of the file's own that no class implements.
LOCAL_VIEW = FACE + '''
namespace {
struct View {
    virtual int Other() = 0;
};
} // namespace
int ThroughTheView(Face* face) { return reinterpret_cast<View*>(face)->Other(); }
'''

# A view inside the function, as a member function's own declaration.
FUNCTION_VIEW = FACE + '''
int ThroughTheView(Face* face)
{
    struct View {
        virtual int Other() = 0;
    };
    return reinterpret_cast<View*>(face)->Other();
}
'''

# The same view with external linkage: another file may implement it.
EXTERNAL_VIEW = FACE + '''
namespace views {
struct View {
    virtual int Other() = 0;
};
} // namespace views
int ThroughTheView(Face* face) { return reinterpret_cast<views::View*>(face)->Other(); }
'''

class PureVirtualCalls(unittest.TestCase):
    def check(self, source, flags):
        with tempfile.TemporaryDirectory() as folder:
            if source is not None:
                path = os.path.join(folder, 'planted.cpp')
                with open(path, 'w') as out:
                    out.write(source)
                subprocess.run([CXX, '-std=c++20', *flags, '-c', path, '-o', os.path.join(folder, 'planted.cpp.o')],
                               check=True)
            run = subprocess.run(['bash', SCRIPT, folder], capture_output=True, text=True)
            return run.returncode, run.stderr

    def test_a_view_of_one_file_alone_fails_the_check(self):
        for label, source in (('anonymous namespace', LOCAL_VIEW), ('function', FUNCTION_VIEW)):
            for flags in (['-O2'], ['-O1', '-fdevirtualize']):
                with self.subTest(view=label, flags=flags):
                    code, words = self.check(source, flags)
                    self.assertEqual(code, 1, words)
                    self.assertIn('planted.cpp.o: ThroughTheView(Face*)', words)
                    self.assertIn('calls a pure virtual method', words)

    def test_views_another_file_may_implement_pass(self):
        for label, source in (('external', EXTERNAL_VIEW), ('no objects', None)):
            with self.subTest(view=label):
                code, words = self.check(source, ['-O2'])
                self.assertEqual(code, 0, words)
                self.assertEqual(words, '')

    def test_a_missing_folder_is_named(self):
        run = subprocess.run(['bash', SCRIPT, '/nonexistent-build'], capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertIn('/nonexistent-build: No such directory', run.stderr)


if __name__ == '__main__':
    unittest.main()
