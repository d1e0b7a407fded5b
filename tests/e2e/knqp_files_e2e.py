#!/usr/bin/env python3
"""End-to-end tests of knqp: what a file holds and what knqp does with the rest, and what a user
meets first on a terminal and at the command line.

  knqp_files_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from knqp_harness import (END, case_parser, case_table, expect_equal, hex_bytes,  # noqa: E402
                          record, run_cases, start_sim, stop_sim)
from knqp_e2e import Run, World, expect_in, upper  # noqa: E402

CASES, case = case_table()

DEVICE = "KV176-32K"
PROGRAM = list(range(0x10, 0x10 + 88))  # 88 program bytes at 0x200
CONFIG = [0x11, 0x22]  # the first 2 of the 14 configuration bytes


def embedded(w, *args, **kwargs):
    """knqp serving the command from its embedded simulated board."""
    return w.run("-d", DEVICE, "--sim", *args, **kwargs)


def board_image(w):
    """Every area of the board holds bytes of its own, and program memory a byte at 0x7000."""
    return w.write("board.hex", "".join([
        upper(0x0000), record(0x7000, 0, [0x55]),
        upper(0x0020), record(0x0000, 0, range(0xA1, 0xA9)),
        upper(0x0030), record(0x0000, 0, range(0xC0, 0xCE)),
        upper(0x00F0), record(0x0000, 0, range(0x50, 0x60)), END]))


def tx_commands(trace):
    """(command, count) of every packet knqp sent, from a --trace log."""
    sent = []
    with open(trace) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 3 or fields[1] != "TX":
                continue
            raw = bytes.fromhex("".join(fields[2:]))[2:]
            body, escaped = bytearray(), False
            for b in raw:
                if escaped or b != 0x05:
                    body.append(b)
                    escaped = False
                else:
                    escaped = True
            if len(body) >= 2:
                sent.append((body[0], body[1]))
    return sent


def on_terminal(w, args, columns=80, answers=(), interrupt_after=None, timeout=60):
    """knqp on a pseudo-terminal of `columns` columns; each answer is typed after the next
    "[y/N]: ", and Ctrl-C is typed once `interrupt_after` has been seen."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(w.root)
        os.execve(w.knqp, [w.knqp, *args], w.env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    seen, typed, interrupted, deadline = b"", 0, False, time.time() + timeout
    while time.time() < deadline:
        if not select.select([fd], [], [], 1)[0]:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
        if typed < len(answers) and seen.count(b"[y/N]: ") > typed:
            os.write(fd, answers[typed].encode())
            typed += 1
        if interrupt_after and not interrupted and interrupt_after.encode() in seen:
            os.write(fd, b"\x03")
            interrupted = True
    else:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return Run(os.waitstatus_to_exitcode(status), seen.decode(errors="replace"), "")


# ---------------------------------------------------------------------------- only what the file holds

@case
def program_keeps_the_boards_bytes_the_file_lacks(w):
    board = w.sim(load=board_image(w))
    image = w.write("part.hex", "".join([
        upper(0x0000), record(0x0200, 0, PROGRAM[:44]), record(0x022C, 0, PROGRAM[44:]),
        upper(0x0020), record(0x0003, 0, [0x77]),
        upper(0x0030), record(0x0000, 0, CONFIG),
        upper(0x00F0), record(0x0004, 0, [1, 2, 3]), END]))
    r = w.run("-d", DEVICE, "-p", board.port, "program", image)
    expect_equal("exit status", (r.status, r.err), (0, ""))
    # The board is read before anything is erased.
    expect_equal("first texts", r.out.split("\nProgramming...")[0], "".join(
        "%s holds %s; the other %d keep the board's values, read first\n" % (image, part, n)
        for part, n in (("2 of the 14 bytes of configuration memory", 12),
                        ("1 of the 8 bytes of ID memory", 7),
                        ("3 of the 256 bytes of EEPROM", 253))) +
        "\n\nReading....\nEEPROM \nUser ID Memory \nConfig Memory \nRead Succeeded\n")
    expect_in("read back", "\nVerify OK: 128 bytes of program memory in the blocks written, 14 of "
              "configuration memory, 8 of ID memory, 256 of EEPROM read back as written\n", r.out)
    have = hex_bytes(board.stop())
    want = {0x200 + i: b for i, b in enumerate(PROGRAM)}
    want.update({0x200000 + i: 0xA1 + i for i in range(8)})
    want[0x200003] = 0x77
    want.update({0x300000 + i: 0xC0 + i for i in range(14)})
    want.update({0x300000: 0x11, 0x300001: 0x22})
    want.update({0xF00000 + i: 0x50 + i for i in range(16)})
    want.update({0xF00004: 1, 0xF00005: 2, 0xF00006: 3})
    for address, value in sorted(want.items()):
        expect_equal("byte at 0x%X" % address, have.get(address), value)
    expect_equal("program memory the file does not hold is erased", have.get(0x7000), 0xFF)


@case
def verify_and_blank_check_compare_what_they_name(w):
    image = w.write("part.hex", upper(0) + record(0x200, 0, PROGRAM[:44]) +
                    record(0x22C, 0, PROGRAM[44:]) + upper(0x30) + record(0, 0, CONFIG) + END)
    # The board holds the file's bytes and others beside them in program and config memory.
    loaded = w.write("loaded.hex", "".join([
        upper(0), record(0x200, 0, PROGRAM[:44]), record(0x22C, 0, PROGRAM[44:]),
        record(0x7000, 0, [0x55]), upper(0x30), record(0, 0, CONFIG + [0x33, 0x44]), END]))
    board = w.sim(load=loaded)
    r = w.run("-d", DEVICE, "-p", board.port, "verify", image)
    expect_equal("verify", (r.status, r.out.splitlines()[-1]),
                 (0, "Verify OK: 88 bytes of program memory in the blocks written, 2 of "
                     "configuration memory"))
    r = w.run("-d", DEVICE, "-p", board.port, "-a", "id", "blank-check")
    expect_equal("blank-check of the ID locations", (r.status, r.out.splitlines()[-1]),
                 (0, "Blank: 8 bytes of ID memory are erased"))
    no_config = w.write("program-only.hex", upper(0) + record(0x200, 0, PROGRAM[:16]) + END)
    table = [
        (["-a", "config", "verify", no_config],
         "knqp: --areas config: %s holds no data for configuration memory\n" % no_config),
        (["-a", "program,eeprom", "program", image],
         "knqp: --areas eeprom: %s holds no data for EEPROM\n" % image),
        (["-a", "eeprom", "erase"],
         "knqp: -a eeprom: erase covers program memory from the range start to its end and "
         "the ID locations, whatever the areas; give erase without -a\n"),
    ]
    for args, err in table:
        r = w.run("-d", DEVICE, "-p", board.port, *args)
        expect_equal("knqp %s" % " ".join(args), (r.status, r.out, r.err), (2, "", err))


@case
def left_out_warning_counts_no_erased_bytes(w):
    board = w.sim()
    table = [
        # program bytes of the file (left out by -a config), the warning
        ([0xFF, 0xFF, 0x12, 0xFF],
         "knqp: warning: %s holds 1 byte of program memory left out: that area is not "
         "selected\n"),
        ([0xFF] * 8, ""),
    ]
    for program, warning in table:
        image = w.write("f.hex", upper(0) + record(0x200, 0, program) + upper(0x30) +
                        record(0, 0, [0xFF] * 14) + END)
        r = w.run("-d", DEVICE, "-p", board.port, "-a", "config", "verify", image)
        expect_equal("verify of %s" % program, (r.status, r.err),
                     (0, warning % image if warning else ""))


@case
def eeprom_only_operations_ask_for_no_program_memory(w):
    board = w.sim(load=board_image(w))
    image = w.write("eeprom.hex", upper(0xF0) + record(0, 0, range(0x80)) +
                    record(0x80, 0, range(0x80, 0x100)) + END)
    for args in (["program", image], ["verify", image], ["-a", "eeprom", "read", "-"]):
        trace = w.path("line.log")
        if os.path.exists(trace):
            os.remove(trace)
        r = w.run("-d", DEVICE, "-p", board.port, "--trace", trace, *args)
        expect_equal("knqp %s" % " ".join(args), r.status, 0)
        sent = tx_commands(trace)
        asked = [(c, n) for c, n in sent if (c, n) in ((0x01, 0x80), (0x02, 0x01))]
        expect_equal("program memory read or written by knqp %s" % " ".join(args), asked, [])
        expect_in("EEPROM read by knqp %s" % " ".join(args), (0x04, 0x40), sent)


# ---------------------------------------------------------------------------- what a new user meets

@case
def usage_errors_in_knqps_words(w):
    board = w.sim()
    table = [
        (["frobnicate"], "knqp: unknown command 'frobnicate'"),
        (["-d", DEVICE, "--baud", "abc", "enable"], "knqp: --baud abc: not a number"),
        (["-d", DEVICE, "--frob", "enable"], "knqp: unknown option '--frob'\n"),
        # A slip of the fingers gets the nearest name; a word far from all of them gets none.
        (["progrm", w.sample], "knqp: unknown command 'progrm'; did you mean 'program'? "),
        (["-d", DEVICE, "blankcheck"], "knqp: unknown command 'blankcheck'; did you mean "
                                       "'blank-check'? "),
        (["-d", DEVICE, "--devce", DEVICE, "enable"],
         "knqp: unknown option '--devce'; did you mean '--device'?\n"),
        (["-d", DEVICE, "--no-verfy", "program", w.sample],
         "knqp: unknown option '--no-verfy'; did you mean '--no-verify'?\n"),
        (["-d", DEVICE, "--quite", "enable"],
         "knqp: unknown option '--quite'; did you mean '--quiet'?\n"),
        # As near --yes as --json, but the start of --json.
        (["-d", DEVICE, "--js", "run.json", "enable"],
         "knqp: unknown option '--js'; did you mean '--json'?\n"),
        (["-d", DEVICE, "-r", "", "erase"], "knqp: --range '': expected START:END"),
        (["-d", DEVICE, "-a", "", "erase"], "knqp: --areas '': give at least one of"),
        (["-d", DEVICE, "-p", board.port, "--sim-reset", "enable"],
         "knqp: --sim-reset starts the embedded board blank; it does not apply with --port"),
        (["-d", DEVICE, "--no-verify", "verify", w.sample],
         "knqp: --no-verify skips the read-back of program; it does not apply to verify"),
        (["-d", DEVICE, "-p", board.port, "--fail-fast", "enable"],
         "knqp: --fail-fast stops the other boards of several at once; it does not apply to "
         "one board"),
    ]
    for args, err in table:
        r = w.run(*args)
        if r.status != 2 or r.out or not r.err.startswith(err):
            raise AssertionError("knqp %r: expected exit 2 and %r on stderr, got %r"
                                 % (args, err, r))
    p = subprocess.run([w.sim_path, "--version"], capture_output=True, text=True)
    expect_equal("knqp-sim --version", (p.returncode, p.stdout.startswith("knqp-sim ")),
                 (0, True))
    p = subprocess.run([w.sim_path, "--device", DEVICE, "--frob"], capture_output=True,
                       text=True)
    expect_equal("knqp-sim --frob", (p.returncode, p.stderr.split(":")[0]), (2, "knqp-sim"))


@case
def what_knqp_adds_to_the_plug_ins_words(w):
    board = w.sim()
    p = subprocess.run([w.knqp, "-d", DEVICE, "-p", board.port, "enable"], env=w.env,
                       cwd=w.root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    expect_equal("enable, both streams in one", (p.returncode, p.stdout),
                 (0, "\n\nVantrel Quick Programmer Version 1.0.A\nknqp: that is the version of "
                     "the bootloader firmware on the board ('knqp --version' gives knqp's)\n"))
    r = w.run("-d", DEVICE, "-p", board.port, "read", w.path("board.hex"))
    expect_equal("read", (r.status, r.out.splitlines()[-1]),
                 (0, "Wrote 32534 data bytes to %s, an Intel HEX file of %d bytes"
                     % (w.path("board.hex"), os.path.getsize(w.path("board.hex")))))
    env = {k: v for k, v in w.env.items() if k != "KNBOOT_COM2"}
    p = subprocess.run([w.knqp, "-d", DEVICE, "-p", "COM2", "enable"], env=env, cwd=w.root,
                       capture_output=True, text=True)
    expect_equal("-p COM2", p.returncode, 1)
    expect_in("-p COM2", "COM2 (/dev/ttyS1)", p.stderr)
    r = w.run("-d", DEVICE, "--sim-boards", "1", "enable")
    expect_equal("one board", (r.status, r.out.splitlines()[-1]), (0, "1 board: 1 ok, 0 failed"))
    # The plug-in's first-run text ends before knqp's next line begins.
    os.remove(os.path.join(w.bin, "KNBootLdrport.txt"))
    r = w.run("-d", DEVICE, "--sim", "program", w.sample)
    expect_in("after the first-run text", "for setup information.\n%s holds 16 of the 256 bytes"
              % w.sample, r.out)


PROGRESS = re.compile(r"\r(Programming|Reading)  [^\r\n]*?\x1b\[K")


@case
def progress_fits_the_terminal_and_moves_while_erasing(w):
    # A line of 57600 baud: the erase takes long enough to be seen.
    process, port = start_sim(w.sim_path, DEVICE, os.path.join(w.bin, "devices.toml"),
                              w.path("dump.hex"), ["--baud", "57600"])
    try:
        for columns in (50, 120):
            check_progress(w, port, columns)
    finally:
        stop_sim(process, timeout=10)


def check_progress(w, port, columns):
    # The whole range read back takes long enough for a bar with the time left.
    r = on_terminal(w, ["-d", DEVICE, "-p", port, "-b", "57600", "--verify-whole-range",
                        "program", w.sample], columns=columns)
    expect_equal("exit status in %d columns" % columns, r.status, 0)
    lines = [m.group(0)[1:-3] for m in PROGRESS.finditer(r.out)]
    if not lines:
        raise AssertionError("no progress line in %r" % r.out)
    for line in lines:
        if len(line) >= columns:
            raise AssertionError("%d columns, a line of %d: %r" % (columns, len(line), line))
    expect_in("time left in %d columns" % columns, " left",
              [x for x in lines if "%" in x][-1])
    # Before the first byte is written (the erase) the marker moves.
    erasing = {x.split("[")[1].split("]")[0] for x in lines
               if x.startswith("Programming") and "<=>" in x}
    if len(erasing) < 2:
        raise AssertionError("the bar stood still while erasing: %r" % lines)


@case
def the_question_is_the_last_line_until_answered(w):
    board = w.sim()
    r = on_terminal(w, ["-d", DEVICE, "-p", board.port, "-r", "0:7fff", "erase"],
                    answers=("perhaps\r", "n\r"))
    expect_equal("exit status", r.status, 1)
    expect_in("asked again", "Do you still want to continue?\r\nAnswer yes or no [y/N]: "
              "perhaps\r\nPlease answer yes or no [y/N]: n\r\n", r.out)
    expect_in("the texts after the answer", "[y/N]: n\r\n\r\nErasing...\r\nOperation Aborted.",
              r.out)


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
