#!/usr/bin/env python3
"""Board variety: knqp against healthy boards unlike the simulator's own default one, each of
which must work and be left holding exactly what was asked, nothing else changed.

Every bundled device; flash rows, EEPROM and configuration bytes slow to write; every answer
late; a USB adapter's latency timer; a bootloader whose acknowledgements echo the request's
header; a range that starts and ends inside erase rows. Program (with its read-back), read,
verify and erase, judged from the board's memory dump, or from the file read.

  board_variety.py --bin BUILD/host --sim BUILD/sim/knqp-sim --source SOURCE [CASE...]
"""
import argparse
import os
import shutil
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_harness import devices_of, hex_bytes, hex_text, start_sim, stop_sim  # noqa: E402
from matrix_world import Install, pattern  # noqa: E402


class Layout:
    """Where a device's areas sit in hex files, and how its flash holds what the plug-in
    writes: family 0 packs two three-byte words into each 8-byte program block and swaps the
    bytes of each EEPROM address pair; the other families store the image as it is."""

    def __init__(self, device):
        self.device = device
        self.windows = {area: range(w["hex_start"], w["hex_start"] + w["length"])
                        for area, w in device["hex"].items()}
        self.packed = device["family"] == 0

    def area_of(self, address):
        for area, window in self.windows.items():
            if address in window:
                return area
        return None

    def view(self, raw):
        """What the plug-in reads back from flash holding `raw` ({hex address: byte})."""
        if not self.packed:
            return dict(raw)
        seen = dict(raw)
        for base in range(self.windows["program"].start, self.windows["program"].stop, 8):
            f = [raw.get(base + j) for j in range(8)]
            if None in f:
                continue
            for j, v in enumerate([f[1], f[0], f[3], 0, f[5], f[4], f[2], 0]):
                seen[base + j] = v
        for a in self.windows.get("eeprom", []):
            if a ^ 1 in raw:
                seen[a] = raw[a ^ 1]
        return seen

    def stored(self, image):
        """The flash bytes that the plug-in's writes of `image` leave (the inverse of view for
        images whose fourth word bytes are 0)."""
        if not self.packed:
            return dict(image)
        flash = dict(image)
        for base in range(self.windows["program"].start, self.windows["program"].stop, 8):
            i = [image.get(base + j) for j in range(8)]
            if None in i:
                continue
            for j, v in enumerate([i[1], i[0], i[6], i[2], i[5], i[4], i[6], i[7]]):
                flash[base + j] = v
        for a in self.windows.get("eeprom", []):
            if a ^ 1 in image:
                flash[a] = image[a ^ 1]
        return flash


def image_for(layout, program, areas, seed):
    """A file's bytes: the program range and the whole of each other area named."""
    data = {}
    for area in areas:
        window = program if area == "program" else layout.windows[area]
        data.update(pattern(seed + len(data), window))
    if layout.packed and "program" in areas:
        for a in program:
            if a % 4 == 3:
                data[a] = 0  # the fourth byte of a three-byte word
    return data


class Case:
    def __init__(self, name, operation, device, program, areas=("program", "eeprom", "config",
                 "id"), sim=(), database="data", knqp=()):
        self.name, self.operation, self.device = name, operation, device
        self.program = program  # the range, hex addresses
        self.areas = list(areas)
        self.sim = list(sim)  # knqp-sim options of the board
        self.database = database  # "data": the bundled one; "tests": the tests' own
        self.knqp = list(knqp)


def bundled_cases(devices):
    """Each bundled device with the four operations, on the default board."""
    cases = []
    for name, device in devices.items():
        boot = device.get("boot_block", 0)
        program = range(boot, boot + 0x400)
        for operation in ("program", "read", "verify", "erase"):
            cases.append(Case("%s %s" % (name, operation), operation, name, program))
    return cases


KV = range(0x200, 0x1000)  # KV176-32K from the boot block, 56 erase rows


def variety_cases():
    # knqp and the board at the same speed, the line's bytes at their time.
    line = ["--baud", "57600"]
    slow_rows = line + ["--erase-ms", "30"]
    cases = [
        # A KV176-64K erased whole behind a 16 ms adapter, 30 ms a row: 1017 acknowledgements,
        # each inside its deadline.
        Case("erase rows 30 ms, 16 ms adapter, KV176-64K", "erase", "KV176-64K",
             range(0x200, 0x10000), sim=slow_rows + ["--latency", "16"]),
        Case("erase rows 30 ms, program", "program", "KV176-32K", KV, sim=slow_rows),
        Case("erase rows 100 ms, erase", "erase", "KV176-32K", range(0x200, 0x2000),
             sim=line + ["--erase-ms", "100"]),
        Case("erase rows 100 ms, program", "program", "KV176-32K", range(0x200, 0x800),
             sim=line + ["--erase-ms", "100"]),
        # EEPROM and configuration bytes at 15 ms each: 120 ms an 8-byte EEPROM block.
        Case("EEPROM and configuration 15 ms a byte, KV128-16K", "program", "KV128-16K",
             range(0x200, 0x400), sim=line + ["--eeprom-ms", "15", "--config-ms", "15"]),
        Case("EEPROM 15 ms a byte, all 4 KiB of a KD24-16KW", "program", "KD24-16KW",
             range(0x400, 0x800), areas=["eeprom"], sim=line + ["--eeprom-ms", "15"]),
        Case("flash at its default times, 9600 baud", "program", "KV176-32K", range(0x200, 0x400),
             sim=["--flash-timing", "--baud", "9600"]),
    ]
    for operation in ("program", "read", "verify", "erase"):
        cases.append(Case("every answer 100 ms late, " + operation, operation, "KV176-32K",
                          range(0x200, 0x400), sim=line + ["--fault", "slow:1:100"]))
    for operation in ("program", "erase"):
        cases.append(Case("acknowledgements echo the header, " + operation, operation,
                          "KV176-32K", KV, sim=["--echo-ack"]))
    # A device whose range unit is 2 addresses: the range shares a row at each end.
    for operation in ("program", "read", "verify", "erase"):
        cases.append(Case("range inside erase rows (0x1012-0x1051), " + operation, operation,
                          "RULE-176-NO-OPTION", range(0x1012, 0x1052), areas=["program"],
                          database="tests"))
    return cases


