#!/usr/bin/env python3
"""How long knqp.exe under Wine takes beyond its line time for a read at 57600 baud, for two
builds of KNBootloader.dll in one run, taken in turns so that both see the same machine.

The difference between the two is what the plug-in spends after the last byte: Wine's start of
knqp.exe is the same for both. Writes wine_end_tick.csv beside the other results.

  xvfb-run -a bench/run_wine_end_tick.py --build build/mingw-i686 --native build/native \\
      --before-dll /path/to/older/KNBootloader.dll
"""

import argparse
import csv
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import run_line_bench as bench
import run_wine_bench as winebench

BAUD = 57600


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="mingw build dir holding host/knqp.exe")
    parser.add_argument("--native", required=True, help="native build dir holding sim/knqp-sim")
    parser.add_argument("--before-dll", required=True, help="the build to compare against")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--results", default=bench.RESULTS)
    opts = parser.parse_args()
    sim = os.path.join(os.path.abspath(opts.native), "sim", "knqp-sim")
    host = os.path.join(os.path.abspath(opts.build), "host")

    tmp, prefix, env, link = winebench.prefix_with_com1("knqp-wine-tick-")
    builds = {"before": os.path.abspath(opts.before_dll),
              "after": os.path.join(host, "KNBootloader.dll")}
    for name, dll in builds.items():
        drive = os.path.join(prefix, "drive_c", name)
        os.makedirs(drive)
        for file in ("knqp.exe", "devices.toml"):
            shutil.copy(os.path.join(host, file), drive)
        shutil.copy(dll, drive)
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env)
    time.sleep(1)
    print("load average at start:", os.getloadavg(), flush=True)

    def run(name):
        if os.path.lexists(link):
            os.unlink(link)
        work = tempfile.mkdtemp(dir=tmp)
        proc = subprocess.Popen([sim, "--device", bench.DEVICE, "--log",
                                 os.path.join(work, "sim.log"), "--link", link, "--baud",
                                 str(BAUD), "--flash-timing"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        proc.stdout.readline()
        knqp = ["wine", "C:\\%s\\knqp.exe" % name, "-d", bench.DEVICE, "-p", "COM1", "-b",
                str(BAUD), "-a", "program", "-r", "0:7fff", "read", "C:\\%s\\read.hex" % name]
        errors = os.path.join(work, "knqp.err")
        began = time.monotonic()
        with open(errors, "w") as err:
            done = subprocess.run(["timeout", "600"] + knqp, env=env, stdout=subprocess.DEVNULL,
                                  stderr=err)
        process = time.monotonic() - began
        os.killpg(proc.pid, bench.signal.SIGINT)
        proc.communicate(timeout=60)
        if done.returncode != 0:
            raise RuntimeError("knqp.exe read failed: %s" % open(errors).read()[-2000:])
        counters, events = bench.parse_log(os.path.join(work, "sim.log"))
        row = {"build": name, "baud": BAUD}
        row.update(bench.figures(BAUD, bench.PROGRAM_BYTES, process, counters, events))
        row["beyond_line_s"] = round(row["process_s"] - row["line_s"], 4)
        print(row, flush=True)
        return row

    rows = [run(name) for _ in range(opts.rounds) for name in builds]
    with open(os.path.join(os.path.abspath(opts.results), "wine_end_tick.csv"), "w",
              newline="") as f:
        out = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        out.writeheader()
        out.writerows(rows)
    for name in builds:
        beyond = [r["beyond_line_s"] for r in rows if r["build"] == name]
        print("%s: process - line, median %.3f s, min %.3f s, max %.3f s over %d" %
              (name, statistics.median(beyond), min(beyond), max(beyond), len(beyond)))
    print("load average at end:", os.getloadavg())
    server.terminate()
    server.wait(timeout=30)
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
