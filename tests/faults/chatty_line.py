#!/usr/bin/env python3
"""knqp against a line that never stops talking: a board running its application, which prints
without pause, or one that answers every command with a packet of another command. No
acknowledgement ever comes, so an erase or a program must fail within about the time-out, not
wait as long as bytes keep arriving.

  chatty_line.py --bin BUILD/host
"""
import argparse
import os
import select
import shutil
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from matrix_cases import IMAGE, TIME_OUT  # noqa: E402
from matrix_world import Install, hex_text  # noqa: E402

# From knqp's first byte on the line to its exit: one time-out and a loaded machine. Its start-up
# before that is no part of the wait.
LIMIT = TIME_OUT + 6.0
NET = 120.0  # a knqp that never ends is killed

TEXT = b"tick 1234 temperature 21.5C\r\n"
OTHER_PACKET = bytes([0x0F, 0x0F, 0x83, 0x7D, 0x04])  # command 0x83 and its checksum
STARTS = bytes([0x0F, 0x01] * 16)  # start bytes that never lead to an end byte


class TalkingLine:
    """A pseudo-terminal whose far end sends `chatter` every few milliseconds and reads
    whatever the programmer sends."""

    def __init__(self, chatter):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.port = os.ttyname(slave)
        self.slave = slave  # held, so that the line stays up between knqp's opens
        self.chatter, self.stopping = chatter, False
        self.first_heard = None  # when the programmer's first byte was read, on time.monotonic()
        self.thread = threading.Thread(target=self.talk, daemon=True)
        self.thread.start()

    def talk(self):
        while not self.stopping:
            try:
                os.write(self.master, self.chatter)
                while select.select([self.master], [], [], 0)[0]:
                    if os.read(self.master, 4096) and self.first_heard is None:
                        self.first_heard = time.monotonic()
            except OSError:
                pass
            time.sleep(0.005)

    def close(self):
        self.stopping = True
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="knqp-chatty-")
    install = Install(args.bin, root)
    image = os.path.join(root, "image.hex")
    with open(image, "w") as f:
        f.write(hex_text(IMAGE))
    failures = []
    # A program fails in its first step, the erase.
    for name, chatter, command, words in (
            ("application text", TEXT, ["erase"], "Error occurred."),
            ("application text", TEXT, ["program", image], "Error occurred."),
            ("packets of another command", OTHER_PACKET, ["erase"], "Error occurred."),
            ("start bytes without an end", STARTS, ["enable"], "No Firmware is available."),
            ("start bytes without an end", STARTS, ["read", os.path.join(root, "read.hex")],
             "Read failed.")):
        line = TalkingLine(chatter)
        status, out, err, seconds = install.run(
            ["-d", "KV176-32K", "-p", line.port, "-r", "200:5FF"] + command, root, NET)
        ended = time.monotonic()
        line.close()
        waited = ended - line.first_heard if line.first_heard is not None else 0.0
        verdict = "ok"
        if status is None:
            verdict = "killed after %.0f s" % seconds
        elif waited > LIMIT:
            verdict = "took %.1f s after its first byte (limit %.1f s)" % (waited, LIMIT)
        elif status != 1 or words not in out:
            verdict = "exit %s without %r:\n%s%s" % (status, words, out, err)
        print("%-4s %-8s %-28s %5.1f s %s" % ("ok" if verdict == "ok" else "FAIL", command[0],
                                             name, seconds, "" if verdict == "ok" else verdict))
        if verdict != "ok":
            failures.append(verdict)
    shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
