#!/usr/bin/env python3
"""End-to-end tests of knqp: the built knqp, its plug-in and knqp-sim, as a user runs them.

Each case runs in a directory of its own with a private copy of knqp, the plug-in and the device
database (so that the plug-in's settings file beside it is private too), its own state directory
for the embedded board, and no port map of the user's. Expected texts are the plug-in's words and
knqp's, written out by hand; where the output is the behaviour it is compared whole.

  knqp_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_harness import (DLE, END, ETX, STX, case_parser, case_table, expect_equal,  # noqa: E402
                          frame, hex_bytes, hex_text, install_knqp, knqp_env, record, run_cases,
                          start_sim, stop_sim)

CASES, case = case_table()


# The date line of the plug-in's report changes with the clock.
DATE = re.compile(r"\d\d-[A-Z][a-z]{2}-\d{4}, \d\d:\d\d:\d\d")


# Where the sample file lies.
SAMPLE_PATH = re.compile(r"^\S*sample\.hex holds ", re.M)


def masked(text):
    return SAMPLE_PATH.sub("SAMPLE holds ", DATE.sub("DD-Mon-YYYY, hh:mm:ss", text))


# A progress bar drawn over its line and cleared again: it comes between texts when an operation
# runs long enough for a tick, which a busy machine decides.
PROGRESS = re.compile(r"\r[^\r\n]*\x1b\[K")


def without_progress(text):
    return PROGRESS.sub("", text)


def expect_in(what, needle, haystack):
    if needle not in haystack:
        raise AssertionError("%s: %r not found in\n%r" % (what, needle, haystack))


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return "exit %d\n--- stdout\n%s\n--- stderr\n%s" % (self.status, self.out, self.err)


class World:
    """A private installation of knqp and a place for its files."""

    def __init__(self, args):
        self.root = tempfile.mkdtemp(prefix="knqp-e2e-")
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        self.knqp = install_knqp(args.bin, self.bin)
        self.sim_path = args.sim
        self.data = args.data
        self.sample = os.path.join(args.data, "sample.hex")
        self.env = knqp_env(home=self.path("home"), state=self.path("state"))
        self.sims = []

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def run(self, *args, stdin=subprocess.DEVNULL, timeout=60):
        p = subprocess.run([self.knqp, *args], stdin=stdin, capture_output=True, env=self.env,
                           cwd=self.root, timeout=timeout)
        return Run(p.returncode, p.stdout.decode(), p.stderr.decode())

    def run_on_terminal(self, *args, answer=None, timeout=60):
        """knqp with its standard input, output and error on a pseudo-terminal."""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.root)
            os.execve(self.knqp, [self.knqp, *args], self.env)
        seen, sent, deadline = b"", False, time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if not ready:
                continue
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            seen += data
            if answer is not None and not sent and b"[y/N]: " in seen:
                os.write(fd, answer.encode())
                sent = True
        else:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return Run(os.waitstatus_to_exitcode(status), seen.decode(errors="replace"), "")

    def sim(self, device="KV176-32K", load=None, faults=()):
        s = Sim(self, device, load, faults)
        self.sims.append(s)
        return s

    def close(self):
        for s in self.sims:
            s.stop()
        shutil.rmtree(self.root, ignore_errors=True)


class Sim:
    """knqp-sim serving one board on a pseudo-terminal; its memories are dumped when it stops."""

    count = 0

    def __init__(self, world, device, load, faults):
        Sim.count += 1
        self.dump = world.path("dump%d.hex" % Sim.count)
        extra = ["--load", load] if load else []
        for fault in faults:
            extra += ["--fault", fault]
        self.process, self.port = start_sim(world.sim_path, device,
                                            os.path.join(world.bin, "devices.toml"), self.dump,
                                            extra)

    def stop(self):
        stop_sim(self.process, timeout=10)
        return self.dump


def raw_pty():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


class SilentLine:
    """A serial line with nothing at its far end."""

    def __init__(self):
        self.master, self.slave, self.port = raw_pty()
        self.stopping = False
        self.thread = threading.Thread(target=self.drain, daemon=True)
        self.thread.start()

    def drain(self):
        while not self.stopping:
            if select.select([self.master], [], [], 0.2)[0]:
                try:
                    os.read(self.master, 4096)
                except OSError:
                    time.sleep(0.05)


class ClobberingLine:
    """Stands between knqp and a board and, in the first program-memory write, replaces the data
    bytes by 0x00 with a checksum that fits: the board acknowledges and holds other data than
    knqp sent, as with a stuck bit that no checksum catches. Given `erases` ({row: other row or
    None}) it leaves the writes alone and changes the erase of a row instead: the board erases
    the other row, or (None) nothing, and the row's acknowledgement comes from here."""

    def __init__(self, board_port, erases=None):
        self.master, self.slave, self.port = raw_pty()
        self.board = os.open(board_port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.board)
        self.done = erases is not None
        self.erases = {bytes(erase(row)): other for row, other in (erases or {}).items()}
        self.packet = None
        threading.Thread(target=self.forward_out, daemon=True).start()
        threading.Thread(target=self.forward_back, daemon=True).start()

    def forward_back(self):
        while True:
            try:
                data = os.read(self.board, 4096)
                if data:
                    os.write(self.master, data)
            except OSError:
                time.sleep(0.05)

    def forward_out(self):
        previous, escaped = None, False
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.05)
                continue
            out = bytearray()
            for b in data:
                if self.packet is None:
                    out.append(b)
                    if b == STX and previous == STX:
                        self.packet, escaped, raw = bytearray(), False, bytearray()
                        previous = None
                        continue
                    previous = b
                    continue
                if escaped:
                    self.packet.append(b)
                    escaped = False
                elif b == DLE:
                    escaped = True
                elif b == ETX:
                    payload = self.packet[:-1]
                    if not self.done and len(payload) == 13 and payload[:2] == b"\x02\x01":
                        payload = payload[:5] + bytes(8)
                        self.done = True
                    self.packet, previous = None, None
                    if bytes(payload) in self.erases:
                        other = self.erases[bytes(payload)]
                        if other is None:
                            # The two STX bytes already went on: an empty packet, which the
                            # board ignores; the acknowledgement comes from here.
                            out.append(ETX)
                            os.write(self.master, frame([0x03]))
                            continue
                        payload = erase(other)
                    out += frame(payload)[2:]
                    continue
                else:
                    self.packet.append(b)
            if out:
                os.write(self.board, bytes(out))


