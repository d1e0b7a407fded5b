#!/usr/bin/env python3
"""Where an exchange's time goes: one image of the image benchmark programmed under `perf record`
(scheduler events and the poll, read and write system calls of every CPU), in both set-ups of
the image benchmark, and the medians over its exchanges printed.

  bench/exchange_times.py --build build/native [--image "64 B"] [--baud 57600]

Needs perf (Debian's linux-perf) and root. Each line of the table is a span of every exchange:
from the simulator's write of an answer to knqp's write of the next command, the part of it
from knqp's poll returning to that write (knqp's own work), from knqp's write to the start of
the simulator's read of the command, and how much later than its last byte's time the simulator
wrote an answer to an erase (2 ms of flash).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import run_image_bench as image
import run_line_bench as line

EVENTS = ["sched:sched_switch", "sched:sched_wakeup"] + [
    "syscalls:sys_%s_%s" % (edge, call) for call in ("write", "read", "poll", "ppoll")
    for edge in ("enter", "exit")]
ERASE_FLASH_US = image.ERASE_ROW_S * 1e6
ERASE_ANSWER_BYTES = 5
EVENT = re.compile(r"\s*(\S+)\s+(\d+)\s+\[\d+\]\s+([\d.]+):\s+(\S+):(.*)")


def parse(text):
    """(time in us, program, thread, call, descriptor or result, byte count) of the calls."""
    calls, reading = [], {}
    for entry in text.splitlines():
        m = EVENT.match(entry)
        if not m or m.group(1) not in ("knqp", "knqp-sim"):
            continue
        program, thread, stamp, event, rest = m.groups()
        at = float(stamp) * 1e6
        if event == "syscalls:sys_enter_write":
            fd, count = re.search(r"fd=(\d+)", rest), re.search(r"count=(\d+)", rest)
            calls.append((at, program, thread, "write", int(fd.group(1)), int(count.group(1))))
        elif event == "syscalls:sys_enter_read":
            reading[thread] = (at, int(re.search(r"fd: (0x[0-9a-f]+)", rest).group(1), 16))
        elif event == "syscalls:sys_exit_read" and thread in reading:
            # A read counts from its start, where the simulator takes the time of what it reads.
            began, fd = reading.pop(thread)
            got = int(rest.split()[-1], 16)
            if got < 1 << 31:
                calls.append((began, program, thread, "read", fd, got))
        elif event == "syscalls:sys_exit_poll" and rest.strip() == "0x1":
            calls.append((at, program, thread, "woke", -1, 0))
    return calls


def line_fd(calls, program):
    """The descriptor a program reads most from: its side of the line."""
    counts = {}
    for _, who, _, call, fd, got in calls:
        if who == program and call == "read" and got > 0:
            counts[fd] = counts.get(fd, 0) + 1
    return max(counts, key=counts.get)


def spans(calls, byte_us):
    sim_fd, knqp_fd = line_fd(calls, "knqp-sim"), line_fd(calls, "knqp")
    turn, own, to_sim, late = [], [], [], []
    answered = woke = sent = None
    seen = command = None
    for at, who, _, call, fd, count in calls:
        if who == "knqp-sim" and call == "write" and fd == sim_fd:
            if seen is not None and command is not None and count == ERASE_ANSWER_BYTES:
                late.append(at - seen - (command + count) * byte_us - ERASE_FLASH_US)
            answered, seen = at, None
        elif who == "knqp" and call == "woke":
            woke = at
        elif who == "knqp" and call == "write" and fd == knqp_fd and answered is not None:
            turn.append(at - answered)
            if woke is not None and woke > answered:
                own.append(at - woke)
            sent, command, answered = at, count, None
        elif who == "knqp-sim" and call == "read" and fd == sim_fd and sent is not None:
            to_sim.append(at - sent)
            seen, sent = at, None
    return [("the simulator writes an answer -> knqp writes the next command", turn),
            ("of that, knqp's poll returns -> knqp writes", own),
            ("knqp writes -> the simulator reads the command", to_sim),
            ("an erase's answer written later than its last byte's time", late)]


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else float("nan")


def traced(build, setup, baud, path, work):
    data = os.path.join(work, "perf.data")
    script = os.path.join(work, "run.py")
    # perf follows the whole machine while one programming runs under the benchmark's own code.
    with open(script, "w") as f:
        f.write("import sys\nsys.path.insert(0, %r)\nimport run_image_bench as image\n"
                "image.run_image(%r, %r, %d, %r, %r, %r)\n"
                % (line.HERE, build, build, baud, path, work, setup))
    subprocess.run(["perf", "record", "-q", "-a", "-o", data]
                   + [x for e in EVENTS for x in ("-e", e)] + ["--", sys.executable, script],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,cpu,time,event,trace"],
                          check=True, capture_output=True, text=True).stdout
    return spans(parse(text), 10e6 / baud)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="build dir of the code measured")
    parser.add_argument("--image", default="64 B", choices=list(image.IMAGES))
    parser.add_argument("--baud", type=int, default=57600)
    opts = parser.parse_args()
    if shutil.which("perf") is None:
        sys.exit("exchange_times: needs perf (apt-get install linux-perf)")
    build = os.path.abspath(opts.build)
    work = tempfile.mkdtemp(prefix="knqp-exchange-")
    try:
        path, _ = image.write_image(opts.image, work)
        table = {setup: traced(build, setup, opts.baud, path, work) for setup in image.SETUPS}
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s image at %d baud, medians over its exchanges\n" % (opts.image, opts.baud))
    print("| from -> to | " + " | ".join(image.SETUPS) + " |")
    print("|---|" + "---:|" * len(image.SETUPS))
    for k, (what, _) in enumerate(table[image.SETUPS[0]]):
        cells = ["%.0f us (%d)" % (median(table[s][k][1]), len(table[s][k][1]))
                 for s in image.SETUPS]
        print("| %s | %s |" % (what, " | ".join(cells)))


if __name__ == "__main__":
    main()
