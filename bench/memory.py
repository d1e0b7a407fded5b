#!/usr/bin/env python3
"""Memory benchmark: knqp's peak resident memory for program and read of a large device.

    bench/memory.py [BUILD_DIR] [--only DEVICE]

For the largest device of the bundled database and for a 16 MiB (24-bit) device of
bench/memory-devices.toml, programs an image that fills every area (program memory above the
boot block) into a knqp-sim target and reads the device back into a HEX file, each under
/usr/bin/time. The target runs unthrottled (no --baud): peak memory does not depend on the
line's speed, and a 16 MiB image at 57600 baud would take about an hour each way. Prints device,
operation, the device's memory, knqp's peak RSS, the goal (2 x the memory + 8 MiB), pass or
fail, and the 1-minute load average at the start and at the end.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def intel_hex(path, ranges, padded=(), seed=1):
    """Random data over every (first, last) hex address range: nothing blank to skip. In the
    ranges of `padded` every fourth byte is 0, as in the image of three-byte program words."""
    rnd = random.Random(seed)
    with open(path, "w") as out:
        upper = -1
        for first, last in ranges:
            address = first
            while address <= last:
                if address >> 16 != upper:
                    upper = address >> 16
                    record = bytes([2, 0, 0, 4, upper >> 8, upper & 0xFF])
                    out.write(":%s%02X\n" % (record.hex().upper(), -sum(record) & 0xFF))
                n = min(32, last - address + 1, 0x10000 - (address & 0xFFFF))
                data = bytearray(rnd.randbytes(n))
                if (first, last) in padded:
                    for i in range(n):
                        if (address + i) % 4 == 3:
                            data[i] = 0
                record = bytes([n, (address >> 8) & 0xFF, address & 0xFF, 0]) + data
                out.write(":%s%02X\n" % (record.hex().upper(), -sum(record) & 0xFF))
                address += n
        out.write(":00000001FF\n")


def device_map(knqp, database, name):
    """The device's areas as `knqp devices NAME` shows them: [(area, bytes, hex first, hex last)]
    with the boot block's last address and the family."""
    text = subprocess.run([knqp, "--database", database, "devices", name], check=True,
                          capture_output=True, text=True).stdout
    areas = []
    boot_end = -1
    family = int(re.search(r"\(family (\d+)\)", text).group(1))
    for line in text.splitlines():
        m = re.match(r"\s+(\w+)\s+0x[0-9A-F]+ - 0x[0-9A-F]+\s+(\d+) bytes\s+hex 0x([0-9A-F]+) - "
                     r"0x([0-9A-F]+)", line)
        if m:
            areas.append((m.group(1), int(m.group(2)), int(m.group(3), 16), int(m.group(4), 16)))
        m = re.match(r"\s+boot block\s+0x[0-9A-F]+ - 0x([0-9A-F]+)", line)
        if m:
            boot_end = int(m.group(1), 16)
    return areas, boot_end, family


def largest_device(knqp, database):
    text = subprocess.run([knqp, "--database", database, "devices"], check=True,
                          capture_output=True, text=True).stdout
    names = [m.group(1) for m in re.finditer(r"^\s+(\S+)\s+family", text, re.M)]
    return max(names, key=lambda n: sum(a[1] for a in device_map(knqp, database, n)[0]))


def start_target(sim, database, device, work):
    port_file = os.path.join(work, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    out = open(port_file, "w")
    target = subprocess.Popen([sim, "--device", device, "--database", database], stdout=out,
                              stderr=subprocess.DEVNULL)
    for _ in range(100):
        with open(port_file) as f:
            port = f.readline().strip()
        if port:
            return target, port
        time.sleep(0.05)
    target.kill()
    sys.exit("memory.py: knqp-sim gave no port")


def peak_rss(knqp, arguments, work):
    """knqp's peak RSS in KiB and its wall time, under /usr/bin/time."""
    usage = os.path.join(work, "usage")
    started = time.monotonic()
    run = subprocess.run(["/usr/bin/time", "-o", usage, "-f", "%M", knqp] + arguments,
                         cwd=work, capture_output=True, text=True)
    took = time.monotonic() - started
    if run.returncode != 0:
        sys.exit("memory.py: knqp %s failed:\n%s%s" % (" ".join(arguments), run.stdout,
                                                       run.stderr))
    with open(usage) as f:
        return int(f.read().split()[-1]), took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/native")
    parser.add_argument("--only", help="only this device")
    args = parser.parse_args()
    knqp_built = os.path.join(args.build, "host", "knqp")
    sim = os.path.join(args.build, "sim", "knqp-sim")
    for path in (knqp_built, sim, "/usr/bin/time"):
        if not os.path.exists(path):
            sys.exit("memory.py: %s is missing; build knqp and knqp-sim in %s" %
                     (path, args.build))
    load_start = load_average()
    work = tempfile.mkdtemp(prefix="knqp-memory-bench.")
    try:
        # A private copy, so that the plug-in's port file stays out of the way.
        for name in ("knqp", "libKNBootloader.so", "devices.toml"):
            shutil.copy(os.path.join(args.build, "host", name), work)
        with open(os.path.join(work, "KNBootLdrport.txt"), "w") as f:
            f.write("0\n")
        os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
        knqp = os.path.join(work, "knqp")
        bundled = os.path.join(work, "devices.toml")
        cases = [(bundled, largest_device(knqp, bundled)),
                 (os.path.join(SOURCE, "bench", "memory-devices.toml"), "KV176-16M")]
        rows = []
        for database, device in cases:
            if args.only and device != args.only:
                continue
            areas, boot_end, family = device_map(knqp, database, device)
            memory = sum(a[1] for a in areas)
            ranges = [(max(first, boot_end + 1) if area == "program" else first, last)
                      for area, _, first, last in areas]
            # Family 0 keeps each three-byte program word in four image bytes.
            padded = [r for r, a in zip(ranges, areas) if a[0] == "program" and family == 0]
            image = os.path.join(work, device + ".hex")
            intel_hex(image, ranges, padded)
            target, port = start_target(sim, database, device, work)
            try:
                common = ["--database", database, "-d", device, "-p", port, "-y"]
                for operation, words in (("program", ["program", image]),
                                         ("read", ["read", os.path.join(work, "back.hex")])):
                    rss, took = peak_rss(knqp, common + words, work)
                    rows.append((device, operation, memory, rss * 1024, took))
                    print("  %s %s: %.1f s" % (device, operation, took), flush=True)
            finally:
                target.terminate()
                target.wait()
            os.remove(image)
        load_end = load_average()
        print("%-10s %-8s %12s %12s %12s  %s" % ("device", "op", "memory", "peak RSS", "goal",
                                                  "result"))
        for device, operation, memory, rss, _ in rows:
            goal = 2 * memory + 8 * MIB
            print("%-10s %-8s %8.2f MiB %8.2f MiB %8.2f MiB  %s" %
                  (device, operation, memory / MIB, rss / MIB, goal / MIB,
                   "pass" if rss <= goal else "fail"))
        print("load average (1 min): %s at start, %s at end" % (load_start, load_end))
        return 0 if all(r[3] <= 2 * r[2] + 8 * MIB for r in rows) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
