#!/usr/bin/env python3
"""End-to-end tests of knqp's project file (knqp.toml) and of -q and -v, with the built knqp,
its plug-in and knqp-sim, in the worlds of knqp_e2e.py.

  knqp_project_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_e2e import Run, SilentLine, World  # noqa: E402
from knqp_e2e import upper  # noqa: E402
from knqp_harness import (END, case_parser, case_table, expect_equal, record,  # noqa: E402
                          run_cases)

CASES, case = case_table()

STAMP = re.compile(r"^\d\d:\d\d:\d\d\.\d\d\d ", re.M)
VERIFY_OK = ("Verify OK: 128 bytes of program memory in the blocks written, 8 of ID memory, 16 "
             "of EEPROM")
PROGRAMMED = ("Verify OK: 128 bytes of program memory in the blocks written, 8 of ID memory, 256 "
              "of EEPROM read back as written")
VERSION = "Vantrel Quick Programmer Version 1.0.A"


def run_in(w, directory, *args):
    p = subprocess.run([w.knqp, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       env=w.env, cwd=directory, timeout=60)
    return Run(p.returncode, p.stdout.decode(), p.stderr.decode())


def project(w, text):
    """knqp.toml at the world's root, and a directory two levels below it to run from."""
    path = w.write("knqp.toml", text)
    below = w.path(os.path.join("firmware", "build"))
    os.makedirs(below, exist_ok=True)
    return path, below


def line_counts(text):
    m = re.search(r"^Line: (\d+) packets? and (\d+) bytes? sent, (\d+) bytes? received, "
                  r"(\d+) reads? timed out$", text, re.M)
    if not m:
        raise AssertionError("no line counts in\n%s" % text)
    return tuple(int(n) for n in m.groups())


def trace_counts(path):
    """Packets and bytes sent, bytes received and time-outs, as the trace shows them."""
    sent = received = packets = timeouts = 0
    with open(path) as f:
        for line in f:
            words = line.split()[1:]
            if not words or words[0] not in ("TX", "RX"):
                continue
            direction, words = words[0], words[1:]
            if "timeout" in words:
                timeouts += 1
                continue
            data = [x for x in words if re.fullmatch(r"[0-9A-F]{2}", x)]
            if direction == "TX":
                sent += len(data)
                # Each packet begins with two start bytes; escaping keeps them out of its body.
                packets += sum(1 for i in range(len(data) - 1)
                               if data[i] == "0F" and data[i + 1] == "0F"
                               and (i == 0 or data[i - 1] not in ("05", "0F")))
            else:
                received += len(data)
    return packets, sent, received, timeouts


@case
def project_file_gives_defaults_and_the_command_line_wins(w):
    board = w.sim()
    path, below = project(w, '# the bench board\ndevice = "KV176-32K"\nport = "%s"\n'
                             'baud = 9600\n' % board.port)
    r = run_in(w, below, "-v", "enable")
    expect_equal("from the file", (r.status, STAMP.sub("", r.out).splitlines()[2]), (0, VERSION))
    expect_equal("the file named", r.err.splitlines()[0],
                 "knqp: project file %s: device, port, baud" % path)

    # A port the file names wrongly, put right on the command line.
    project(w, 'device = "KV176-32K"\nport = "%s"\n' % w.path("no-such-tty"))
    r = run_in(w, below, "enable")
    expect_equal("the file's port", r.status, 1)
    if "cannot open %s: no such device" % w.path("no-such-tty") not in r.err:
        raise AssertionError(r)
    r = run_in(w, below, "-v", "-p", board.port, "enable")
    expect_equal("-p overrides", (r.status, r.err.splitlines()[0]),
                 (0, "knqp: project file %s: device" % path))
    r = run_in(w, below, "--no-config", "enable")
    expect_equal("--no-config", (r.status, r.err),
                 (2, "knqp: --device is required for enable (see 'knqp devices' for the known "
                     "devices)\n"))

    # Several ports make a gang; -q leaves each board's result line.
    second = w.sim()
    project(w, 'device = "KV176-32K"\nport = ["%s", "%s"]\nareas = "program,id,eeprom"\n'
            % (board.port, second.port))
    r = run_in(w, below, "-q", "program", w.sample)
    expect_equal("gang from the file", (r.status, sorted(r.out.splitlines()), r.err),
                 (0, sorted("%s: %s" % (p, PROGRAMMED) for p in (board.port, second.port)), ""))


