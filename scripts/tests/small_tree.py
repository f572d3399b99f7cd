"""A check run over a small tree of planted files, for the checks' own tests."""
import os
import subprocess
import sys
import tempfile
import textwrap


def run_check(script, files):
    """The exit status and output of `script` run over a fresh tree of `files` (path ->
    text, the text's common indent taken off)."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as stream:
                stream.write(textwrap.dedent(text))
        done = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr
