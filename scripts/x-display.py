#!/usr/bin/env python3
"""Display numbers for scripts/on-xvfb.sh.

  x-display.py free N          prints the lowest number from N on that no server holds
                               here: no lock file, no socket of its name
  x-display.py ours N PID      ends with 0 when every socket of display N's name is the
                               process PID's and the server there answers a connection
  x-display.py answers --display
                               ends with 0 when the server of $DISPLAY answers a connection

The sockets of a name are read from /proc/net/unix, which lists those of every mount
namespace that shares this network namespace: a server whose /tmp is another's still
shows its abstract socket there.
"""
import os
import socket
import struct
import sys


def socket_names(number):
    path = f'/tmp/.X11-unix/X{number}'
    return {path, '@' + path}


def sockets_named(number):
    """The inodes of the sockets bound to display N's names."""
    names = socket_names(number)
    inodes = set()
    with open('/proc/net/unix') as table:
        next(table)
        for line in table:
            fields = line.split()
            if len(fields) >= 8 and fields[7] in names:
                inodes.add(fields[6])
    return inodes


def free(start):
    number = start
    while os.path.lexists(f'/tmp/.X{number}-lock') or os.path.lexists(f'/tmp/.X11-unix/X{number}') or \
            sockets_named(number):
        number += 1
    return number


def answers(number):
    """Whether the server on display N takes a connection (the X protocol's opening)."""
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(10)
    try:
        connection.connect('\0' + f'/tmp/.X11-unix/X{number}')
        # Byte order 'l', protocol 11.0, no authorisation.
        connection.sendall(b'l\0' + struct.pack('<HHHH', 11, 0, 0, 0) + b'\0\0')
        reply = connection.recv(8)
    except OSError as error:
        print(f'display :{number}: the connection failed: {error.strerror or error}', file=sys.stderr)
        return False
    finally:
        connection.close()
    if not reply or reply[0] != 1:
        print(f'display :{number}: the server refused the connection', file=sys.stderr)
        return False
    return True


def ours(number, pid):
    owned = set()
    folder = f'/proc/{pid}/fd'
    try:
        entries = os.listdir(folder)
    except OSError:
        print(f'display :{number}: the server (process {pid}) has ended', file=sys.stderr)
        return False
    for entry in entries:
        try:
            target = os.readlink(os.path.join(folder, entry))
        except OSError:
            continue
        if target.startswith('socket:['):
            owned.add(target[len('socket:['):-1])
    named = sockets_named(number)
    others = named - owned
    if others:
        print(f'display :{number}: {len(others)} socket(s) of its name belong to another server', file=sys.stderr)
        return False
    if not named:
        print(f'display :{number}: the server (process {pid}) listens on no socket of its name', file=sys.stderr)
        return False
    return answers(number)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'free':
        print(free(int(sys.argv[2])))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == 'ours':
        return 0 if ours(int(sys.argv[2]), int(sys.argv[3])) else 1
    if sys.argv[1:] == ['answers', '--display']:
        number = os.environ.get('DISPLAY', '').lstrip(':').split('.')[0]
        return 0 if number.isdigit() and answers(int(number)) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
