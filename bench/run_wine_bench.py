#!/usr/bin/env python3
"""The line benchmark for the Windows build: knqp.exe under Wine against the native knqp-sim.

The simulator serves a pseudo-terminal that a fresh 32-bit Wine prefix maps to COM1. Runs
program and read of the whole KV176-32K at 57600 and 9600 baud, then unthrottled, the last ones
also under strace -f -C to count the calls on the line. Writes wine_*.csv beside the Linux results.

  xvfb-run -a bench/run_wine_bench.py --build build/perf-mingw --native build/perf
"""

import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import run_line_bench as bench


def line_descriptor_calls(strace_file):
    """Calls on the line. The Windows side receives the port's descriptor from wineserver rather
    than opening it, so the line is the descriptor of the first write that starts a packet."""
    line = None
    counts = {}
    call = re.compile(r"^(\d+)\s+(\w+)\((\d+)?(.*)")
    polled = re.compile(r"fd=(\d+)")
    for text in open(strace_file):
        m = call.match(text)
        if not m:
            continue
        name, fd, rest = m.group(2), m.group(3), m.group(4)
        if line is None and name == "write" and rest.startswith(', "\\17\\17'):
            line = fd
        if line is None:
            continue
        if name in ("read", "write") and fd == line:
            counts[name] = counts.get(name, 0) + 1
        elif name in ("poll", "ppoll") and line in polled.findall(rest):
            counts[name] = counts.get(name, 0) + 1
    return counts


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if "DISPLAY" not in env:
        sys.exit("knqp.exe needs a desktop: run this under xvfb-run -a")
    return env


def prefix_with_com1(name):
    """A fresh 32-bit prefix in a new temporary directory whose COM1 is the link com1 there:
    (directory, prefix, environment, link)."""
    tmp = tempfile.mkdtemp(prefix=name)
    prefix = os.path.join(tmp, "pfx")
    env = wine_env(prefix)
    subprocess.run(["timeout", "180", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["timeout", "120", "wineserver", "-w"], env=env, check=True)
    link = os.path.join(tmp, "com1")
    subprocess.run(["timeout", "30", "wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v",
                    "COM1", "/t", "REG_SZ", "/d", link, "/f"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["timeout", "60", "wineserver", "-k"], env=env, check=False)
    return tmp, prefix, env, link


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="mingw build dir holding host/knqp.exe")
    parser.add_argument("--native", required=True, help="native build dir holding sim/knqp-sim")
    parser.add_argument("--results", default=bench.RESULTS)
    parser.add_argument("--counted-only", action="store_true",
                        help="only the unthrottled runs under strace")
    opts = parser.parse_args()
    results = os.path.abspath(opts.results)
    os.makedirs(results, exist_ok=True)
    sim = os.path.join(os.path.abspath(opts.native), "sim", "knqp-sim")
    host = os.path.join(os.path.abspath(opts.build), "host")

    tmp, prefix, env, link = prefix_with_com1("knqp-wine-bench-")
    drive = os.path.join(prefix, "drive_c", "knqp")
    os.makedirs(drive)
    for name in ("knqp.exe", "KNBootloader.dll", "devices.toml"):
        shutil.copy(os.path.join(host, name), drive)
    bench.write_image(os.path.join(drive, "image.hex"))
    # One wineserver for all runs, started outside strace so that only knqp.exe is counted.
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env)
    time.sleep(1)
    print("load average at start:", os.getloadavg(), flush=True)

    def run(op, baud, counted=False):
        if os.path.lexists(link):
            os.unlink(link)
        work = tempfile.mkdtemp(dir=tmp)
        args = [sim, "--device", bench.DEVICE, "--log", os.path.join(work, "sim.log"),
                "--link", link]
        if baud:
            args += ["--baud", str(baud), "--flash-timing"]
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        proc.stdout.readline()
        knqp = ["wine", r"C:\knqp\knqp.exe", "-d", bench.DEVICE, "-p", "COM1", "-a", "program",
                "-r", "0:7fff", "-y"]
        if baud:
            knqp += ["-b", str(baud)]
        knqp += (["--no-verify", "program", r"C:\knqp\image.hex"] if op == "program"
                 else ["read", r"C:\knqp\read.hex"])
        trace = os.path.join(work, "knqp.strace")
        if counted:
            knqp = ["strace", "-f", "-C", "-o", trace,
                    "-e", "trace=openat,close,read,write,poll,ppoll,pselect6,select"] + knqp
        # Wine's own helpers outlive knqp.exe and would hold a pipe open: a file instead.
        errors = os.path.join(work, "knqp.err")
        began = time.monotonic()
        with open(errors, "w") as err:
            done = subprocess.run(["timeout", "600"] + knqp, env=env, stdout=subprocess.DEVNULL,
                                  stderr=err)
        process = time.monotonic() - began
        os.killpg(proc.pid, bench.signal.SIGINT)
        proc.communicate(timeout=60)
        counters, events = bench.parse_log(os.path.join(work, "sim.log"))
        if done.returncode != 0:
            raise RuntimeError("knqp.exe %s failed: %s" % (op, open(errors).read()[-2000:]))
        row = {"op": op, "baud": baud}
        row.update(bench.figures(baud, bench.PROGRAM_BYTES, process, counters, events))
        if counted:
            calls = line_descriptor_calls(trace)
            row.update({"write_per_packet": round(calls.get("write", 0) / row["packets"], 3),
                        "read_per_answer": round(calls.get("read", 0) / row["answers"], 3),
                        "poll_per_answer": round((calls.get("poll", 0) + calls.get("ppoll", 0))
                                                 / row["answers"], 3),
                        "calls_on_line": " ".join("%s=%d" % kv for kv in sorted(calls.items()))})
        print(row, flush=True)
        return row

    rows = []
    if not opts.counted_only:
        rows = [run(op, baud) for baud in (9600, 57600) for op in ("program", "read")]
        rows += [min((run(op, 0) for _ in range(3)), key=lambda r: r["line_s"])
                 for op in ("program", "read")]
    counted = [run(op, 0, counted=True) for op in ("program", "read")]
    for name, table in (("wine_throttled.csv", rows), ("wine_syscalls.csv", counted)):
        if not table:
            continue
        with open(os.path.join(results, name), "w", newline="") as f:
            out = csv.DictWriter(f, fieldnames=list(table[0].keys()))
            out.writeheader()
            out.writerows(table)
        print("wrote", os.path.join(results, name))
    print("load average at end:", os.getloadavg())
    server.terminate()
    server.wait(timeout=30)
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