def erase(row):
    return [0x03, 0x40, row & 0xFF, row >> 8 & 0xFF, row >> 16]


def upper(value):
    return record(0, 4, [value >> 8, value & 0xFF])


# ---------------------------------------------------------------------------- transcripts

# The sample holds 16 of the 256 EEPROM bytes: the board's others are read first.
READ_SAMPLE_EEPROM = ("SAMPLE holds 16 of the 256 bytes of EEPROM; the other 240 keep the "
                      "board's values, read first\n\n\nReading....\nEEPROM \nRead Succeeded")
PROGRAM_SAMPLE = (
    READ_SAMPLE_EEPROM +
    "\n\nProgramming..."
    "\nErasing..."
    "\nErasing complete."
    "\nEEPROM "
    "\nProgram Memory (0x200 - 0x7FFF)"
    "\nUser ID Memory "
    "\nProgramming Succeeded"
    "\n\nVantrel QP Program Report\r\nDD-Mon-YYYY, hh:mm:ss\r\nDevice Type: KV176-32K\r\n")
# The sample's program bytes lie in one read block, 0x200-0x27F.
READ_SAMPLE_AREAS = (
    "\n\nReading...."
    "\nEEPROM "
    "\nProgram Memory (0x200 - 0x27F)"
    "\nUser ID Memory "
    "\nRead Succeeded")
# EEPROM 0x100 bytes, program memory 0x200-0x7FFF, 8 ID bytes.
SAMPLE_BYTES = 0x100 + 0x7E00 + 8
WRITTEN_SAMPLE = "128 bytes of program memory in the blocks written, 8 of ID memory, 256 of EEPROM"
# What the sample file holds of each.
SAMPLE_HOLDS = "128 bytes of program memory in the blocks written, 8 of ID memory, 16 of EEPROM"


@case
def program_and_verify_in_one_invocation(w):
    r = w.run("-d", "KV176-32K", "--sim", "program", w.sample)
    expect_equal("exit status", r.status, 0)
    expect_equal("stdout", masked(r.out), PROGRAM_SAMPLE + READ_SAMPLE_AREAS +
                 "\nVerify OK: %s read back as written\n" % WRITTEN_SAMPLE)
    expect_equal("stderr", r.err, "")


