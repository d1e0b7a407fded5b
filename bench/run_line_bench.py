#!/usr/bin/env python3
"""End-to-end line benchmark: knqp against knqp-sim.

Runs erase, program and read of KV176-32K over ranges of 1/8, 1/4, 1/2 and all of its program
memory with the simulator's line-timing emulation at every baud rate of the Communications page,
program with an adapter latency timer of 16 ms and 1 ms, and unthrottled runs (no baud emulation)
of a build before and after a change, counted with strace. Writes bench/results/*.csv and *.png
and prints the tables that bench/README.md shows.

  bench/run_line_bench.py --build build/perf [--before /work/bench-before/build] [--quick]

The wire-time bound of a run is the bytes that crossed the line in both directions (from the
simulator's traffic count) times 10 bit times, plus the simulator's modelled flash time. Two
times are set against it: the process time (knqp's start to its exit) and the line time (from
the moment the target sees the operation's first byte to its last byte, from the simulator's
traffic log).
"""

import argparse
import csv
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

DEVICE = "KV176-32K"
PROGRAM_BYTES = 0x8000
BAUDS = [4800, 9600, 19200, 56000, 57600]
FRACTIONS = [(1, 8), (1, 4), (1, 2), (1, 1)]
# At 4800 baud the whole set takes over ten minutes; the small ranges show the same line.
FRACTIONS_AT = {4800: [(1, 8), (1, 4)]}
OPS = ["erase", "program", "read"]
HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.join(HERE, "results")


def ensure_matplotlib():
    try:
        import matplotlib  # noqa: F401
        return True
    except ImportError:
        pass
    # Debian's package serves the system's interpreter, which may not be the first on PATH.
    system = "/usr/bin/python3"

    def system_has_it():
        return (os.path.realpath(sys.executable) != os.path.realpath(system)
                and os.path.exists(system)
                and subprocess.run([system, "-c", "import matplotlib"],
                                   stderr=subprocess.DEVNULL).returncode == 0)

    if not system_has_it() and os.geteuid() == 0 and shutil.which("apt-get"):
        print("installing python3-matplotlib for the plots", file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends",
                        "python3-matplotlib"], stdout=subprocess.DEVNULL, check=False)
    try:
        import matplotlib  # noqa: F401
        return True
    except ImportError:
        pass
    if system_has_it():
        os.execv(system, [system] + sys.argv)
    print("no plots: apt-get install python3-matplotlib", file=sys.stderr)
    return False


def write_image(path):
    """Every program-memory byte set, so that no block is blank."""
    with open(path, "w") as f:
        for address in range(0, PROGRAM_BYTES, 16):
            data = [(address * 7 + i * 13 + 1) & 0xFF for i in range(16)]
            record = [16, (address >> 8) & 0xFF, address & 0xFF, 0] + data
            f.write(":" + "".join("%02X" % b for b in record) + "%02X\n" % (-sum(record) & 0xFF))
        f.write(":00000001FF\n")


class Sim:
    def __init__(self, sim, work, baud=0, latency=0.0, strace_out=None, spin_us=0, extra=()):
        self.log = os.path.join(work, "sim.log")
        args = [sim, "--device", DEVICE, "--log", self.log, *extra]
        if baud:
            args += ["--baud", str(baud), "--flash-timing"]
        if latency:
            args += ["--latency", str(latency)]
        if spin_us:
            args += ["--spin", str(spin_us)]
        if strace_out:
            args = ["strace", "-f", "-C", "-o", strace_out,
                    "-e", "trace=openat,close,read,write,poll,ppoll,pselect6,select"] + args
        # A group of its own: under strace both strace and the simulator get the signal.
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, start_new_session=True)
        self.port = self.proc.stdout.readline().strip()
        if not self.port.startswith("/"):
            raise RuntimeError("knqp-sim did not start: " + self.proc.stderr.read())

    def stop(self):
        os.killpg(self.proc.pid, signal.SIGINT)
        self.proc.communicate(timeout=60)
        return parse_log(self.log)


def parse_log(path):
    """Counters and the line's events from the simulator's traffic log."""
    events = []
    counters = None
    with open(path) as f:
        for line in f:
            parts = line.split("#")[0].split()
            m = re.search(r"# bytes received (\d+), sent (\d+), flash busy (\d+) us", line)
            if m:
                counters = tuple(int(x) for x in m.groups())
                continue
            if len(parts) >= 3 and parts[1] in "<>":
                events.append((float(parts[0]), parts[1], len(parts) - 2))
    if counters is None:
        raise RuntimeError(path + ": no traffic count")
    return counters, events


