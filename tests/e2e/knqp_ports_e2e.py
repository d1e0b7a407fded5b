#!/usr/bin/env python3
"""End-to-end tests of what knqp does around the board: which port it uses, what it leaves of the
plug-in's port choice, why a port did not open, how a signal stops it, and how it writes files.

  knqp_ports_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import fcntl
import json
import os
import resource
import select
import shutil
import signal
import stat
import sys
import termios
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_e2e import Run, SilentLine, World, expect_in  # noqa: E402
from knqp_harness import (case_parser, case_table, expect_equal, run_cases,  # noqa: E402
                          start_sim, stop_sim, wait_for)

import subprocess  # noqa: E402

CASES, case = case_table()


def run_with(w, env, *args, timeout=60):
    p = subprocess.run([w.knqp, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       env=dict(w.env, **env), cwd=w.root, timeout=timeout)
    return Run(p.returncode, p.stdout.decode(), p.stderr.decode())


@case
def without_port_the_kept_port_serves_and_never_a_simulation(w):
    missing = w.path("no-such-port")
    state = w.path("state/knqp/KV176-32K.state")
    r = run_with(w, {"KNBOOT_COM1": missing}, "-d", "KV176-32K", "enable")
    expect_equal("exit status on a missing COM1 (%r)" % r, r.status, 1)
    expect_in("stderr", "knqp: no --port given: using COM1 (%s), the port the plug-in keeps"
              % missing, r.err)
    expect_equal("the embedded board was never started", os.path.exists(state), False)
    board = w.sim()
    r = run_with(w, {"KNBOOT_COM1": board.port}, "-d", "KV176-32K", "enable")
    expect_equal("exit status on a board behind COM1 (%r)" % r, r.status, 0)
    expect_equal("stdout", r.out, "\n\nVantrel Quick Programmer Version 1.0.A\n")
    r = w.run("-d", "KV176-32K", "--sim", "enable")
    expect_equal("exit status with --sim (%r)" % r, r.status, 0)
    expect_equal("the embedded board kept its state", os.path.exists(state), True)
    for args, err in [
            (["--sim", "-p", board.port, "enable"], "knqp: --sim serves the embedded simulated "
                                                    "board; give it without --port"),
            (["--sim-reset", "enable"], "knqp: --sim-reset resets the embedded simulated "
                                        "board; give it with --sim")]:
        r = w.run("-d", "KV176-32K", *args)
        expect_equal("exit status of %s" % args, (r.status, r.out), (2, ""))
        expect_in("stderr of %s" % args, err, r.err)


@case
def a_run_with_a_port_keeps_the_plugins_port_choice(w):
    board = w.sim()
    settings = os.path.join(w.bin, "KNBootLdrport.txt")
    for kept in ("4", "2", "0"):
        with open(settings, "w") as f:
            f.write(kept)
        r = w.run("-d", "KV176-32K", "-p", board.port, "enable")
        expect_equal("exit status with %s kept (%r)" % (kept, r), r.status, 0)
        with open(settings) as f:
            expect_equal("the port file after a run with -p", f.read(), kept)


def held_line():
    """A pseudo-terminal that another program holds locked, as a terminal program does."""
    master, slave = os.openpty()
    fcntl.flock(slave, fcntl.LOCK_EX)
    return (master, slave), os.ttyname(slave)


def as_nobody(w, *args):
    """knqp as an unprivileged user (root passes every permission check); None when this user
    cannot switch."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    for d in (w.root, w.bin):
        os.chmod(d, 0o755)
    p = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        w.knqp, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       env=w.env, cwd="/", timeout=60)
    return Run(p.returncode, p.stdout.decode(), p.stderr.decode())