@case
def project_file_errors_name_file_line_and_key(w):
    path, below = project(w, 'device = "KV176-32K"\n\nbuad = 57600\n')
    cases = [
        ("typo", "knqp: %s:3: buad: unknown key (knqp.toml knows device, port, baud, reset, "
                 "areas, range, verify_whole_range)\n" % path),
    ]
    r = run_in(w, below, "--sim", "enable")
    expect_equal(cases[0][0], (r.status, r.out, r.err), (2, "", cases[0][1]))
    project(w, 'areas = ["program", "flash"]\n')
    r = run_in(w, below, "-d", "KV176-32K", "--sim", "enable")
    expect_equal("area", (r.status, r.err),
                 (2, "knqp: %s:1: areas: unknown area 'flash' (use program, config, id, "
                     "eeprom)\n" % path))
    # Ignored altogether with --no-config, errors and all.
    r = run_in(w, below, "--no-config", "-d", "KV176-32K", "--sim", "enable")
    expect_equal("--no-config", r.status, 0)


COVERS = ("erase covers program memory from the range start to its end and the ID locations, "
          "whatever the areas")


@case
def areas_fit_what_each_command_does(w):
    firmware = w.write("firmware.hex", upper(0) + record(0x200, 0, [1, 2, 3, 4]) + END)
    below = w.path("below")
    os.makedirs(below)
    r = run_in(w, below, "-d", "KV176-32K", "--sim", "--sim-reset", "program", w.sample)
    expect_equal("programmed (%r)" % r, r.status, 0)
    # Erase clears what it clears, whatever -a says: any other choice is refused.
    for areas in ("id", "program", "program,id,eeprom"):
        r = run_in(w, below, "-d", "KV176-32K", "--sim", "-a", areas, "erase")
        expect_equal("-a %s erase" % areas, (r.status, r.out, r.err),
                     (2, "", "knqp: -a %s: %s; give erase without -a\n" % (areas, COVERS)))
    # ... and so is a project file's, which names the file and no option.
    path, below = project(w, 'device = "KV176-32K"\nareas = ["id"]\n')
    r = run_in(w, below, "--sim", "erase")
    expect_equal("erase with areas = id", (r.status, r.out, r.err.splitlines()[1:]), (2, "", [
        "knqp: %s gives areas id: %s; give -a program,id to erase, or --no-config"
        % (path, COVERS)]))
    r = run_in(w, below, "--sim", "verify", w.sample)
    expect_equal("the board is as programmed (%r)" % r, r.status, 0)
    # A project's areas are those a file may fill: an ordinary firmware file is programmed.
    project(w, 'device = "KV176-32K"\nareas = ["program", "eeprom"]\n')
    r = run_in(w, below, "--sim", "program", firmware)
    expect_equal("program with areas = program, eeprom (%r)" % r, r.status, 0)
    if ("Verify OK: 128 bytes of program memory in the blocks written read back as written"
            not in r.out):
        raise AssertionError(r)
    project(w, 'device = "KV176-32K"\nareas = ["eeprom"]\n')
    r = run_in(w, below, "--sim", "program", firmware)
    expect_equal("program with areas = eeprom", (r.status, r.out, r.err.splitlines()[1:]), (2, "", [
        "knqp: %s gives areas eeprom, and %s holds no data for EEPROM" % (path, firmware)]))
    r = run_in(w, below, "--sim", "-a", "program,id", "erase")
    expect_equal("-a program,id erase (%r)" % r, r.status, 0)


@case
def a_project_file_is_taken_only_when_it_is_the_users(w):
    path, below = project(w, 'device = "KV176-32K"\n')
    r = run_in(w, below, "--sim", "enable")
    expect_equal("said without -v", (r.status, r.err.splitlines()[0]),
                 (0, "knqp: project file %s: device" % path))
    r = run_in(w, below, "-q", "--sim", "enable")
    expect_equal("not with -q", (r.status, "project file" in r.err), (0, False))
    refused = "--device is required for enable (see 'knqp devices' for the known devices)"
    ignored = [("others can write it", lambda: os.chmod(path, 0o666),
                lambda: os.chmod(path, 0o644)),
               ("others can replace it in its folder", lambda: os.chmod(w.root, 0o777),
                lambda: os.chmod(w.root, 0o700))]
    if os.geteuid() == 0:
        ignored.append(("it belongs to another user", lambda: os.chown(path, 65534, 65534),
                        lambda: os.chown(path, 0, 0)))
    for why, spoil, mend in ignored:
        spoil()
        try:
            r = run_in(w, below, "--sim", "enable")
        finally:
            mend()
        expect_equal(why, (r.status, r.err),
                     (2, "knqp: %s is left out: %s\nknqp: %s\n" % (path, why, refused)))
    # The search ends at the user's home: a file above it belongs to no project of theirs.
    work = os.path.join(w.env["HOME"], "work")
    os.makedirs(work)
    r = run_in(w, work, "--sim", "enable")
    expect_equal("above home", (r.status, r.err), (2, "knqp: %s\n" % refused))


