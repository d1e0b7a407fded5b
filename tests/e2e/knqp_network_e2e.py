#!/usr/bin/env python3
"""End-to-end tests of serial ports reached over the network and of the DTR/RTS reset sequence:
knqp against knqp-sim bridged by the real ser2net (raw TCP and RFC 2217), and against knqp-sim's
own TCP server, all on 127.0.0.1.

  knqp_network_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_e2e import Run, World, expect_in  # noqa: E402
from knqp_harness import (case_parser, case_table, expect_equal, hex_bytes, hex_text,  # noqa: E402
                          free_port, run_cases, start_ser2net, start_sim, stop_sim,
                          wait_for)

CASES, case = case_table()
SUCCESS_WORDS = ("Programming Succeeded", "Verify OK", "Read Succeeded")


class Ser2net:
    """The real ser2net with a configuration of our own, bridging to device."""

    def __init__(self, world, device, mode):
        self.process, self.url = start_ser2net(world.root, device, mode)
        world.stops.append(self.stop)

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=10)


class NetSim:
    """knqp-sim serving its board over TCP itself (--tcp or --rfc2217)."""

    def __init__(self, world, mode, extra=()):
        self.dump = world.path("netsim-%d.hex" % len(world.stops))
        self.control = world.path("control-%d.log" % len(world.stops))
        self.process, _ = None, None
        cmd = [world.sim_path, "--device", "KV176-32K", "--database",
               os.path.join(world.bin, "devices.toml"), "--dump", self.dump, "--" + mode, "0",
               "--control-log", self.control, *extra]
        self.process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.url = self.process.stdout.readline().decode().strip()
        if "://127.0.0.1:" not in self.url:
            raise AssertionError("knqp-sim did not start: " + self.process.stderr.read().decode())
        world.stops.append(lambda: stop_sim(self.process, timeout=10))

    def control_log(self):
        with open(self.control) as f:
            return f.read()


def network_world(args):
    w = World(args)
    w.stops = []
    close = w.close

    def close_all():
        for stop in reversed(w.stops):
            stop()
        close()
    w.close = close_all
    return w


def erased_image(w):
    """Program memory 0x200..0xFFF almost all 0xFF, the other bytes among them: every 0xFF
    crosses Telnet doubled, both ways."""
    image = {a: 0xFF for a in range(0x200, 0x1000)}
    for a in range(0x200, 0x600, 3):
        image[a] = a & 0xFF
    return w.write("erased.hex", hex_text(image)), image


@case
def through_ser2net_both_modes_carry_every_byte_at_57600(w):
    path, image = erased_image(w)
    for mode in ("raw", "rfc2217"):
        # A board of its own per bridge: ser2net keeps a device for one of its ports at a time.
        board = w.sim(faults=())
        bridge = Ser2net(w, board.port, mode)
        common = ["-d", "KV176-32K", "-p", bridge.url, "-b", "57600", "-r", "200:FFF"]
        r = w.run(*common, "program", path)
        expect_equal("%s program (%r)" % (mode, r), r.status, 0)
        expect_in("%s program" % mode, "Verify OK: 3584 bytes of program memory", r.out)
        expect_in("%s program" % mode, "read back as written", r.out)
        r = w.run(*common, "verify", path)
        expect_equal("%s verify (%r)" % (mode, r), r.status, 0)
        # A raw port keeps what its server set, and knqp says so.
        if mode == "raw":
            expect_in("raw: -b", "knqp: warning: %s carries the bytes only: the far port keeps "
                                 "the baud rate its server set" % bridge.url, r.err)
        out = w.path("read-%s.hex" % mode)
        r = w.run(*common, "-a", "program", "read", out)
        expect_equal("%s read (%r)" % (mode, r), r.status, 0)
        read = hex_bytes(out)
        expect_equal("%s: the bytes read" % mode, {a: read[a] for a in image}, image)
        bridge.stop()
        dumped = hex_bytes(board.stop())
        expect_equal("%s: what the board holds" % mode, {a: dumped[a] for a in image}, image)


@case
def a_connection_dropped_midway_fails_and_never_succeeds(w):
    path = w.write("full.hex", hex_text({a: a & 0x7F for a in range(0x200, 0x8000)}))
    for mode in ("raw", "rfc2217"):
        log = w.path("board-%s.log" % mode)
        process, port = start_sim(w.sim_path, "KV176-32K", os.path.join(w.bin, "devices.toml"),
                                  w.path("dropped-%s.hex" % mode),
                                  ["--baud", "57600", "--log", log])
        w.stops.append(lambda p=process: stop_sim(p, timeout=10))
        bridge = Ser2net(w, port, mode)
        knqp = subprocess.Popen([w.knqp, "-d", "KV176-32K", "-p", bridge.url, "-b", "57600",
                                 "program", path], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=w.env,
                                cwd=w.root)
        # Once programming is well under way, the bridge goes away at once.
        wait_for(log, "\n", 30, count=1501)
        started = time.monotonic()
        bridge.stop(signal.SIGKILL)
        out, err = knqp.communicate(timeout=60)
        r = Run(knqp.returncode, out.decode(), err.decode())
        expect_equal("%s: exit status (%r)" % (mode, r), r.status, 1)
        for words in SUCCESS_WORDS:
            if words in r.out:
                raise AssertionError("%s: a dropped connection said %r: %r" % (mode, words, r))
        if "Programming failed" not in r.out and "Error occurred." not in r.out:
            raise AssertionError("%s: no failure text: %r" % (mode, r))
        expect_in("%s: why" % mode, "knqp: %s: connection lost" % bridge.url, r.err)
        if time.monotonic() - started > 5:
            raise AssertionError("%s: gave up %.1f s after the drop" % (mode, time.monotonic()
                                                                        - started))


@case
def network_port_errors_have_their_own_words(w):
    closed = free_port()
    raw_board = NetSim(w, "tcp")
    table = [
        ("socket://127.0.0.1:%d" % closed,
         "knqp: cannot open socket://127.0.0.1:%d: connection refused" % closed),
        ("rfc2217://127.0.0.1:%d" % closed,
         "knqp: cannot open rfc2217://127.0.0.1:%d: connection refused" % closed),
        ("socket://127.0.0.1", "give a network port as socket://HOST:PORT or rfc2217://HOST:PORT"),
        ("rfc2217://127.0.0.1:70000", "give a network port as socket://HOST:PORT"),
        # A raw port answers no RFC 2217 settings: said once the answer's time is up.
        ("rfc2217://" + raw_board.url.split("://")[1],
         "the server did not confirm the line settings within 3.5 s"),
    ]
    for port, err in table:
        r = w.run("-d", "KV176-32K", "-p", port, "enable")
        if r.status != 1 or err not in r.err:
            raise AssertionError("-p %s: expected exit 1 and %r, got %r" % (port, err, r))
    # A name no one knows, looked up where no packet can leave this machine: a network
    # namespace of its own, without even a loopback, so that no name server can answer. (No
    # mount namespace: a chroot cannot make one.)
    if os.geteuid() == 0 and shutil.which("unshare"):
        p = subprocess.run(["unshare", "--net", w.knqp, "-d", "KV176-32K", "-p",
                            "rfc2217://no-such-board.invalid:4000", "enable"],
                           stdin=subprocess.DEVNULL, capture_output=True, env=w.env, cwd=w.root,
                           timeout=60)
        expect_equal("exit status for an unknown host (%r)" % (p,), p.returncode, 1)
        expect_in("unknown host", "knqp: cannot open rfc2217://no-such-board.invalid:4000: host "
                                  "unknown", p.stderr.decode())


@case
def the_reset_sequence_brings_the_board_into_its_bootloader(w):
    entry = "dtr=0,rts=1,100ms,dtr=1,rts=0,50ms,dtr=0"
    board = NetSim(w, "rfc2217", ["--reset-entry", entry])
    common = ["-d", "KV176-32K", "-p", board.url, "-b", "57600"]
    for reset in ([], ["--reset", "dtr=1,100ms,dtr=0"], ["--reset", "dtr=0,rts=1,10ms,dtr=1,"
                                                                    "rts=0,50ms,dtr=0"]):
        r = w.run(*common, *reset, "enable")
        expect_equal("enable with %s (%r)" % (reset, r), r.status, 1)
        expect_in("no answer without the board's sequence", "knqp: no answer from the board",
                  r.err)
    # The sequence from the project file, as the command line gives it.
    w.write("knqp.toml", 'reset = "%s"\n' % entry.upper())
    r = w.run(*common, "-r", "200:3FF", "program", w.sample)
    expect_equal("program with the board's sequence (%r)" % (r,), r.status, 0)
    expect_in("program", "Programming Succeeded", r.out)
    log = board.control_log()
    expect_in("what the board saw", "baud 57600\n", log)
    for words in ("data bits 8", "parity none", "stop bits 1", "no flow control", "purge 3",
                  "reset sequence seen: the bootloader runs"):
        expect_in("what the board saw", words, log)
    levels = [line.split(" ", 1)[1] for line in log.splitlines()
              if line.split(" ", 1)[1].startswith(("DTR", "RTS"))]
    # Released at the open, then the sequence, then released for the operation.
    sequence = ["DTR 0", "RTS 0", "DTR 0", "RTS 1", "DTR 1", "RTS 0", "DTR 0", "RTS 0"]
    if not any(levels[i:i + len(sequence)] == sequence for i in range(len(levels))):
        raise AssertionError("the sequence %r is not among the levels seen: %r"
                             % (sequence, levels))
    # The raw server of the same program carries a whole program too.
    raw = NetSim(w, "tcp")
    r = w.run("-d", "KV176-32K", "-p", raw.url, "--no-config", "program", w.sample)
    expect_equal("program over raw TCP (%r)" % (r,), r.status, 0)
    # Two network ports make a gang as two devices do.
    other = NetSim(w, "tcp")
    r = w.run("-d", "KV176-32K", "-p", raw.url, "-p", other.url, "--no-config", "verify", w.sample)
    expect_equal("a gang of two network ports (%r)" % (r,), r.status, 1)
    expect_in("the gang's end", "2 boards: 1 ok, 1 failed", r.out)


@case
def a_signal_stops_a_wait_on_a_network_port_at_once(w):
    # A board that ignores everything until its reset: knqp waits out an answer there.
    board = NetSim(w, "rfc2217", ["--reset-entry", "dtr=1,10ms,dtr=0"])
    trace = w.path("line.log")
    p = subprocess.Popen([w.knqp, "-d", "KV176-32K", "-p", board.url, "--trace", trace,
                          "read", w.path("never.hex")], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=w.env, cwd=w.root)
    wait_for(trace, " TX ")
    sent = time.monotonic()
    p.send_signal(signal.SIGINT)
    _, err = p.communicate(timeout=30)
    expect_equal("exit status and last line", (p.returncode, err.decode().splitlines()[-1:]),
                 (130, ["knqp: stopped"]))
    if time.monotonic() - sent > 2:
        raise AssertionError("stopped %.1f s after the signal" % (time.monotonic() - sent))
    expect_equal("no file written", os.path.exists(w.path("never.hex")), False)
    # The connection was given up: the same server serves the next command.
    r = w.run("-d", "KV176-32K", "-p", board.url, "--reset", "dtr=1,10ms,dtr=0", "enable")
    expect_equal("the next command (%r)" % (r,), r.status, 0)


@case
def a_signal_stops_the_reset_sequence_at_once(w):
    board = NetSim(w, "rfc2217")
    p = subprocess.Popen([w.knqp, "-d", "KV176-32K", "-p", board.url, "--reset",
                          "dtr=1,10000ms,dtr=0", "enable"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=w.env, cwd=w.root)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and " DTR 1\n" not in board.control_log():
        time.sleep(0.02)
    sent = time.monotonic()
    p.send_signal(signal.SIGINT)
    _, err = p.communicate(timeout=30)
    expect_equal("exit status and last line", (p.returncode, err.decode().splitlines()[-1:]),
                 (130, ["knqp: stopped"]))
    if time.monotonic() - sent > 2:
        raise AssertionError("stopped %.1f s after the signal" % (time.monotonic() - sent))


@case
def reset_sequences_are_checked_before_the_board_is_touched(w):
    table = [
        (" ", "--reset ' ': an empty sequence"),
        ("dtr=2", "--reset 'dtr=2': 'dtr=2' is no step"),
        ("dtr=1,,dtr=0", "an empty step"),
        ("dtr=1,dtr=0", "sets dtr again without a wait between"),
        ("dtr=1,20000ms", "a wait is at most 10000ms"),
        ("100", "'100' is no step"),
    ]
    for text, err in table:
        r = w.run("-d", "KV176-32K", "-p", "rfc2217://127.0.0.1:9", "--reset", text, "enable")
        if r.status != 2 or err not in r.err:
            raise AssertionError("--reset %r: expected exit 2 and %r, got %r" % (text, err, r))
    for args, err in [
            (["-p", "socket://127.0.0.1:9"], "--reset drives DTR and RTS, which a raw TCP port "
                                             "(socket://127.0.0.1:9) does not carry; use "
                                             "rfc2217://"),
            (["--sim"], "--reset drives the DTR and RTS lines of a port")]:
        r = w.run("-d", "KV176-32K", *args, "--reset", "dtr=1,10ms,dtr=0", "enable")
        if r.status != 2 or err not in r.err:
            raise AssertionError("%s: expected exit 2 and %r, got %r" % (args, err, r))
    # A pseudo-terminal has no modem lines: the port does not open, and says why.
    board = w.sim()
    r = w.run("-d", "KV176-32K", "-p", board.port, "--reset", "dtr=1,10ms,dtr=0", "enable")
    expect_equal("exit status (%r)" % (r,), r.status, 1)
    expect_in("why", "knqp: cannot open %s: cannot drive DTR and RTS: the device has no modem "
                     "lines" % board.port, r.err)
    w.write("knqp.toml", 'reset = "dtr=1,5s"\n')
    r = w.run("-d", "KV176-32K", "-p", board.port, "enable")
    expect_equal("exit status of a bad reset key (%r)" % (r,), r.status, 2)
    expect_in("the key's error", "knqp.toml:1: reset: 'dtr=1,5s': '5s' is no step", r.err)


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: network_world(args))


if __name__ == "__main__":
    main()