@case
def program_then_verify_in_two_invocations(w):
    r = w.run("-d", "KV176-32K", "--sim", "--no-verify", "program", w.sample)
    expect_equal("program exit status", r.status, 0)
    expect_equal("program stdout", masked(r.out), PROGRAM_SAMPLE)
    r = w.run("-d", "KV176-32K", "--sim", "verify", w.sample)
    expect_equal("verify exit status", r.status, 0)
    expect_equal("verify stdout", r.out, READ_SAMPLE_AREAS + "\nVerify OK: %s\n" % SAMPLE_HOLDS)
    # The board keeps its memories until it is reset.
    r = w.run("-d", "KV176-32K", "--sim", "--sim-reset", "verify", w.sample)
    expect_equal("verify after reset", r.status, 1)
    expect_in("verify after reset", "Verify failed: ", r.out)


@case
def program_reports_what_the_board_holds_instead(w):
    board = w.sim()
    line = ClobberingLine(board.port)
    r = w.run("-d", "KV176-32K", "-p", line.port, "program", w.sample)
    expect_equal("exit status", r.status, 1)
    # Sample bytes at 0x200-0x207: 0E F0 6E 93 0E 00 6E 8A; the board holds 00 there.
    expect_equal("stdout", masked(r.out), PROGRAM_SAMPLE + READ_SAMPLE_AREAS +
                 "\nVerify failed: 7 of %d bytes differ; first differing addresses:\n"
                 "  program 0x000200: wrote 0x0E, read 0x00\n"
                 "  program 0x000201: wrote 0xF0, read 0x00\n"
                 "  program 0x000202: wrote 0x6E, read 0x00\n"
                 "  program 0x000203: wrote 0x93, read 0x00\n"
                 "  program 0x000204: wrote 0x0E, read 0x00\n"
                 "  program 0x000206: wrote 0x6E, read 0x00\n"
                 "  program 0x000207: wrote 0x8A, read 0x00\n" % (0x80 + 8 + 0x100))


def json_record(path):
    with open(path) as f:
        return json.loads(f.readline())


@case
def program_reads_back_the_blocks_written_or_the_whole_range(w):
    # The row of a stray byte far from the sample's blocks loses its erase on the way: the
    # board keeps the byte, which only a read-back of the whole range sees.
    stray = w.write("stray.hex", record(0x7000, 0, [0x12]) + END)
    results = w.path("result.json")
    table = [
        ([], 0, "\nProgram Memory (0x200 - 0x27F)\nUser ID Memory \nRead Succeeded\n"
                "Verify OK: 128 bytes of program memory in the blocks written, 8 of ID memory, "
                "256 of EEPROM read back as written\n", "blocks written"),
        (["--verify-whole-range"], 1, "\nVerify failed: 1 of %d bytes differ; first differing "
         "addresses:\n  program 0x007000: wrote 0xFF, read 0x12\n" % SAMPLE_BYTES,
         "whole range"),
    ]
    for args, status, words, checked in table:
        line = ClobberingLine(w.sim(load=stray).port, erases={0x7000: None})
        r = w.run("-d", "KV176-32K", "-p", line.port, "--json", results, *args, "program",
                  w.sample)
        expect_equal("program %s: exit status" % args, r.status, status)
        expect_in("program %s" % args, words, r.out)
        expect_equal("program %s: what JSON says was read back" % args,
                     json_record(results)["read_back"], checked)
    # A written block that reads back wrong fails both.
    for args in ([], ["--verify-whole-range"]):
        line = ClobberingLine(w.sim().port)
        r = w.run("-d", "KV176-32K", "-p", line.port, *args, "program", w.sample)
        expect_equal("clobbered write %s: exit status" % args, r.status, 1)
        expect_in("clobbered write %s" % args, "  program 0x000200: wrote 0x0E, read 0x00\n",
                  r.out)