class Runner:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="knqp-variety-")
        self.databases = {"data": os.path.join(args.source, "data", "devices.toml"),
                          "tests": os.path.join(args.source, "tests", "data", "test-devices.toml")}
        self.devices = {key: devices_of(path) for key, path in self.databases.items()}

    def write(self, directory, name, data):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write(hex_text(data))
        return path

    def run(self, c):
        directory = tempfile.mkdtemp(prefix="case-", dir=self.root)
        install = Install(self.args.bin, directory)
        database = self.databases[c.database]
        layout = Layout(self.devices[c.database][c.device])
        every = {a for window in layout.windows.values() for a in window}
        # What the board held before: a bootloader, and an older image everywhere else.
        before = {a: (a * 7 + (a >> 8) + 3) & 0xFF for a in every}
        file_data = image_for(layout, c.program, c.areas, 11)
        if c.operation == "verify":
            # The board already holds the file.
            before.update(layout.stored(file_data))
        load = self.write(directory, "load.hex", before)
        dump = os.path.join(directory, "dump.hex")
        process, port = start_sim(self.args.sim, c.device, database, dump,
                                  ["--load", load] + c.sim, error=RuntimeError)
        args = ["--database", database, "-d", c.device, "-p", port,
                "-r", "%X:%X" % (c.program.start, c.program.stop - 1)] + c.knqp
        if "--baud" in c.sim:
            args += ["-b", c.sim[c.sim.index("--baud") + 1]]
        out_file = os.path.join(directory, "read.hex")
        image = self.write(directory, "image.hex", file_data)
        if c.operation == "program":
            args += ["program", image]
        elif c.operation == "verify":
            args += ["verify", image]
        elif c.operation == "read":
            args += ["--areas", ",".join(c.areas), "read", out_file]
        else:
            args += ["erase"]
        start = time.monotonic()
        status, out, err, _ = install.run(args, directory, 900)
        seconds = time.monotonic() - start
        stop_sim(process, timeout=30)
        process.stdout.close()
        process.stderr.close()
        problems = []
        success = {"program": "Verify OK:", "verify": "Verify OK:", "read": "\nWrote ",
                   "erase": "Erasing complete."}[c.operation]
        if status != 0 or success not in out:
            problems.append("exit %s without %r" % (status, success.strip()))
        after = hex_bytes(dump)
        problems += self.judge(c, layout, every, before, after, file_data, out_file)
        result = {"case": c.name, "seconds": round(seconds, 1), "problems": problems}
        if problems:
            result["transcript"] = (out + err)[-1500:]
        else:
            shutil.rmtree(directory, ignore_errors=True)
        return result

    def judge(self, c, layout, every, before, after, file_data, out_file):
        """What differs from what was asked, on the board or in the file read."""
        program = set(c.program)
        changed = set()  # addresses the operation was asked to change
        expected = {}  # what they must then hold, as the plug-in reads them back
        if c.operation == "program":
            changed = set(file_data)
            expected = file_data
        elif c.operation == "erase":
            changed = program | set(layout.windows.get("id", []))
            expected = {a: 0xFF for a in changed}
        problems = []
        seen = layout.view(after)
        # Erased flash reads back as the plug-in sees it; compare erased bytes on the flash.
        wrong = sorted(a for a in changed if (after if c.operation == "erase" else seen).get(a)
                       != expected[a])
        if wrong:
            problems.append("%d bytes not as asked, first 0x%X" % (len(wrong), wrong[0]))
        kept = sorted(a for a in every - changed if after.get(a) != before[a])
        if kept:
            problems.append("%d bytes changed that were not to change, first 0x%X"
                            % (len(kept), kept[0]))
        if c.operation == "read":
            got = hex_bytes(out_file) if os.path.exists(out_file) else {}
            wanted = set()
            for area in c.areas:
                wanted |= program if area == "program" else set(layout.windows[area])
            differ = sorted(a for a in wanted if got.get(a) != seen.get(a))
            if differ or len(got) != len(wanted):
                problems.append("the file read differs from the board at %d addresses (%d "
                                "bytes in it, %d asked)" % (len(differ), len(got), len(wanted)))
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KN_FAULT_JOBS", "6")))
    parser.add_argument("cases", nargs="*", help="only the cases whose names hold one of these")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    runner = Runner(args)
    cases = bundled_cases(runner.devices["data"]) + variety_cases()
    if args.cases:
        cases = [c for c in cases if any(words in c.name for words in args.cases)]
    start = time.monotonic()
    # The longest first, so that the group ends soon after its longest case.
    order = sorted(cases, key=lambda c: ("64K" not in c.name, "KD24" not in c.name))
    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(runner.run, order))
    shutil.rmtree(runner.root, ignore_errors=True)
    for r in sorted(results, key=lambda r: [c.name for c in cases].index(r["case"])):
        print("%s %6.1f s  %s" % ("FAIL" if r["problems"] else "ok  ", r["seconds"], r["case"]))
        for p in r["problems"]:
            print("       " + p)
        if r.get("transcript"):
            print("       --- output\n       " + r["transcript"].replace("\n", "\n       "))
    bad = [r for r in results if r["problems"]]
    print("%d cases in %.0f s, %d failing" % (len(results), time.monotonic() - start, len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
