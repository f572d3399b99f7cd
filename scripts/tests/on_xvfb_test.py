#!/usr/bin/env python3
"""scripts/on-xvfb.sh hands a command only a display that its own server serves.

Two ways a number is not the script's own: another server stood in for by a
listener on the abstract socket of the number the script would take first (as an
Xvfb in another mount namespace holds it, its lock file and socket file out of
sight), which answers the X protocol's opening as a server does; and a server that
says it took the first number and ends at once. Either way the command must get
another number, on which a real Xvfb answers, and its exit status must come back.
"""
import os
import socket
import struct
import subprocess
import shutil
import sys
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, '..', 'on-xvfb.sh')
helper = os.path.join(here, '..', 'x-display.py')


def first_free():
    return int(subprocess.run([sys.executable, helper, 'free', '1'], check=True, capture_output=True,
                              text=True).stdout)


def stand_in(number):
    """A listener on display N's abstract socket that accepts every opening."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind('\0' + f'/tmp/.X11-unix/X{number}')
    listener.listen(8)

    def serve():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.recv(12)
            # Success, protocol 11.0, no further data.
            connection.sendall(struct.pack('<BBHHH', 1, 0, 11, 0, 0))
            connection.close()

    threading.Thread(target=serve, daemon=True).start()
    return listener


def run(*command, environment=None):
    return subprocess.run(['bash', script, '64x48x24', *command], capture_output=True, text=True, timeout=120,
                          env=environment)


def vanishing_server(folder, number):
    """An Xvfb before the real one on PATH that, asked for display N or for any free
    one, says it listens on N and ends; asked for another number it is the real one."""
    stub = os.path.join(folder, 'Xvfb')
    with open(stub, 'w') as out:
        out.write(f"""#!/bin/sh
for argument in "$@"; do
  case "$argument" in
  :{number}) break ;;
  :*) exec {shutil.which('Xvfb')} "$@" ;;
  esac
done
echo {number} >&3
exit 1
""")
    os.chmod(stub, 0o755)
    environment = dict(os.environ)
    environment['PATH'] = folder + os.pathsep + environment['PATH']
    return environment


def main():
    failures = []
    # Other tests start their servers at the same moment: a number taken between the
    # look and the bind is passed over.
    for _ in range(20):
        taken = first_free()
        try:
            held = stand_in(taken)
            break
        except OSError:
            continue
    else:
        print('no free display number could be held')
        return 1
    # The stand-in's number is no longer free, and the next free one is offered.
    if first_free() == taken:
        failures.append(f'display :{taken} is offered though its abstract socket is held')
    probe = 'import os, sys; print(os.environ["DISPLAY"])'
    done = run(sys.executable, '-c', probe)
    if done.returncode != 0:
        failures.append(f'the command failed ({done.returncode}): {done.stderr}')
    else:
        display = done.stdout.strip()
        if display == f':{taken}':
            failures.append(f'the command was handed {display}, the other server\'s display')
        elif not display.startswith(':'):
            failures.append(f'the command was handed {display!r}')
    # The command runs against a server that answers it, and its status comes back.
    done = run(sys.executable, helper, 'answers', '--display')
    if done.returncode != 0:
        failures.append(f'the display handed on did not answer ({done.returncode}): {done.stderr}')
    done = run('sh', '-c', 'exit 7')
    if done.returncode != 7:
        failures.append(f'the command\'s status 7 came back as {done.returncode}')
    held.close()
    with tempfile.TemporaryDirectory() as folder:
        done = run(sys.executable, helper, 'answers', '--display',
                   environment=vanishing_server(folder, first_free()))
        if done.returncode != 0:
            failures.append(f'a display whose server ended was handed on ({done.returncode}): {done.stderr}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