@case
def verify_reads_the_files_blocks_or_the_whole_range(w):
    sample = hex_bytes(w.sample)
    # The sample with a byte more, far from its blocks; and with one of its bytes changed.
    stray = w.write("stray.hex", hex_text({**sample, 0x7000: 0x12}))
    wrong = w.write("wrong.hex", hex_text({**sample, 0x205: 0x77}))
    whole = ["--verify-whole-range"]
    ok = ("\nVerify OK: 128 bytes of program memory in the blocks written, 8 of ID memory, "
          "16 of EEPROM\n")
    table = [
        # board, options, exit status, what stdout holds
        (stray, [], 0, "\nProgram Memory (0x200 - 0x27F)\n"),
        (stray, [], 0, ok),
        (stray, whole, 1, "  program 0x007000: file holds 0xFF, read 0x12\n"),
        (w.sample, whole, 0, "\nVerify OK: 32256 bytes of program memory in the whole range, "
                             "8 of ID memory, 16 of EEPROM\n"),
        (wrong, [], 1, "  program 0x000205: file holds 0x00, read 0x77\n"),
        (wrong, whole, 1, "  program 0x000205: file holds 0x00, read 0x77\n"),
    ]
    for board, args, status, words in table:
        r = w.run("-d", "KV176-32K", "-p", w.sim(load=board).port, *args, "verify", w.sample)
        what = "verify %s on %s" % (args, os.path.basename(board))
        expect_equal(what + ": exit status", r.status, status)
        expect_in(what, words, r.out)
    # The project file's key asks for the whole range too.
    w.write("knqp.toml", "verify_whole_range = true\n")
    r = w.run("-d", "KV176-32K", "-p", w.sim(load=stray).port, "verify", w.sample)
    expect_equal("verify_whole_range in knqp.toml", (r.status, "0x007000" in r.out), (1, True))


@case
def program_keeps_what_lies_past_the_range_in_its_last_block(w):
    # The range ends in the middle of the sample's read block: the block's rest is not
    # programmed and must read as it did before.
    board = w.write("past.hex", record(0x0250, 0, [0x34]) + END)
    args = ["-d", "KV176-32K", "-a", "program", "-r", "200:23f", "program", w.sample]
    sim = w.sim(load=board)
    r = w.run("-p", sim.port, *args)
    expect_equal("exit status", r.status, 0)
    expect_in("stdout", "\nVerify OK: 128 bytes of program memory in the blocks written read "
              "back as written\n", r.out)
    held = hex_bytes(sim.stop())
    expect_equal("bytes past the range", [held[a] for a in (0x23F, 0x240, 0x250)],
                 [hex_bytes(w.sample)[0x23F], 0xFF, 0x34])
    # A board that erases the row past the range instead of the range's own.
    line = ClobberingLine(w.sim(load=board).port, erases={0x200: 0x240})
    r = w.run("-p", line.port, *args)
    expect_equal("erased past the range: exit status", r.status, 1)
    expect_in("erased past the range", "\nVerify failed: 1 of 128 bytes differ; first differing "
              "addresses:\n  program 0x000250: wrote 0x34, read 0xFF\n", r.out)


@case
def read_from_one_board_and_program_another(w):
    # Every area of KV176-32K holds data on the first board.
    image = w.write("first.hex", "".join([
        upper(0x0000), record(0x0200, 0, range(16)), record(0x7FF0, 0, range(0xF0, 0x100)),
        upper(0x0020), record(0x0000, 0, range(0xA1, 0xA9)),
        upper(0x0030), record(0x0000, 0, range(0xC0, 0xCE)),
        upper(0x00F0), record(0x00F0, 0, range(0xE0, 0xF0)), END]))
    first, second = w.sim(load=image), w.sim()
    r = w.run("-d", "KV176-32K", "-p", first.port, "read", w.path("copy.hex"))
    expect_equal("read exit status", r.status, 0)
    expect_in("read stdout", "\nRead Succeeded\nWrote ", r.out)
    r = w.run("-d", "KV176-32K", "-p", second.port, "program", w.path("copy.hex"))
    expect_equal("program exit status", r.status, 0)
    a, b = hex_bytes(first.stop()), hex_bytes(second.stop())
    expect_equal("second board's memories", b, a)
    for address, value in hex_bytes(image).items():
        expect_equal("byte at 0x%X" % address, a.get(address), value)


@case
def erase_from_zero_without_terminal_is_declined(w):
    r = w.run("-d", "KV176-32K", "--sim", "--no-verify", "program", w.sample)
    expect_equal("program exit status", r.status, 0)
    r = w.run("-d", "KV176-32K", "--sim", "-r", "0:7fff", "erase")
    expect_equal("exit status", r.status, 1)
    expect_equal("stdout", r.out, "\nErasing...\nOperation Aborted.\n")
    expect_in("stderr", "\nVantrel Bootloader:\nThe Start address to Program/Erase the device is "
              "specified as '0',\nit will erase the bootloader program running on the device.\n"
              " Once this is done, you have to re-program the device to make\n the bootloader "
              "to work. Do you still want to continue?\n"
              "knqp: answered No: there is no terminal to ask on (--yes answers Yes)\n", r.err)
    r = w.run("-d", "KV176-32K", "--sim", "verify", w.sample)
    expect_equal("the board still holds the sample", r.status, 0)