def line_time(events, baud):
    """From the first byte of the first packet seen by the target to the operation's last byte."""
    byte = 10.0 / baud if baud else 0.0
    first = events[0]
    start = first[0] - first[2] * byte
    end = 0.0
    for stamp, direction, count in events:
        end = max(end, stamp + count * byte if direction == "<" else stamp)
    return end - start


def knqp_args(knqp, port, baud, op, fraction, work, image):
    start = PROGRAM_BYTES - PROGRAM_BYTES * fraction[0] // fraction[1]
    args = [knqp, "-d", DEVICE, "-p", port, "-a", "program", "-r", "%x:7fff" % start]
    if baud:
        args += ["-b", str(baud)]
    if start == 0:
        args.append("-y")
    if op == "program":
        args += ["--no-verify", "program", image]
    elif op == "read":
        args += ["read", os.path.join(work, "read.hex")]
    else:
        args.append("erase")
    return args, start


def measure(sim_path, work, baud, command, latency=0.0, spin_us=0, sim_extra=()):
    """One knqp run, command(port) its arguments, against a fresh simulator (given sim_extra):
    its process time, the simulator's counters and the line's events."""
    sim = Sim(sim_path, work, baud, latency, spin_us=spin_us, extra=sim_extra)
    args = command(sim.port)
    began = time.monotonic()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          cwd=work)
    process = time.monotonic() - began
    counters, events = sim.stop()
    if done.returncode != 0:
        raise RuntimeError(" ".join(args) + " failed: " + done.stderr)
    return process, counters, events


def run_one(build, op, baud, fraction, work, image, latency=0.0, sim_build=None):
    start = PROGRAM_BYTES - PROGRAM_BYTES * fraction[0] // fraction[1]
    process, counters, events = measure(
        os.path.join(sim_build or build, "sim", "knqp-sim"), work, baud,
        lambda port: knqp_args(os.path.join(build, "host", "knqp"), port, baud, op, fraction,
                               work, image)[0], latency)
    row = {"op": op, "baud": baud, "latency_ms": latency, "range": "%04X-7FFF" % start}
    row.update(figures(baud, PROGRAM_BYTES - start, process, counters, events))
    return row


def figures(baud, size, process, counters, events):
    """What one run shows: its times, the wire-time bound and their ratios, its packets."""
    received, sent, flash_us = counters
    line = line_time(events, baud)
    bound = (received + sent) * 10.0 / baud + flash_us / 1e6 if baud else float("nan")
    return {
        "range_bytes": size, "process_s": round(process, 4), "line_s": round(line, 4),
        "to_target": received, "from_target": sent, "flash_s": flash_us / 1e6,
        "bound_s": round(bound, 4),
        "process_ratio": round(process / bound, 4) if baud else "",
        "line_ratio": round(line / bound, 4) if baud else "",
        "packets": sum(1 for e in events if e[1] == ">"),
        "answers": sum(1 for e in events if e[1] == "<"),
        "kB_per_s": round(size / 1024.0 / line, 2),
    }


def count_calls(strace_file, opened):
    """Calls on the line's descriptor (the one whose open names `opened`), by system call."""
    fds = {}
    counts = {}
    call = re.compile(r"^(\d+)\s+(\w+)\((.*)")
    for text in open(strace_file):
        m = call.match(text)
        if not m:
            continue
        pid, name, rest = m.groups()
        if name == "openat" and opened in rest:
            r = re.search(r"= (\d+)", rest)
            if r:
                fds[r.group(1)] = True
            continue
        if name == "close":
            fds.pop(rest.split(")")[0], None)
            continue
        fd = None
        if name in ("read", "write"):
            fd = rest.split(",")[0]
        elif name in ("poll", "ppoll"):
            for candidate in re.findall(r"fd=(\d+)", rest):
                if candidate in fds:
                    fd = candidate
        if fd in fds:
            counts[name] = counts.get(name, 0) + 1
    return counts