@case
def a_board_that_fails_half_way_says_how(w):
    """A board that stops answering, a line that hangs up, and a board of another device each
    get their own reason, with the good answers before it."""
    table = [
        # board, command, what knqp says on standard error
        (w.sim(faults=["silent-after:3"]), ["erase"],
         "knqp: the board on %s stopped answering after 3 good answers: it was reset"),
        (w.sim(faults=["hangup-after:5"]), ["erase"],
         "knqp: the line to the board on %s hung up after 5 good answers"),
        (w.sim(faults=["wrong-address:2"]), ["-a", "program", "read", w.path("r.hex")],
         "knqp: the board on %s answered, but not as a KV176-32K does"),
        # A smaller device's board: its memory ends where the chosen device's goes on.
        (w.sim(device="KV128-16K"), ["-r", "3F00:4FFF", "-a", "program", "read",
                                     w.path("r.hex")],
         "knqp: the board on %s stopped answering after 2 good answers"),
    ]
    for board, command, err in table:
        r = w.run("-d", "KV176-32K", "-p", board.port, *command)
        if r.status != 1 or err % board.port not in r.err:
            raise AssertionError("%s: expected exit 1 and %r, got %r" % (command, err, r))


@case
def a_port_that_does_not_open_says_why(w):
    regular = w.write("plain.txt", "not a port\n")
    held, held_port = held_line()
    silent = SilentLine()
    damaged = w.sim(faults=["bad-checksum:1"])
    missing = w.path("no-such-port")
    table = [
        # port, what knqp says on standard error
        (missing, "knqp: cannot open %s: no such device\n" % missing),
        (w.root, "knqp: cannot open %s: not a serial port\n" % w.root),
        (regular, "knqp: cannot open %s: not a serial port\n" % regular),
        ("/dev/null", "knqp: cannot open /dev/null: not a serial port\n"),
        (held_port, "knqp: cannot open %s: in use by another program\n" % held_port),
        (damaged.port, "knqp: the board on %s answered, but its answers were damaged (wrong "
                       "checksum)." % damaged.port),
        (silent.port, "knqp: no answer from the board on %s at 9600 baud. Check the wiring"
                      % silent.port),
    ]
    for port, err in table:
        r = w.run("-d", "KV176-32K", "-p", port, "enable")
        if r.status != 1 or err not in r.err:
            raise AssertionError("-p %s: expected exit 1 and %r, got %r" % (port, err, r))
    locked = SilentLine()
    os.chmod(locked.port, 0o600)
    r = as_nobody(w, "-d", "KV176-32K", "-p", locked.port, "enable")
    if r is not None:
        expect_equal("exit status without permission (%r)" % r, r.status, 1)
        expect_in("without permission", "knqp: cannot open %s: permission denied (on Debian, "
                  "serial ports belong to the group dialout; join it with 'sudo usermod -aG "
                  "dialout $USER' and log in again)\n" % locked.port, r.err)
    os.close(held[0])
    os.close(held[1])