@case
def a_broken_project_file_leaves_the_listings_and_help_working(w):
    path, below = project(w, 'device = "KV176-32K"\nbuad = 57600\n')
    broken = ("%s:2: buad: unknown key (knqp.toml knows device, port, baud, reset, areas, range, "
              "verify_whole_range)" % path)
    for args in (["devices"], ["devices", "KV176-32K"], ["ports"]):
        r = run_in(w, below, *args)
        expect_equal(" ".join(args), (r.status, r.err.splitlines()[:1], bool(r.out)),
                     (0, ["knqp: %s; left out for %s" % (broken, args[0])], True))
    for args in (["--help"], ["program", "--help"]):
        r = run_in(w, below, *args)
        expect_equal(" ".join(args), (r.status, r.err, "Usage:" in r.out), (0, "", True))
    r = run_in(w, below, "--sim", "enable")
    expect_equal("a board's command", (r.status, r.err), (2, "knqp: %s\n" % broken))


@case
def quiet_prints_errors_and_the_result_line(w):
    cases = [
        # What a run prints with -q, whole: (arguments, status, stdout, stderr).
        (["--sim-reset", "verify", w.sample], 1,
         "Verify failed: 148 of 152 bytes differ; first differing addresses: program 0x000200: "
         "file holds 0x0E, read 0xFF\n", ""),
        (["program", w.sample], 0, PROGRAMMED + "\n", ""),
        (["--no-verify", "program", w.sample], 0, "Programming Succeeded\n", ""),
        (["verify", w.sample], 0, VERIFY_OK + "\n", ""),
        (["enable"], 0, VERSION + "\n", ""),
        (["erase"], 0, "Erasing complete.\n", ""),
        (["verify", w.path("missing.hex")], 2, "",
         "knqp: %s: no such file\n" % w.path("missing.hex")),
    ]
    for args, status, out, err in cases:
        r = w.run("-q", "-d", "KV176-32K", "--sim", *args)
        expect_equal(" ".join(args), (r.status, r.out, r.err), (status, out, err))
    silent = SilentLine()
    r = w.run("-q", "-d", "KV176-32K", "-p", silent.port, "enable", timeout=90)
    expect_equal("no answer", (r.status, r.out, r.err.splitlines()[0]),
                 (1, "No Firmware is available.\n",
                  "knqp: no answer from the board on %s at 9600 baud. Check the wiring, that the "
                  "board is reset into its bootloader, and the baud rate (-b)." % silent.port))
    r = w.run("-q", "-v", "devices")
    expect_equal("-q -v", (r.status, r.out, r.err), (2, "", "knqp: -q and -v: give one of them\n"))


@case
def verbose_stamps_the_texts_and_counts_the_line(w):
    trace = w.path("line.log")
    r = w.run("-v", "-d", "KV176-32K", "--sim", "--trace", trace, "enable")
    expect_equal("enable", (r.status, STAMP.sub("hh:mm:ss.mmm ", r.out)),
                 (0, "\n\nhh:mm:ss.mmm " + VERSION + "\n"
                     "Line: 1 packet and 6 bytes sent, 9 bytes received, 0 reads timed out\n"))
    # Over a whole program run the counts are the trace's.
    os.remove(trace)
    r = w.run("-v", "-d", "KV176-32K", "--sim", "--trace", trace, "program", w.sample)
    expect_equal("program", r.status, 0)
    expect_equal("program counts", line_counts(r.out), trace_counts(trace))
    # knqp's own lines carry no stamp, the plug-in's every one.
    plain = [line for line in r.out.splitlines() if line.strip() and not STAMP.match(line)]
    expect_equal("unstamped lines", [plain[0], plain[1][:6], plain[2][:6]],
                 [w.sample + " holds 16 of the 256 bytes of EEPROM; the other 240 keep the "
                  "board's values, read first", PROGRAMMED[:6], "Line: "])
    # A silent line: every read times out.
    silent = SilentLine()
    os.remove(trace)
    r = w.run("-v", "-d", "KV176-32K", "-p", silent.port, "--trace", trace, "enable", timeout=90)
    counts = line_counts(r.out)
    expect_equal("silent line", (r.status, counts), (1, trace_counts(trace)))
    if counts[0] < 1 or counts[2] != 0 or counts[3] < 1:
        raise AssertionError("silent line counts %r" % (counts,))


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