def summary_calls(strace_file):
    """The strace -c table: calls by system call, all descriptors."""
    totals = {}
    for text in open(strace_file):
        m = re.match(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", text)
        if m:
            totals[m.group(2)] = int(m.group(1))
    return totals


def run_counted(build, label, op, work, image, sim_build):
    """One unthrottled run of the whole device under strace on both sides."""
    host_trace = os.path.join(work, "host.strace")
    sim_trace = os.path.join(work, "sim.strace")
    sim = Sim(os.path.join(sim_build, "sim", "knqp-sim"), work, strace_out=sim_trace)
    args, _ = knqp_args(os.path.join(build, "host", "knqp"), sim.port, 0, op, (1, 1), work,
                        image)
    args = ["strace", "-f", "-C", "-o", host_trace,
            "-e", "trace=openat,close,read,write,poll,ppoll,pselect6,select"] + args
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          cwd=work)
    (received, sent, _), events = sim.stop()
    if done.returncode != 0:
        raise RuntimeError(" ".join(args) + " failed: " + done.stderr)
    packets = sum(1 for e in events if e[1] == ">")
    answers = sum(1 for e in events if e[1] == "<")
    host = count_calls(host_trace, sim.port)
    target = count_calls(sim_trace, "/dev/ptmx")
    host_all = summary_calls(host_trace)
    sim_all = summary_calls(sim_trace)

    def per(n, d):
        return round(n / d, 3) if d else ""

    return {
        "build": label, "op": op, "packets": packets, "answers": answers,
        "host_write": host.get("write", 0), "host_read": host.get("read", 0),
        "host_poll": host.get("poll", 0) + host.get("ppoll", 0),
        "host_write_per_packet": per(host.get("write", 0), packets),
        "host_read_per_answer": per(host.get("read", 0), answers),
        "host_read_poll_per_answer": per(host.get("read", 0) + host.get("poll", 0), answers),
        "host_strace_c_write": host_all.get("write", 0),
        "host_strace_c_read": host_all.get("read", 0),
        "host_strace_c_poll": host_all.get("poll", 0),
        "sim_write_per_answer": per(target.get("write", 0), answers),
        "sim_read_per_packet": per(target.get("read", 0), packets),
        "sim_ppoll_per_packet": per(target.get("ppoll", 0), packets),
        "sim_strace_c_write": sim_all.get("write", 0),
        "sim_strace_c_read": sim_all.get("read", 0),
        "sim_strace_c_ppoll": sim_all.get("ppoll", 0),
        "bytes": received + sent,
    }


def write_csv(name, rows):
    if not rows:
        return
    path = os.path.join(RESULTS, name)
    with open(path, "w", newline="") as f:
        out = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        out.writeheader()
        out.writerows(rows)
    print("wrote", path)


def linear_fit(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    if len(xs) < 2:
        return float("nan"), float("nan"), float("nan")
    mx, my = statistics.mean(xs), statistics.mean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    slope = sxy / sxx
    intercept = my - slope * mx
    ss = sum((y - my) ** 2 for y in ys)
    res = sum((y - intercept - slope * x) ** 2 for x, y in zip(xs, ys))
    return slope, intercept, 1 - res / ss if ss else 1.0


def plots(throttled):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 3, figsize=(15, 4.5))
    for ax, op in zip(axes, OPS):
        for baud in BAUDS:
            rows = sorted((r for r in throttled if r["op"] == op and r["baud"] == baud),
                          key=lambda r: r["range_bytes"])
            if not rows:
                continue
            xs = [r["range_bytes"] / 1024 for r in rows]
            ax.plot(xs, [r["line_s"] for r in rows], "o-", label="%d baud" % baud)
            ax.plot(xs, [r["bound_s"] for r in rows], "k:", linewidth=0.8)
        ax.set_title("%s (dotted: wire-time bound)" % op)
        ax.set_xlabel("range (KiB of program memory)")
        ax.set_ylabel("line time (s)")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(RESULTS, "time_by_range.png"), dpi=100)
    print("wrote", os.path.join(RESULTS, "time_by_range.png"))

    fig, ax = plt.subplots(figsize=(7.5, 5))
    ax.plot(BAUDS, [b / 10 / 1024 for b in BAUDS], "k-", label="line limit (baud / 10 bits)")
    for op, style in (("program", "o-"), ("read", "s-")):
        rows = sorted((r for r in throttled if r["op"] == op and r["range_bytes"] ==
                       max(x["range_bytes"] for x in throttled if x["baud"] == r["baud"])),
                      key=lambda r: r["baud"])
        ax.plot([r["baud"] for r in rows], [r["kB_per_s"] for r in rows], style,
                label="%s, measured" % op)
        ax.plot([r["baud"] for r in rows],
                [r["range_bytes"] / 1024 / r["bound_s"] for r in rows], style[0] + ":",
                fillstyle="none", label="%s, wire-time bound" % op)
    ax.set_xlabel("baud rate")
    ax.set_ylabel("program memory throughput (KiB/s)")
    ax.set_title("Throughput against baud rate (largest range run at each rate)")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(RESULTS, "throughput_by_baud.png"), dpi=100)
    print("wrote", os.path.join(RESULTS, "throughput_by_baud.png"))