class CookedLine:
    """A pseudo-terminal left in the settings a new terminal has, nothing at its far end, open to
    every user; knqp must give these settings back whatever way it ends."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.port = os.ttyname(self.slave)
        os.chmod(self.port, 0o666)
        self.settings = termios.tcgetattr(self.slave)
        threading.Thread(target=self.drain, daemon=True).start()

    def drain(self):
        while True:
            try:
                if select.select([self.master], [], [], 0.2)[0]:
                    os.read(self.master, 4096)
            except OSError:
                return

    def close(self):
        os.close(self.slave)
        os.close(self.master)


def reopen_as_nobody(port):
    """Whether an unprivileged user can open the port (root passes TIOCEXCL): '' or the error."""
    probe = ("import os, sys\ntry:\n    os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY))\n"
             "except OSError as e:\n    print(e.strerror)\n")
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] \
        if os.geteuid() == 0 else []
    p = subprocess.run(prefix + [sys.executable, "-c", probe, port], capture_output=True,
                       timeout=30)
    return (p.stdout + p.stderr).decode().strip()


@case
def a_signal_stops_in_order_and_frees_the_port(w):
    for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        line = CookedLine()
        trace = w.path("line-%d.log" % number)
        p = subprocess.Popen([w.knqp, "-d", "KV176-32K", "-p", line.port, "--trace", trace,
                              "read", w.path("never.hex")], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=w.env,
                             cwd=w.root)
        wait_for(trace, " TX ")
        p.send_signal(number)
        out, err = p.communicate(timeout=30)
        what = "after %s" % signal.Signals(number).name
        expect_equal("%s: exit status (%r)" % (what, err), p.returncode, status)
        expect_equal("%s: knqp's last line" % what, err.decode().splitlines()[-1:],
                     ["knqp: stopped"])
        expect_equal("%s: the port's settings" % what, termios.tcgetattr(line.slave),
                     line.settings)
        expect_equal("%s: another user opens the port" % what, reopen_as_nobody(line.port), "")
        expect_equal("%s: no file written" % what, os.path.exists(w.path("never.hex")), False)
        line.close()


@case
def a_stop_while_writing_says_what_the_board_is_left_with(w):
    # Stopped once the erase has begun: 20 erase packets of the hundreds a 9600 baud line takes.
    for args, words in (
            (["program", w.sample], "knqp: stopped: the board is left partly written; program it "
                                    "again before it is used"),
            (["erase"], "knqp: stopped: the board is left partly erased; erase it again, or "
                        "program it")):
        process, port = start_sim(w.sim_path, "KV176-32K", os.path.join(w.bin, "devices.toml"),
                                  w.path("dump.hex"), ["--baud", "9600"])
        trace = w.path("stop-%s.log" % args[0])
        try:
            p = subprocess.Popen([w.knqp, "-d", "KV176-32K", "-p", port, "--trace", trace, *args],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=w.env, cwd=w.root)
            wait_for(trace, "TX 0F 0F 03", count=20)
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=30)
            expect_equal("%s stopped: exit status and last line" % args[0],
                         (p.returncode, err.decode().splitlines()[-1:]), (130, [words]))
        finally:
            stop_sim(process, timeout=10)


@case
def the_embedded_board_serves_one_knqp_at_a_time_and_leaves_no_lock(w):
    state = w.path("state/knqp")
    # A question on a terminal keeps the first knqp on its board while the second tries.
    master, slave = os.openpty()
    first = subprocess.Popen([w.knqp, "-d", "KV176-32K", "--sim", "-r", "0:7fff", "erase"],
                             stdin=slave, stdout=slave, stderr=slave, env=w.env, cwd=w.root)
    os.close(slave)
    seen = b""
    while b"[y/N]: " not in seen:
        seen += os.read(master, 4096)
    r = w.run("-d", "KV176-32K", "--sim", "enable")
    expect_equal("a second knqp meanwhile", (r.status, r.err.splitlines()[-1:]),
                 (1, ["knqp: the embedded KV176-32K board is in use by another knqp; try again "
                      "when it is done"]))
    os.write(master, b"n\r")
    try:
        while os.read(master, 4096):
            pass
    except OSError:
        pass
    os.close(master)
    expect_equal("the first, answered No", first.wait(timeout=30), 1)
    for args in (["--sim", "enable"], ["--sim-boards", "3", "enable"], ["--sim", "enable"]):
        r = w.run("-d", "KV176-32K", *args)
        expect_equal("%s (%r)" % (args, r), r.status, 0)
    expect_equal("what the state folder keeps", sorted(os.listdir(state)),
                 ["KV176-32K-2.state", "KV176-32K-3.state", "KV176-32K.state"])


# A session leader that owns the terminal and reports its settings after knqp: once the leader
# has ended, the hung-up terminal says nothing any more of what knqp left.
SESSION = """import fcntl, os, subprocess, sys, termios
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
status = subprocess.call(sys.argv[1:], stderr=subprocess.DEVNULL)
print(status, termios.tcgetattr(0), file=sys.stderr)
"""


@case
def a_terminal_given_as_the_port_is_left_as_it_was(w):
    line = CookedLine()
    p = subprocess.run([sys.executable, "-c", SESSION, w.knqp, "-d", "KV176-32K", "-p",
                        "/dev/tty", "enable"], stdin=line.slave, stdout=line.slave,
                       stderr=subprocess.PIPE, env=w.env, cwd=w.root, start_new_session=True,
                       timeout=60)
    expect_equal("knqp's exit status and the terminal's settings after it",
                 p.stderr.decode().strip(), "1 %r" % (line.settings,))
    expect_equal("another user opens the terminal", reopen_as_nobody(line.port), "")
    line.close()


def read_into(w, path, *extra, **run):
    return w.run("-d", "KV176-32K", "--sim", "-a", "id", *extra, "read", path, **run)


ID_HEX = ":020000040020DA\n:08000000FFFFFFFFFFFFFFFF00\n:00000001FF\n"


@case
def a_reader_that_goes_away_does_not_stop_the_board(w):
    # knqp program ... | head -1: the pipe closes after the first line, long before the end.
    process, port = start_sim(w.sim_path, "KV176-32K", os.path.join(w.bin, "devices.toml"),
                              w.path("dump.hex"), ["--baud", "57600"])
    try:
        args = ["-d", "KV176-32K", "-p", port, "-b", "57600", "-r", "200:fff"]
        p = subprocess.Popen([w.knqp, *args, "--json", w.path("p.json"), "program", w.sample],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=w.env, cwd=w.root)
        p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read().decode()
        p.wait(timeout=60)
        expect_equal("exit status (%s)" % err, p.returncode, 141)
        expect_equal("what knqp said", err.splitlines(),
                     ["knqp: standard output closed; the operation goes on to its end without it"])
        with open(w.path("p.json")) as f:
            rec = json.loads(f.read())
        # A success whose texts were lost has no reason to fail.
        expect_equal("its record", (rec["result"], rec["exit_status"], rec["output_closed"],
                                    rec["error"]), ("ok", 141, True, None))
        r = w.run(*args, "verify", w.sample)
        expect_equal("the board holds the whole image (%r)" % r, r.status, 0)
    finally:
        stop_sim(process, timeout=10)
    # Several boards: each is programmed to its end, and the gang says it once.
    sims = [start_sim(w.sim_path, "KV176-32K", os.path.join(w.bin, "devices.toml"),
                      w.path("dump%d.hex" % k), ["--baud", "57600"]) for k in (1, 2)]
    try:
        args = ["-d", "KV176-32K", "-p", sims[0][1], "-p", sims[1][1], "-b", "57600", "-r",
                "200:fff"]
        p = subprocess.Popen([w.knqp, *args, "program", w.sample], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=w.env,
                             cwd=w.root)
        p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read().decode()
        p.wait(timeout=60)
        expect_equal("the gang's exit status (%s)" % err, p.returncode, 141)
        expect_equal("what the gang said", err.splitlines(),
                     ["knqp: standard output closed; the boards go on to their end without it"])
        for _, port in sims:
            r = w.run("-d", "KV176-32K", "-p", port, "-b", "57600", "-r", "200:fff", "verify",
                      w.sample)
            expect_equal("%s holds the whole image (%r)" % (port, r), r.status, 0)
    finally:
        for process, _ in sims:
            stop_sim(process, timeout=10)


@case
def outputs_never_write_over_inputs(w):
    fw = w.write("fw.hex", open(w.sample).read())
    os.symlink("fw.hex", w.path("link.json"))
    os.link(fw, w.path("hard.hex"))
    database = w.path("devices.toml")
    shutil.copy(os.path.join(w.bin, "devices.toml"), database)
    kept = {path: open(path, "rb").read() for path in (fw, database)}
    table = [
        (["--json", fw, "program", fw], "--json %s: the same file as program's FILE %s" % (fw, fw)),
        (["--trace", "fw.hex", "verify", fw],
         "--trace fw.hex: the same file as verify's FILE %s" % fw),
        (["--json", w.path("link.json"), "program", fw],
         "--json %s: the same file as program's FILE %s" % (w.path("link.json"), fw)),
        (["--json-append", w.path("hard.hex"), "verify", w.sample, fw],
         "--json-append %s: the same file as verify's FILE %s" % (w.path("hard.hex"), fw)),
        (["--json", "out.hex", "read", w.path("out.hex")],
         "--json out.hex: the same file as read's FILE %s" % w.path("out.hex")),
        (["--trace", w.path("t.log"), "--json", "t.log", "enable"],
         "--json t.log: the same file as --trace %s" % w.path("t.log")),
        (["--database", database, "--json", database, "enable"],
         "--json %s: the same file as --database %s" % (database, database)),
        (["--sim-boards", "2", "--trace", "t", "program", w.path("t.2")],
         "--trace t (t.2 for board 2): the same file as program's FILE %s" % w.path("t.2")),
    ]
    open(w.path("t.2"), "w").write(open(w.sample).read())
    kept[w.path("t.2")] = open(w.path("t.2"), "rb").read()
    for args, words in table:
        r = w.run("-d", "KV176-32K", "--sim", *args) if "--sim-boards" not in args else \
            w.run("-d", "KV176-32K", *args)
        expect_equal("knqp %s" % " ".join(args), (r.status, r.out, r.err),
                     (2, "", "knqp: %s; give another file\n" % words))
        for path, content in kept.items():
            expect_equal("%s after knqp %s" % (path, " ".join(args)), open(path, "rb").read(),
                         content)
        for made in ("out.hex", "t.log", "t.1"):
            expect_equal("%s after knqp %s" % (made, " ".join(args)),
                         os.path.exists(w.path(made)), False)
    # The embedded board was never touched: it is as blank as it began.
    r = w.run("-d", "KV176-32K", "--sim", "blank-check")
    expect_equal("the board (%r)" % r, r.status, 0)


@case
def output_files_are_written_safely(w):
    kept = w.write("kept.hex", "old\n")
    os.chmod(kept, 0o600)
    r = read_into(w, kept)
    expect_equal("read into a 0600 file (%r)" % r, r.status, 0)
    expect_equal("its mode", oct(os.stat(kept).st_mode & 0o777), oct(0o600))
    expect_equal("its contents", open(kept).read(), ID_HEX)
    target = w.write("target.hex", "old\n")
    link = w.path("link.hex")
    os.symlink("target.hex", link)
    r = read_into(w, link)
    expect_equal("read into a symbolic link (%r)" % r, r.status, 0)
    expect_equal("the link stays a link", os.readlink(link), "target.hex")
    expect_equal("its target", open(target).read(), ID_HEX)
    fifo = w.path("fifo")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo).read()), daemon=True)
    reader.start()
    r = read_into(w, fifo)
    reader.join(10)
    expect_equal("read into a FIFO (%r)" % r, r.status, 0)
    expect_equal("what came through it", got, [ID_HEX])
    expect_equal("the FIFO stays", stat.S_ISFIFO(os.lstat(fifo).st_mode), True)
    r = read_into(w, "/dev/full")
    expect_equal("read into /dev/full", (r.status, "Wrote" in r.out), (1, False))
    expect_in("read into /dev/full", "knqp: cannot write /dev/full: No space left on device\n",
              r.err)
    expect_equal("/dev/full stays a device", stat.S_ISCHR(os.lstat("/dev/full").st_mode), True)
    p = subprocess.run([w.knqp, "-d", "KV176-32K", "--sim", "-a", "id", "read", "-"],
                       stdin=subprocess.DEVNULL, stdout=None, stderr=subprocess.PIPE,
                       env=w.env, cwd=w.root, timeout=60, preexec_fn=lambda: os.close(1))
    expect_equal("read - into a closed standard output (%r)" % p.stderr, p.returncode, 1)
    expect_in("read - into a closed standard output",
              "knqp: cannot write standard output: Bad file descriptor\n", p.stderr.decode())
    expect_equal("no temporary file left", sorted(f for f in os.listdir(w.root)
                                                  if f.startswith(".")), [])
    # A write that fails half way (the file size limit) keeps the old file and leaves nothing.
    board = w.sim()

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40))

    p = subprocess.run([w.knqp, "-d", "KV176-32K", "-p", board.port, "-a", "id", "read", kept],
                       stdin=subprocess.DEVNULL, capture_output=True, env=w.env, cwd=w.root,
                       timeout=60, preexec_fn=small_files)
    expect_equal("a write cut short", (p.returncode, p.stderr.decode().splitlines()[-1:]),
                 (1, ["knqp: cannot write %s: File too large" % kept]))
    expect_equal("the old file kept", open(kept).read(), ID_HEX)
    expect_equal("and no temporary file left", sorted(f for f in os.listdir(w.root)
                                                      if f.startswith(".")), [])


@case
def an_output_that_cannot_be_written_touches_no_board(w):
    state = w.path("state/knqp/KV176-32K.state")
    missing = w.path("no-such-dir/board.hex")
    long_name = w.path("b" * 300 + ".hex")
    cases = [
        (["read", missing], "knqp: cannot write %s: no directory %s\n"
         % (missing, w.path("no-such-dir"))),
        (["read", w.root], "knqp: cannot write %s: it is a directory\n" % w.root),
        (["read", long_name], "knqp: cannot write %s: File name too long\n" % long_name),
        (["--trace", missing, "enable"], "knqp: --trace %s: No such file or directory\n"
         % missing)]
    closed = w.path("closed")
    os.mkdir(closed)
    if read_only(closed):
        inside = os.path.join(closed, "board.hex")
        cases.append((["read", inside], "knqp: cannot write %s: %s: %s\n"
                      % (inside, closed, os.strerror(closed_errno(closed)))))
    else:
        print("note: no read-only folder can be made here; that case is left out")
    try:
        for args, err in cases:
            r = w.run("-d", "KV176-32K", "--sim", *args)
            expect_equal("%s: exit status and output" % args, (r.status, r.out, r.err),
                         (2, "", err))
            expect_equal("%s: the embedded board was never started" % args,
                         os.path.exists(state), False)
        expect_equal("nothing left in the read-only folder", os.listdir(closed), [])
    finally:
        subprocess.run(["chattr", "-i", closed], stderr=subprocess.DEVNULL)
        os.chmod(closed, 0o755)


def closed_errno(folder):
    try:
        os.close(os.open(os.path.join(folder, "probe"), os.O_CREAT | os.O_WRONLY, 0o644))
    except OSError as e:
        return e.errno
    raise AssertionError("%s is writable" % folder)


def read_only(folder):
    """Makes the folder one nobody may write to, root included (chattr) where that can be had."""
    os.chmod(folder, 0o555)
    if not os.access(folder, os.W_OK):
        return True
    subprocess.run(["chattr", "+i", folder], stderr=subprocess.DEVNULL)
    try:
        closed_errno(folder)
        return True
    except AssertionError:
        return False


def serial_ports_of_this_machine():
    """The ports /sys lists, read here without knqp: ttys with a device, built-in ones only with a
    UART behind them."""
    ports = []
    # A chroot without /sys has no ports to tell of.
    names = os.listdir("/sys/class/tty") if os.path.isdir("/sys/class/tty") else []
    for name in sorted(names):
        tty = os.path.join("/sys/class/tty", name)
        if not os.path.exists(os.path.join(tty, "device")):
            continue
        if name.startswith("ttyS"):
            try:
                with open(os.path.join(tty, "type")) as f:
                    if f.read().strip() in ("", "0"):
                        continue
            except OSError:
                continue
        ports.append("/dev/" + name)
    return ports


@case
def the_ports_are_listed_and_named_where_a_port_fails(w):
    ports = serial_ports_of_this_machine()
    r = w.run("ports")
    expect_equal("knqp ports exit status", r.status, 0)
    listed = [line for line in r.out.splitlines() if line and not line.startswith(" ")]
    expect_equal("the ports listed", listed, ports or ["No serial ports found."])
    r = w.run("-d", "KV176-32K", "-p", w.path("no-such-port"), "enable")
    expect_equal("exit status", r.status, 1)
    expect_in("the hint", "knqp: serial ports of this machine: %s ('knqp ports' tells more)\n"
              % (", ".join(ports) or "none"), r.err)


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
