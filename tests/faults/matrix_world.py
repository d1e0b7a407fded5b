"""What one fault case needs around knqp: a private installation, knqp-sim boards, Intel HEX
files, and the traffic log of a board read back into packets."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_harness import (DLE, ETX, STX, hex_bytes, hex_text, install_knqp,  # noqa: E402
                          knqp_env, start_sim, stop_sim)

# KV176-32K as its database entry places it in hex files.
PROGRAM, ID, CONFIG, EEPROM = 0x000000, 0x200000, 0x300000, 0xF00000
BOOT_BLOCK = 0x200
PROGRAM_END = 0x7FFF
ID_SIZE, CONFIG_SIZE, EEPROM_SIZE = 8, 14, 0x100
RANGE = (0x200, 0x5FF)
# Seconds a holder of a case's port may take to let go once knqp and the board have ended: a
# process of another case between fork and exec holds every port number this script has open,
# for longer than a moment on a loaded machine.
HOLD_WAIT = 10.0


def pattern(seed, addresses):
    """Pseudo-random bytes that do not depend on Python's generator across versions."""
    state, out = seed * 2654435761 & 0xFFFFFFFF, {}
    for a in addresses:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out[a] = (state >> 16) & 0xFF
    return out


def areas(seed, program=range(RANGE[0], RANGE[1] + 1)):
    data = pattern(seed, program)
    data.update(pattern(seed + 1, range(EEPROM, EEPROM + EEPROM_SIZE)))
    data.update(pattern(seed + 2, range(ID, ID + ID_SIZE)))
    data.update(pattern(seed + 3, range(CONFIG, CONFIG + CONFIG_SIZE)))
    return data


class Install:
    """knqp, its plug-in and the database in a directory of their own, so that the plug-in's
    settings file beside it belongs to one case at a time."""

    def __init__(self, bin_dir, root):
        self.dir = tempfile.mkdtemp(prefix="install-", dir=root)
        self.knqp = install_knqp(bin_dir, self.dir)
        self.database = os.path.join(self.dir, "devices.toml")
        self.env = knqp_env(home=self.dir, state=os.path.join(self.dir, "st"))

    def run(self, args, cwd, timeout):
        """(exit status, stdout, stderr, seconds); status None when knqp had to be killed."""
        start = time.monotonic()
        p = subprocess.Popen([self.knqp] + args, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                             cwd=cwd)
        try:
            out, err = p.communicate(timeout=timeout)
            status = p.returncode
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            status = None
        return status, out.decode(errors="replace"), err.decode(errors="replace"), \
            time.monotonic() - start


class Board:
    """knqp-sim serving KV176-32K on a pseudo-terminal; its memories are dumped when it stops."""

    def __init__(self, sim, database, directory, name, load=None, faults=(), baud=None):
        self.dump = os.path.join(directory, name + ".dump.hex")
        self.log = os.path.join(directory, name + ".log")
        extra = ["--log", self.log]
        if load:
            extra += ["--load", load]
        if baud:
            extra += ["--baud", str(baud)]
        for fault in faults:
            extra += ["--fault", fault]
        self.process, self.port = start_sim(sim, "KV176-32K", database, self.dump, extra,
                                            error=RuntimeError)
        # The log counts from a moment just before the port was named: times taken from here
        # are late by at most that moment, so silences ending at knqp's exit are never longer
        # than they were.
        self.started = time.monotonic()
        # Held by us until the port has been examined: while any side of a pseudo-terminal is
        # open its number cannot serve another case's board, whose processes would otherwise
        # look like holders of this one once the board has hung up or stopped.
        self.pin = os.open(self.port, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
        self.holders = []

    def find_holders(self):
        """Processes other than this script that hold the port open."""
        names = (self.port, self.port + " (deleted)")
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            try:
                fds = os.listdir("/proc/%s/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink("/proc/%s/fd/%s" % (pid, fd)) in names:
                        found.append(int(pid))
                        break
                except OSError:
                    pass
        return found

    def lasting_holders(self, wait=HOLD_WAIT):
        """Holders of the port that held it through `wait` seconds, each as "PID: command line";
        none as soon as nobody holds it."""
        deadline = time.monotonic() + wait
        lasting = None
        while True:
            found = self.find_holders()
            if not found:
                return []
            lasting = set(found) if lasting is None else lasting & set(found)
            if time.monotonic() >= deadline:
                return ["%d: %s" % (pid, command_line(pid)) for pid in found if pid in lasting]
            time.sleep(0.05)

    def stamps(self, ended, since=None):
        """Times of the bytes on the line (this script's clock), from the programmer's first byte
        (its first after `since`, when given) until `ended`, with `ended` last."""
        stamps = []
        with open(self.log) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[1] in "<>":
                    stamps.append((self.started + float(parts[0]), parts[1]))
        sent = [t for t, direction in stamps if direction == ">" and (since is None or t >= since)]
        if not sent:
            return []
        return sorted(t for t, _ in stamps if sent[0] <= t < ended) + [ended]

    def silences(self, ended, since=None):
        """Seconds without a byte on the line, from the programmer's first byte until `ended`
        (knqp's exit, on this script's clock), in order."""
        times = self.stamps(ended, since)
        return [b - a for a, b in zip(times, times[1:])]

    def line_time(self, ended, since=None):
        """Seconds from the programmer's first byte until `ended`: the case's time without
        knqp's start-up."""
        times = self.stamps(ended, since)
        return times[-1] - times[0] if times else 0.0

    def stop(self):
        """Stops the board and returns its memories. Called once knqp has been reaped, so that
        whatever still holds the port then (in holders) outlived both processes of the case."""
        try:
            stop_sim(self.process, timeout=20)
            self.process.stdout.close()
            self.process.stderr.close()
            self.holders = self.lasting_holders()
        finally:
            os.close(self.pin)
        return hex_bytes(self.dump)


def command_line(pid):
    """A process's command line, or its name in brackets when it shows none (a zombie)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            words = f.read().split(b"\0")
        line = " ".join(w.decode(errors="replace") for w in words if w)
        if line:
            return line
        with open("/proc/%d/comm" % pid) as f:
            return "[%s]" % f.read().strip()
    except OSError:
        return "(gone)"


def unescape(raw):
    """The data bytes of one packet on the line (start, escapes and end removed), each with the
    index of its line byte."""
    data, i = [], 2
    while i < len(raw) and raw[i] != ETX:
        if raw[i] == DLE:
            i += 1
        data.append((raw[i], i))
        i += 1
    return data


def read_log(path):
    """Packets in (programmer's data bytes) and answers out (line bytes), in order, from a
    healthy board's traffic log."""
    packets, answers = [], []
    with open(path) as f:
        for line in f:
            parts = line.split("#")[0].split()
            if len(parts) < 3 or parts[1] not in "<>":
                continue
            raw = bytes(int(x, 16) for x in parts[2:])
            if parts[1] == ">":
                data = [b for b, _ in unescape(raw)]
                if raw[:2] == bytes([STX, STX]) and data and sum(data) & 0xFF == 0:
                    packets.append(bytes(data[:-1]))
            else:
                answers.append((len(packets), raw))
    return packets, answers