def main():
    global RESULTS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="build dir of the code measured")
    parser.add_argument("--before", help="build dir of the code before the change")
    parser.add_argument("--quick", action="store_true", help="57600 and 9600 only, no latency")
    parser.add_argument("--check", action="store_true",
                        help="only program and read of the whole device at 57600 and 9600 "
                             "baud, then the unthrottled runs")
    parser.add_argument("--results", default=RESULTS, help="where the CSV files and plots go")
    opts = parser.parse_args()
    RESULTS = os.path.abspath(opts.results)
    build = os.path.abspath(opts.build)
    os.makedirs(RESULTS, exist_ok=True)
    have_plots = ensure_matplotlib()
    work = tempfile.mkdtemp(prefix="knqp-bench-")
    image = os.path.join(work, "image.hex")
    write_image(image)
    print("load average at start:", os.getloadavg())

    throttled = []
    for baud in ([9600, 57600] if opts.quick or opts.check else BAUDS):
        for fraction in [(1, 1)] if opts.check else FRACTIONS_AT.get(baud, FRACTIONS):
            for op in ["program", "read"] if opts.check else OPS:
                row = run_one(build, op, baud, fraction, work, image)
                print("%-7s %5d %s  process %7.3f s  line %7.3f s  bound %7.3f s  "
                      "ratio %.4f / %.4f" % (op, baud, row["range"], row["process_s"],
                                             row["line_s"], row["bound_s"],
                                             row["process_ratio"], row["line_ratio"]),
                      flush=True)
                throttled.append(row)
    write_csv("throttled.csv", throttled)

    latency = []
    if not (opts.quick or opts.check):
        for ms in (16, 1):
            row = run_one(build, "program", 57600, (1, 1), work, image, latency=ms)
            print("program 57600 latency %2d ms: process %.3f s line %.3f s bound %.3f s"
                  % (ms, row["process_s"], row["line_s"], row["bound_s"]), flush=True)
            latency.append(row)
        write_csv("latency.csv", latency)

    unthrottled = []
    builds = [("after", build)] + ([("before", os.path.abspath(opts.before))]
                                   if opts.before else [])
    for label, path in builds:
        for op in ("program", "read"):
            times = [run_one(path, op, 0, (1, 1), work, image, sim_build=build)
                     for _ in range(3)]
            best = min(times, key=lambda r: r["line_s"])
            best["build"] = label
            best["line_s_runs"] = " ".join(str(r["line_s"]) for r in times)
            unthrottled.append(best)
            print("unthrottled %-6s %-7s line %.4f s (%s)  %.1f KiB/s"
                  % (label, op, best["line_s"], best["line_s_runs"], best["kB_per_s"]),
                  flush=True)
    write_csv("unthrottled.csv", unthrottled)

    calls = []
    if shutil.which("strace"):
        for label, path in builds:
            for op in ("program", "read"):
                row = run_counted(path, label, op, work, image, build)
                print("calls %-6s %-7s %s" % (label, op, row), flush=True)
                calls.append(row)
        write_csv("syscalls.csv", calls)

    print("\nLinearity of the line time in the range (least squares):")
    for op in OPS:
        for baud in BAUDS:
            points = [(r["range_bytes"], r["line_s"]) for r in throttled
                      if r["op"] == op and r["baud"] == baud]
            if len(points) > 1:
                slope, intercept, r2 = linear_fit(points)
                print("  %-7s %5d baud: %.3f ms per KiB + %.3f s, R^2 = %.6f"
                      % (op, baud, slope * 1024 * 1000, intercept, r2))
    if have_plots and throttled and not opts.check:
        plots(throttled)
    print("load average at end:", os.getloadavg())
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