@case
def erase_from_zero_asks_on_a_terminal(w):
    board = w.sim()
    r = w.run_on_terminal("-d", "KV176-32K", "-p", board.port, "-r", "0:7fff", "erase",
                          answer="n\r")
    expect_equal("exit status after No", r.status, 1)
    expect_in("question", "Do you still want to continue?\r\nAnswer yes or no [y/N]: ", r.out)
    expect_in("after No", "\r\nErasing...\r\nOperation Aborted.\r\n", without_progress(r.out))
    r = w.run_on_terminal("-d", "KV176-32K", "-p", board.port, "-r", "0:7fff", "erase",
                          answer="y\r")
    expect_equal("exit status after Yes", r.status, 0)
    expect_in("after Yes", "\r\nErasing...\r\nErasing complete.\r\n", without_progress(r.out))
    r = w.run("-d", "KV176-32K", "-p", board.port, "-r", "0:7fff", "-y", "erase")
    expect_equal("exit status with --yes", r.status, 0)
    expect_in("with --yes", "knqp: answered Yes (--yes)", r.err)


@case
def exit_statuses(w):
    silent = SilentLine()
    missing = w.path("no-such.hex")
    table = [
        # arguments, exit status, text on standard error
        ([], 2, "knqp: no command given"),
        (["enable"], 2, "knqp: --device is required for enable"),
        (["-d", "NOPE", "enable"], 2, "knqp: unknown device 'NOPE'"),
        (["-d", "KV176-32K", "--sim", "-b", "1200", "enable"], 2,
         "knqp: --baud 1200: use 4800, 9600,"),
        (["-d", "KV176-32K", "-p", "COM9", "enable"], 2, "knqp: --port 'COM9': the plug-in "
                                                         "knows COM1 to COM4 only"),
        (["-d", "KV176-32K", "--sim", "-a", "program,flash", "erase"], 2, "unknown area 'flash'"),
        (["-d", "KV176-32K", "--sim", "-r", "0:8000", "erase"], 2,
         "knqp: the range 0:8000 is refused by the plug-in (its reason is above)\n"),
        (["-d", "KV176-32K", "--sim", "program", missing], 2, missing),
        (["--database", missing, "devices"], 2, missing),
        (["-d", "KV176-32K", "-p", "/dev/no-such-port", "enable"], 1,
         "knqp: cannot open /dev/no-such-port: no such device\n"),
        (["-d", "KV176-32K", "-p", silent.port, "-b", "57600", "enable"], 1,
         "knqp: no answer from the board on %s at 57600 baud." % silent.port),
        (["-d", "KV176-32K", "--sim", "enable"], 0, "knqp: that is the version of the bootloader "
                                                     "firmware on the board ('knqp --version' "
                                                     "gives knqp's)\n"),
    ]
    for args, status, err in table:
        r = w.run(*args)
        if r.status != status or err not in r.err or (not err and r.err):
            raise AssertionError("knqp %s: expected exit %d and %r on stderr, got %r"
                                 % (" ".join(args), status, err, r))
    expect_in("the range page's own reason", "End Address must not be greater than 7fff",
              w.run("-d", "KV176-32K", "--sim", "-r", "0:8000", "erase").out)
    os.remove(os.path.join(w.bin, "libKNBootloader.so"))
    r = w.run("-d", "KV176-32K", "--sim", "enable")
    expect_equal("exit status without the plug-in", r.status, 2)
    expect_in("without the plug-in", "knqp: the plug-in libKNBootloader.so is missing", r.err)


@case
def progress_only_on_a_terminal(w):
    r = w.run("-d", "KV176-32K", "--sim", "program", w.sample)
    expect_equal("exit status", r.status, 0)
    expect_equal("stderr when it is not a terminal", r.err, "")
    r = w.run_on_terminal("-d", "KV176-32K", "--sim", "program", w.sample)
    expect_equal("exit status on a terminal", r.status, 0)
    expect_in("progress on a terminal", "\rProgramming    [", r.out)
    expect_in("progress on a terminal", "\rReading        [", r.out)


