#!/usr/bin/env python3
"""Runs a test program with two COM ports of the Wine prefix joined like a
null-modem cable: each port is a pseudo-terminal, and what is written to
one is read from the other. The line settings of the first port, as its
terminal holds them, are kept in a file the test reads.

    ptypair.py PREFIX COMMAND...

The test learns the ports and the file from CORVAN_TEST_COM_LINE,
CORVAN_TEST_COM_PEER and CORVAN_TEST_COM_TERMIOS (a Windows path)."""
import os
import select
import subprocess
import sys
import tempfile
import termios
import threading
import tty

SPEEDS = {getattr(termios, name): int(name[1:]) for name in dir(termios)
          if name.startswith("B") and name[1:].isdigit()}


def describe(fd):
    """The settings a serial line cares about, as one line of text."""
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
    size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parity = "N"
    if cflag & termios.PARENB:
        parity = "O" if cflag & termios.PARODD else "E"
        if cflag & getattr(termios, "CMSPAR", 0):
            parity = "M" if parity == "O" else "S"
    stop = 2 if cflag & termios.CSTOPB else 1
    return "%d %d%s%d\n" % (SPEEDS.get(ospeed, 0), size, parity, stop)


def hold(path):
    """Makes the terminal the controlling terminal of a session of its own.
    The Wine server is a session leader without one, and would take the
    first port it opens as its own: when the cable is unplugged at the end,
    the hang-up signal makes it list every object it holds in its log."""
    holder = subprocess.Popen(
        [sys.executable, "-c", "import os, sys; os.open(sys.argv[1], os.O_RDWR); print(flush=True); sys.stdin.read()",
         path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
    holder.stdout.readline()
    return holder


def main():
    prefix, command = sys.argv[1], sys.argv[2:]
    (master_a, slave_a), (master_b, slave_b) = os.openpty(), os.openpty()
    for fd in (slave_a, slave_b):
        tty.setraw(fd)
    holders = [hold(os.ttyname(fd)) for fd in (slave_a, slave_b)]
    base = 200 + (os.getpid() % 27) * 2
    links = []
    for number, fd in ((base, slave_a), (base + 1, slave_b)):
        link = os.path.join(prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.ttyname(fd), link)
        links.append(link)
    folder = tempfile.mkdtemp(prefix="corvan-pty-")
    settings = os.path.join(folder, "termios.txt")
    stop = threading.Event()

    def relay():
        last = None
        while not stop.is_set():
            ready, _, _ = select.select([master_a, master_b], [], [], 0.01)
            for source, target in ((master_a, master_b), (master_b, master_a)):
                if source in ready:
                    try:
                        data = os.read(source, 4096)
                    except OSError:
                        continue
                    os.write(target, data)
            now = describe(slave_a)
            if now != last:
                with open(settings + ".new", "w") as out:
                    out.write(now)
                os.replace(settings + ".new", settings)
                last = now

    worker = threading.Thread(target=relay, daemon=True)
    worker.start()
    env = dict(os.environ, CORVAN_TEST_COM_LINE=str(base), CORVAN_TEST_COM_PEER=str(base + 1),
               CORVAN_TEST_COM_TERMIOS="Z:" + settings.replace("/", "\\"))
    try:
        code = subprocess.call(command, env=env)
    finally:
        stop.set()
        worker.join()
        for link in links:
            os.remove(link)
        for holder in holders:
            holder.stdin.close()
            holder.wait()
        for name in (settings, settings + ".new"):
            if os.path.exists(name):
                os.remove(name)
        os.rmdir(folder)
    sys.exit(code)


if __name__ == "__main__":
    main()
