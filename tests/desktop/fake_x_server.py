#!/usr/bin/env python3
"""A display that is no X server worth the name, for the desktop tests.

Takes a free display number (its lock file made the way X servers make theirs,
so that no Xvfb takes the number meanwhile), listens on that display's
abstract socket, prints the number, and answers each client that connects as
the mode says:
  screens  a setup that claims 255 screens in 400 bytes
  silent   nothing at all, the connection held open
Runs until it is ended (SIGTERM), then removes its lock file.
"""
import os
import signal
import socket
import struct
import sys

mode = sys.argv[1]

def claim():
    for number in range(600 + os.getpid() % 300, 1000):
        lock = "/tmp/.X%d-lock" % number
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            os.unlink(lock)
            continue
        return number, lock, listener
    sys.exit("fake_x_server: no free display number")

number, lock, listener = claim()
signal.signal(signal.SIGTERM, lambda *_: (os.unlink(lock), os._exit(0)))
listener.listen(8)
print(number, flush=True)

def setup():
    # The fixed part of a setup reply, a four-byte vendor and one pixmap
    # format, then 400 bytes in all where 255 screens are said to follow.
    body_length = 400
    fixed = struct.pack("<IIIIHHBBBBBBBB", 1, 0x200000, 0x1FFFFF, 256, 4, 0xFFFF, 255, 1,
                        0, 0, 32, 32, 8, 255) + b"\0" * 4
    vendor = b"fake"
    formats = struct.pack("<BBBxxxxx", 24, 32, 32)
    body = fixed + vendor + formats
    body += b"\x11" * (body_length - len(body))
    return struct.pack("<BxHHH", 1, 11, 0, body_length // 4) + body

held = []
while True:
    client, _ = listener.accept()
    held.append(client)
    if mode == "screens":
        client.recv(4096)
        client.sendall(setup())