@case
def intel_hex_of_srec_cat(w):
    # Three ways srec_cat writes addresses: none, extended segment, extended linear records.
    for length in (2, 3, 4):
        made = w.path("srec%d.hex" % length)
        subprocess.run(["srec_cat", "-generate", "0x200", "0x1F00", "-repeat-string",
                        "knqp and srec_cat agree ", "-generate", "0x7F00", "0x8000",
                        "-constant", "0x3C", "-o", made, "-intel",
                        "-address-length=%d" % length, "-line-length=%d" % (30 + 10 * length)],
                       check=True)
        r = w.run("-d", "KV176-32K", "--sim", "-a", "program", "program", made)
        expect_equal("program of srec_cat's file (address length %d)" % length, r.status, 0)
        r = w.run("-d", "KV176-32K", "--sim", "-a", "program", "read", w.path("knqp.hex"))
        expect_equal("read exit status", r.status, 0)
        # srec_cmp reads knqp's file (checksums and all) and finds the same bytes, the rest of
        # the range erased.
        p = subprocess.run(["srec_cmp", made, "-intel", "-fill", "0xFF", "0x200", "0x8000",
                            w.path("knqp.hex"), "-intel", "-crop", "0x200", "0x8000"],
                           capture_output=True)
        expect_equal("srec_cmp (address length %d): %s" % (length, p.stdout + p.stderr),
                     p.returncode, 0)


@case
def malformed_hex_touches_no_board(w):
    good = record(0x0200, 0, range(16))
    wrong_sum = record(0x0210, 0, range(16))[:-3] + "00\n"
    table = [
        # what, file, the line the message names
        ("bad checksum", good + wrong_sum + END, 2),
        ("bad record type", good + record(0, 6, []) + END, 2),
        ("odd length", good + record(0x0210, 0, [1, 2, 3, 4])[:-2] + "\n" + END, 2),
        ("missing end record", good + record(0x0210, 0, [1, 2]), 2),
        ("data beyond the device", good + record(0x8000, 0, [0xAA, 0x55]) + END, 2),
        # Records that follow on from each other: the one that leaves the device is named.
        ("data running past the device's end",
         good + record(0x7FF0, 0, range(16)) + record(0x8000, 0, [0xAA]) + END, 3),
    ]
    for what, text, line in table:
        path = w.write("bad.hex", text)
        r = w.run("-d", "KV176-32K", "--sim", "program", path)
        lines = r.err.splitlines()
        if (r.status != 2 or r.out or len(lines) != 1 or
                not lines[0].startswith("knqp: %s:%d: " % (path, line))):
            raise AssertionError("%s: expected exit 2 and one message naming %s:%d on stderr, "
                                 "got %r" % (what, path, line, r))
    expect_equal("the embedded board was never started",
                 os.path.exists(w.path("state/knqp/KV176-32K.state")), False)


@case
def devices_lists_the_database(w):
    database = w.write("devices.toml", "\n".join([
        '[[device]]', 'name = "TINY-1K"', 'everyday = true', 'summary = "1 KiB flash"',
        'family = 128', 'program_end = 0x3FF', '',
        '[[device]]', 'name = "RULE-X"', 'summary = "exercises a rule"', 'family = 176', '']))
    r = w.run("--database", database, "devices")
    expect_equal("exit status", r.status, 0)
    expect_equal("stdout", r.out,
                 "Devices:\n"
                 "  TINY-1K  family 128  1 KiB flash\n"
                 "\n"
                 "Devices that exercise one rule of the plug-in (for tests):\n"
                 "  RULE-X   family 176  exercises a rule\n")


