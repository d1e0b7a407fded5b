#!/usr/bin/env python3
"""End-to-end tests of gang runs: one knqp serving several boards at once, each a knqp-sim target
in a process of its own on a pseudo-terminal (or the gang's own simulated boards).

Each case runs with a private copy of knqp, its plug-in and the device database, its own state
directory, and no port map of the user's. Expected texts are written out by hand.

  gang_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data --e2e SOURCE/tests/e2e CASE
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_harness import (case_parser, case_table, expect_equal, hex_bytes, run_cases,  # noqa: E402
                          start_sim)

CASES, case = case_table()


# A gang's output is many lines: shown as text, not as one quoted string.
def expect_in(what, needle, haystack):
    if needle not in haystack:
        raise AssertionError("%s: %r not found in\n%s" % (what, needle, haystack))


# The texts of one board programmed with data/sample.hex and verified, line by line, as a gang
# shows them after the board's name (blank lines left out, the date masked).
VERIFY_OK = ("Verify OK: 128 bytes of program memory in the blocks written, 8 of ID memory, 256 "
             "of EEPROM read back as written")
PROGRAM_AND_VERIFY_LINES = [
    "SAMPLE holds 16 of the 256 bytes of EEPROM; the other 240 keep the board's values, read "
    "first",
    "Reading....",
    "EEPROM ",
    "Read Succeeded",
    "Programming...",
    "Erasing...",
    "Erasing complete.",
    "EEPROM ",
    "Program Memory (0x200 - 0x7FFF)",
    "User ID Memory ",
    "Programming Succeeded",
    "Vantrel QP Program Report",
    "DD-Mon-YYYY, hh:mm:ss",
    "Device Type: KV176-32K",
    "Reading....",
    "EEPROM ",
    "Program Memory (0x200 - 0x27F)",
    "User ID Memory ",
    "Read Succeeded",
    VERIFY_OK,
]
ROW = re.compile(r"^(\S+)\s+(ok|FAILED|stopped)\s+(\d+\.\d) s(?:  (.*))?$")


def summary(out):
    """The table at the end: {port: (result, detail)}, and its last line."""
    lines = out.rstrip("\n").split("\n")
    start = max(i for i, line in enumerate(lines) if line.startswith("PORT "))
    expect_equal("table header", re.sub(" +", " ", lines[start]), "PORT RESULT TIME DETAIL")
    rows, last = {}, None
    for line in lines[start + 1:-1]:
        m = ROW.match(line)
        if m:
            last = m.group(1)
            rows[last] = (m.group(2), m.group(4) or "")
        elif last and line.startswith(" "):
            # On a terminal a long detail goes on below its column.
            rows[last] = (rows[last][0], rows[last][1] + " " + line.strip())
        else:
            raise AssertionError("not a row of the table: %r in\n%s" % (line, out))
    return rows, lines[-1]


def holds(dump, image):
    """True when the dump holds every byte of the image and the rest of the program range
    0x200..0x7FFF (erased by programming) reads 0xFF."""
    have, want = hex_bytes(dump), hex_bytes(image)
    if any(have.get(a) != v for a, v in want.items()):
        return False
    return all(have.get(a) == 0xFF for a in range(0x200, 0x8000) if a not in want)


class Target:
    """knqp-sim serving one board; its memories are dumped when it stops."""

    def __init__(self, world, *extra):
        world.count += 1
        self.dump = world.path("dump%d.hex" % world.count)
        self.log = world.path("traffic%d.log" % world.count)
        self.baud = int(extra[extra.index("--baud") + 1]) if "--baud" in extra else None
        self.process, self.port = start_sim(world.sim_path, "KV176-32K",
                                            os.path.join(world.bin, "devices.toml"), self.dump,
                                            ("--log", self.log) + extra)
        # The log's clock starts a moment before this one: a time of the board's taken from
        # here is late, never early.
        self.started = time.monotonic()
        self.counters = ""

    def wait_until_answered(self, quiet=1.0, limit=30.0):
        """Waits until the last byte of every answer the board has given has gone out: the log
        shows no answer still to leave and has not grown for `quiet` seconds, as a board still
        reading the last command would make it. Fails when that takes over `limit` seconds."""
        deadline = time.monotonic() + limit
        seen, still = None, time.monotonic()
        while True:
            with open(self.log) as f:
                text = f.read()
            now = time.monotonic()
            if text != seen:
                seen, still = text, now
            last = 0.0
            for line in text.splitlines():
                parts = line.split("#")[0].split()
                if len(parts) > 2 and parts[1] == "<":
                    line_time = (len(parts) - 2) * 10.0 / self.baud if self.baud else 0.0
                    last = max(last, float(parts[0]) + line_time)
            if now >= self.started + last and now - still >= quiet:
                return
            if now >= deadline:
                raise AssertionError("%s still answering %.0f s after the gang" % (self.port, limit))
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.counters = self.process.communicate(timeout=10)[1].decode()
        return self.dump


class World:
    def __init__(self, args, e2e):
        self.inner = e2e.World(args)
        self.e2e = e2e
        self.bin, self.sim_path, self.sample = self.inner.bin, args.sim, self.inner.sample
        self.path, self.run = self.inner.path, self.inner.run
        self.run_on_terminal = self.inner.run_on_terminal
        self.targets, self.count = [], 0

    def target(self, *extra):
        t = Target(self, *extra)
        self.targets.append(t)
        return t

    def close(self):
        for t in self.targets:
            t.stop()
        self.inner.close()


def ports_of(*targets):
    args = []
    for t in targets:
        args += ["-p", t if isinstance(t, str) else t.port]
    return args


@case
def four_boards_hold_the_image(w):
    boards = [w.target() for _ in range(4)]
    r = w.run("-d", "KV176-32K", "-p", boards[0].port, "-p", boards[1].port,
              "--ports", boards[2].port + "," + boards[3].port, "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    rows, total = summary(r.out)
    expect_equal("table", rows, {b.port: ("ok", VERIFY_OK) for b in boards})
    expect_equal("last line", total, "4 boards: 4 ok, 0 failed")
    for b in boards:
        if not holds(b.stop(), w.sample):
            raise AssertionError("%s does not hold the image" % b.port)


@case
def a_faulty_board_fails_alone(w):
    boards = [w.target(), w.target(), w.target("--fault", "silent-after:5"), w.target()]
    faulty = boards[2]
    r = w.run("-d", "KV176-32K", *ports_of(*boards), "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 1)
    rows, total = summary(r.out)
    expect_equal("the faulty board's row", rows[faulty.port][0], "FAILED")
    expect_equal("the others' rows", {p: v for p, v in rows.items() if p != faulty.port},
                 {b.port: ("ok", VERIFY_OK) for b in boards if b is not faulty})
    expect_equal("last line", total, "4 boards: 3 ok, 1 failed")
    for b in boards:
        if b is not faulty:
            expect_in("the texts of %s" % b.port, "%s: %s\n" % (b.port, VERIFY_OK), r.out)
            if not holds(b.stop(), w.sample):
                raise AssertionError("%s does not hold the image" % b.port)


@case
def a_missing_port_and_a_differing_board_among_good_ones(w):
    first, second, behind = w.target(), w.target(), w.target()
    clobbering = w.e2e.ClobberingLine(behind.port)
    missing = "/dev/no-such-port"
    r = w.run("-d", "KV176-32K", *ports_of(first, missing, clobbering.port, second),
              "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 1)
    rows, total = summary(r.out)
    # The clobbered write held 0E F0 6E 93 0E 00 6E 8A at 0x200: 7 bytes read 00 instead.
    expect_equal("table", rows, {
        first.port: ("ok", VERIFY_OK),
        missing: ("FAILED", "cannot open %s: no such device" % missing),
        clobbering.port: ("FAILED", "7 of 392 bytes differ, the first at program 0x000200"),
        second.port: ("ok", VERIFY_OK),
    })
    expect_equal("last line", total, "4 boards: 2 ok, 2 failed")
    expect_in("the missing port's message", "%s: knqp: cannot open %s: no such device\n"
              % (missing, missing), r.err)
    expect_in("the differing board's texts", "%s:   program 0x000200: wrote 0x0E, read 0x00\n"
              % clobbering.port, r.out)
    for b in (first, second):
        if not holds(b.stop(), w.sample):
            raise AssertionError("%s does not hold the image" % b.port)


@case
def the_exit_status_says_failed_or_refused_for_the_whole_gang(w):
    # Every board failed (status 1 each): the gang failed, it was not refused.
    r = w.run("-d", "KV176-32K", "--ports", "/dev/no-such-a,/dev/no-such-b", "enable")
    expect_equal("every board failed (%r)" % r, (r.status, summary(r.out)[1]),
                 (1, "2 boards: 0 ok, 2 failed"))
    # A file that every board refuses is a usage error, as for one board.
    broken = w.path("broken.hex")
    with open(broken, "w") as f:
        f.write(":0200000011\n")
    boards = [w.target() for _ in range(2)]
    r = w.run("-d", "KV176-32K", *ports_of(*boards), "program", broken)
    expect_equal("every board refused the file (%r)" % r, r.status, 2)


@case
def the_same_port_twice(w):
    board, other = w.target(), w.target()
    link = w.path("board-link")
    os.symlink(board.port, link)
    table = [
        (["-p", board.port, "-p", board.port, "program", w.sample],
         "knqp: %s is given twice; each board needs a port of its own\n" % board.port),
        (["-p", board.port, "--ports", other.port + "," + link, "program", w.sample],
         "knqp: %s and %s are the same port; each board needs a port of its own\n"
         % (link, board.port)),
        (["-p", board.port, "--sim-boards", "2", "enable"],
         "knqp: --sim-boards serves simulated boards instead of ports; give it without --port "
         "and --ports\n"),
        (["--ports", board.port + ",", "enable"],
         "knqp: --ports '%s,': an empty item; give ports separated by commas\n" % board.port),
        (["-p", board.port, "-p", other.port, "read", w.path("both.hex")],
         "knqp: read takes one board at a time, since every board would write %s; give one "
         "--port\n" % w.path("both.hex")),
    ]
    for args, err in table:
        r = w.run("-d", "KV176-32K", *args)
        if (r.status, r.out, r.err) != (2, "", err):
            raise AssertionError("knqp %s: expected exit 2 and %r, got %r" % (args, err, r))
    for b in (board, other):
        b.stop()
        expect_in("%s was never spoken to" % b.port, ": 0 bytes received,", b.counters)


@case
def lines_never_interleave_without_a_terminal(w):
    boards = [w.target() for _ in range(4)]
    r = w.run("-d", "KV176-32K", *ports_of(*boards), "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    expect_equal("stderr", r.err, "")
    texts, _, table = r.out.partition("\n\nPORT ")
    expect_in("the table after the texts", "4 boards: 4 ok, 0 failed", table)
    seen = {b.port: [] for b in boards}
    for line in texts.split("\n"):
        port, colon, text = line.partition(": ")
        if port not in seen or not colon:
            raise AssertionError("a line that is not one board's: %r" % line)
        seen[port].append(w.e2e.masked(text))
    for port, lines in seen.items():
        expect_equal("the lines of %s" % port, lines, PROGRAM_AND_VERIFY_LINES)


@case
def fail_fast_stops_the_others_and_releases_their_ports(w):
    # At 9600 baud a board takes far longer than the run below may.
    slow = [w.target("--baud", "9600") for _ in range(3)]
    missing = "/dev/no-such-port"
    r = w.run("-d", "KV176-32K", "--fail-fast", *ports_of(slow[0], missing, slow[1], slow[2]),
              "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 1)
    rows, total = summary(r.out)
    expected = {b.port: ("stopped", "another board failed (--fail-fast)") for b in slow}
    expected[missing] = ("FAILED", "cannot open %s: no such device" % missing)
    expect_equal("table", rows, expected)
    expect_equal("last line", total, "4 boards: 0 ok, 1 failed, 3 stopped")
    # A board still sends the answer it owes a stopped programmer; an enable before it has gone
    # out would take it for its own answer (and refuse it). The gang has waited for the board to
    # take in what its worker sent, so the answers are in the board's log by now.
    for b in slow:
        b.wait_until_answered()
        r = w.run("-d", "KV176-32K", "-p", b.port, "enable")
        expect_equal("%s after the gang (%r)" % (b.port, r), r.status, 0)
    # Stopped, not run to the end: none of them holds the whole image.
    for b in slow:
        if holds(b.stop(), w.sample):
            raise AssertionError("%s ran on to the end of the program" % b.port)


@case
def a_stopped_boards_last_answer_is_not_the_next_programs(w):
    # Each erase keeps this board busy for 2 s, within the programmer's 3.5 s time-out: the
    # stopped worker leaves an erase whose answer is still to come when the gang has ended.
    busy = w.target("--baud", "9600", "--erase-ms", "2000")
    r = w.run("-d", "KV176-32K", "--fail-fast", *ports_of(busy, "/dev/no-such-port"),
              "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 1)
    rows, _ = summary(r.out)
    expect_equal("the busy board", rows[busy.port],
                 ("stopped", "another board failed (--fail-fast)"))
    r = w.run("-d", "KV176-32K", "-p", busy.port, "enable")
    expect_equal("enable after the gang (%r)" % r, r.status, 0)
    expect_in("the version", "Vantrel Quick Programmer Version 1.0.A", r.out)


@case
def simulated_boards(w):
    r = w.run("-d", "KV176-32K", "--sim-boards", "3", "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    rows, total = summary(r.out)
    expect_equal("table", rows, {"sim-%d" % k: ("ok", VERIFY_OK) for k in (1, 2, 3)})
    expect_equal("state files", sorted(f for f in os.listdir(w.path("state/knqp"))
                                       if f.endswith(".state")),
                 ["KV176-32K-2.state", "KV176-32K-3.state", "KV176-32K.state"])
    # Board 1 is the embedded board of a single knqp.
    r = w.run("-d", "KV176-32K", "--sim", "verify", w.sample)
    expect_equal("single verify of board 1 (%r)" % r, r.status, 0)
    r = w.run("-d", "KV176-32K", "--sim-boards", "3", "verify", w.sample)
    expect_equal("verify of the three (%r)" % r, r.status, 0)
    r = w.run("-d", "KV176-32K", "--sim-boards", "2", "--sim-reset", "blank-check")
    expect_equal("blank-check after a reset (%r)" % r, r.status, 0)
    r = w.run("-d", "KV176-32K", "--sim-boards", "3", "blank-check")
    expect_equal("board 3 kept its memories (%r)" % r, r.status, 1)
    rows, _ = summary(r.out)
    expect_equal("board 3", rows["sim-3"],
                 ("FAILED", "Not blank: program 0x000200 holds 0x0E (132 bytes are not erased)"))
    expect_equal("boards 1 and 2", (rows["sim-1"][0], rows["sim-2"][0]), ("ok", "ok"))


@case
def progress_lines_on_a_terminal(w):
    boards = [w.target("--baud", "57600") for _ in range(2)]
    r = w.run_on_terminal("-d", "KV176-32K", "-b", "57600", "-r", "200:fff",
                          *ports_of(*boards), "blank-check")
    expect_equal("exit status (%r)" % r.out, r.status, 0)
    first, second = boards[0].port, boards[1].port
    # One line per board, redrawn in place two rows up.
    expect_in("redrawing", "\x1b[2A\r", r.out)
    width = max(len(first), len(second))
    for port in (first, second):
        if not re.search(re.escape(port.ljust(width)) + r"  Reading        \[[#.]+\] +\d+%  ",
                         r.out):
            raise AssertionError("no progress line of %s in\n%r" % (port, r.out))
    rows, total = summary(r.out.replace("\r\n", "\n").split("\x1b[J")[-1])
    expect_equal("table", rows, {
        p: ("ok", "Blank: 3584 bytes of program memory, 8 of ID memory are erased")
        for p in (first, second)})
    expect_equal("last line", total, "2 boards: 2 ok, 0 failed")


def run_with_err_on_terminal(w, args, stdout):
    """knqp with standard error alone on a pseudo-terminal: (exit status, what the terminal got)."""
    master, slave = os.openpty()
    p = subprocess.Popen([w.inner.knqp, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                         stderr=slave, env=w.inner.env, cwd=w.inner.root)
    os.close(slave)
    seen = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        seen += data
    os.close(master)
    return p.wait(timeout=60), seen.decode(errors="replace")


@case
def a_piped_log_gets_no_progress_lines(w):
    boards = [w.target("--baud", "57600") for _ in range(2)]
    args = ["-d", "KV176-32K", "-b", "57600", "-r", "200:fff", *ports_of(*boards), "blank-check"]
    # Beside a pipe (| tee log, | less) the terminal gets nothing redrawn in place.
    p = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdout.write(sys.stdin.read())"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    status, terminal = run_with_err_on_terminal(w, args, p.stdin)
    p.stdin.close()
    log = p.stdout.read().decode()
    p.wait()
    expect_equal("exit status beside a pipe", status, 0)
    expect_equal("the terminal beside a pipe", terminal, "")
    expect_equal("escapes in the log", "\x1b" in log, False)
    expect_in("the log's table", "2 boards: 2 ok, 0 failed", log)
    # Beside a file the terminal shows the progress, and the file stays plain.
    with open(w.inner.path("gang.log"), "w") as f:
        status, terminal = run_with_err_on_terminal(w, args, f)
    expect_equal("exit status beside a file", status, 0)
    expect_in("progress beside a file", "\x1b[2A\r", terminal)
    log = open(w.inner.path("gang.log")).read()
    expect_equal("escapes in the file", "\x1b" in log, False)
    expect_in("the file's table", "2 boards: 2 ok, 0 failed", log)


def main():
    parser = case_parser()
    parser.add_argument("--e2e", required=True, help="the folder of knqp_e2e.py")
    args = parser.parse_args()
    sys.path.insert(0, args.e2e)
    import knqp_e2e  # the single-board tests' world, lines and masking of dates
    run_cases(CASES, args.case, lambda: World(args, knqp_e2e))


if __name__ == "__main__":
    main()