@case
def devices_name_shows_one_devices_memory_map(w):
    r = w.run("devices", "kv176-32k")
    expect_equal("exit status", r.status, 0)
    database = os.path.join(w.bin, "devices.toml")
    with open(database) as f:
        lines = f.read().split("\n")
    line = lines.index('name = "KV176-32K"')  # the line of its [[device]], counted from 1
    # 64: the family's rule for KV176-32K, half its 64-byte block in 2-address units.
    expect_equal("stdout", r.out,
                 "KV176-32K: 32 KiB flash, 256 bytes EEPROM, 8 ID bytes, 14 configuration bytes "
                 "(family 176)\n"
                 "  file                  %s:%d\n" % (database, line) +
                 "  program               0x000000 - 0x007FFF     32768 bytes  "
                 "hex 0x000000 - 0x007FFF\n"
                 "  eeprom                0x000000 - 0x0000FF       256 bytes  "
                 "hex 0xF00000 - 0xF000FF\n"
                 "  config                0x300000 - 0x30000D        14 bytes  "
                 "hex 0x300000 - 0x30000D\n"
                 "  id                    0x200000 - 0x200007         8 bytes  "
                 "hex 0x200000 - 0x200007\n"
                 "  boot block            0x000000 - 0x0001FF  (knqp's default range starts "
                 "above it, at 0x000200)\n"
                 "  range alignment       64 addresses (-r starts at a multiple and ends one "
                 "below a multiple, or at the end)\n")
    expect_equal("stderr", r.err, "")
    # The unit shown is the one the page enforces.
    for range_, status in (("200:23F", 0), ("200:21F", 2)):
        r = w.run("-d", "KV176-32K", "--sim", "-r", range_, "erase")
        expect_equal("erase -r %s" % range_, r.status, status)


@case
def device_folders_add_devices_that_build_on_the_bundled_ones(w):
    system = os.path.join(w.env["KNQP_SYSTEM_DEVICES_D"])
    user = os.path.join(w.env["XDG_CONFIG_HOME"], "knqp", "devices.d")
    for folder in (system, user):
        os.makedirs(folder)
    site = os.path.join(system, "site.toml")
    with open(site, "w") as f:
        f.write('[[device]]\nname = "SITE-16K"\neveryday = true\ninherits = "KV176-32K"\n'
                'summary = "our 16 KiB board"\nprogram_end = 0x3FFF\n'
                'hex.program = { hex_start = 0, device_start = 0, length = 0x4000 }\n')
    # Read after the system's folder: it may build on its devices.
    lab = os.path.join(user, "lab.toml")
    with open(lab, "w") as f:
        f.write('# the bench\n[[device]]\nname = "LAB-8K"\ninherits = "site-16k"\n'
                'program_end = 0x1FFF\n'
                'hex.program = { hex_start = 0, device_start = 0, length = 0x2000 }\n')
    with open(os.path.join(user, "notes.txt"), "w") as f:
        f.write("not a device file\n")
    r = w.run("devices")
    expect_equal("devices: %r" % r, r.status, 0)
    expect_in("the bundled devices", "Devices:\n  KV176-32K  family 176", r.out)
    # Listed by where they come from, everyday or not.
    expect_in("the folders' devices", "\nDevices of the device folders:\n"
              "  SITE-16K   family 176  our 16 KiB board (%s)\n"
              "  LAB-8K     family 176  (%s)\n" % (site, lab), r.out)
    r = w.run("devices", "lab-8k")
    expect_equal("devices LAB-8K: %r" % r, (r.status, r.err), (0, ""))
    # A device without a summary of its own is named without an empty one.
    expect_equal("devices LAB-8K, its first line", r.out.split("\n")[0], "LAB-8K (family 176)")
    expect_in("its memory", "  program               0x000000 - 0x001FFF      8192 bytes", r.out)
    expect_in("its file", "  file                  %s:2, inherits site-16k\n" % lab, r.out)
    r = w.run("-d", "LAB-8K", "--sim", "program", w.sample)
    expect_equal("program LAB-8K: %r" % r, (r.status, r.err), (0, ""))
    # --database is the whole database still.
    database = w.write("own.toml", '[[device]]\nname = "OWN"\nfamily = 128\n')
    r = w.run("--database", database, "devices", "LAB-8K")
    expect_equal("--database with a folder's device", (r.status, r.err),
                 (2, "knqp: unknown device 'LAB-8K' (see `knqp devices` for the known ones)\n"))
    # A name given twice is refused, naming both files.
    clash = os.path.join(user, "more.toml")  # after lab.toml
    with open(clash, "w") as f:
        f.write('[[device]]\nfamily = 128\nname = "lab-8k"\n')
    r = w.run("-d", "KV176-32K", "--sim", "enable")
    expect_equal("a clash of names", (r.status, r.out, r.err),
                 (2, "", "knqp: %s:3: name: device 'lab-8k' is already defined in %s:2\n"
                  % (clash, lab)))


@case
def read_to_standard_output_and_never_half_a_file(w):
    r = w.run("-d", "KV176-32K", "--sim", "--no-verify", "program", w.sample)
    expect_equal("program exit status", r.status, 0)
    r = w.run("-d", "KV176-32K", "--sim", "-a", "program,id,eeprom", "read", "-")
    expect_equal("read - exit status", r.status, 0)
    expect_in("the plug-in's texts on stderr", "\nRead Succeeded", r.err)
    got = w.write("stdout.hex", r.out)
    want = hex_bytes(w.sample)
    have = hex_bytes(got)
    for address, value in want.items():
        expect_equal("byte at 0x%X of read -" % address, have.get(address), value)
    p = subprocess.run(["srec_cat", got, "-intel", "-o", "/dev/null", "-intel"],
                       capture_output=True)
    expect_equal("srec_cat reads it: %s" % p.stderr, p.returncode, 0)
    old = w.write("old.hex", "keep me\n")
    silent = SilentLine()
    r = w.run("-d", "KV176-32K", "-p", silent.port, "read", old)
    expect_equal("read from a silent line", r.status, 1)
    with open(old) as f:
        expect_equal("the file after a failed read", f.read(), "keep me\n")
    expect_equal("no temporary file left", sorted(os.listdir(w.root)).count("old.hex"), 1)


@case
def blank_check(w):
    r = w.run("-d", "KV176-32K", "--sim", "blank-check")
    expect_equal("fresh board", (r.status, r.out),
                 (0, "\n\nReading....\nProgram Memory (0x200 - 0x7FFF)\nUser ID Memory "
                     "\nRead Succeeded\nBlank: 32256 bytes of program memory, 8 of ID memory "
                     "are erased\n"))
    w.run("-d", "KV176-32K", "--sim", "--no-verify", "program", w.sample)
    r = w.run("-d", "KV176-32K", "--sim", "blank-check")
    # 128 program bytes of which 4 are 0xFF, and the 8 ID bytes.
    expect_equal("after programming", r.status, 1)
    expect_in("after programming",
              "\nNot blank: program 0x000200 holds 0x0E (132 bytes are not erased)\n", r.out)


@case
def family_0_words_and_eeprom_offset(w):
    # KD24-16KW: three-byte program words in four image bytes (the fourth reads 0), EEPROM at
    # device addresses 0xF000-0xFFFF, which hex addresses 0xF00000 on hold.
    r = w.run("-d", "KD24-16KW", "--sim", "blank-check")
    expect_equal("fresh board", r.status, 0)
    expect_in("fresh board", "\nBlank: %d bytes of program memory, 8 of ID memory are erased"
              % (0x10000 - 0x400), r.out)
    words = []
    for i in range(16):
        words += [i, 0x10 + i, 0x20 + i, 0]
    image = w.write("words.hex", record(0x400, 0, words[:32]) + record(0x420, 0, words[32:]) +
                    upper(0x00F0) + record(0x0FF8, 0, range(0xE0, 0xE8)) + END)
    r = w.run("-d", "KD24-16KW", "--sim", "program", image)
    expect_equal("program exit status", r.status, 0)
    # The Memory Ranges page takes ranges of 512 addresses here: the read-back's one block
    # is four.
    expect_in("program", "\nProgram Memory (0x400 - 0x5FF)\nRead Succeeded\nVerify OK: 512 bytes "
              "of program memory in the blocks written, 4096 of EEPROM read back as written\n",
              r.out)
    r = w.run("-d", "KD24-16KW", "--sim", "-a", "eeprom", "read", "-")
    expect_equal("read exit status", r.status, 0)
    have = hex_bytes(w.write("eeprom.hex", r.out))
    for i in range(8):
        expect_equal("EEPROM byte at hex 0x%X" % (0xF00FF8 + i), have.get(0xF00FF8 + i), 0xE0 + i)
    expect_equal("EEPROM bytes read", len(have), 0x1000)


@case
def trace_shows_the_line(w):
    trace = w.path("line.log")
    r = w.run("-d", "KV176-32K", "--sim", "--trace", trace, "enable")
    expect_equal("exit status", r.status, 0)
    expect_equal("stdout", r.out, "\n\nVantrel Quick Programmer Version 1.0.A\n")
    with open(trace) as f:
        log = f.read()
    # The version query, and the board's answer with version 1.0.A.
    expect_in("trace", " 0F 0F 00 02 FE 04\n", log)
    expect_in("trace", " 0F 0F 00 02 01 00 0A F3 04\n", log)


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
