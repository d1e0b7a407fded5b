#!/usr/bin/env python3
"""Every device a user is offered works, and what knqp reads from users has bounds and words.

  every_device_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
  every_device_e2e.py ... device:NAME     program, verify and read NAME on both boards

The device cases take the device's layout from the database with Python's own TOML reader, write
a file that fills every hex window from the default range on, and check it on knqp-sim and on the
embedded board.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_e2e import World, expect_in  # noqa: E402
from knqp_harness import (END, case_parser, case_table, devices_of, expect_equal,  # noqa: E402
                          hex_bytes, hex_text, record, run_cases, start_sim, stop_sim)

CASES, case = case_table()


def embedded(w, *args, **kwargs):
    """knqp against the embedded simulated board."""
    return w.run("--sim", *args, **kwargs)


def pattern_file(device):
    """Intel HEX text filling every hex window (program memory from the boot block on), and the
    bytes it holds."""
    data = {}
    for area, window in device.get("hex", {}).items():
        first = window["hex_start"]
        if area == "program":
            first += device.get("boot_block", 0)
        for address in range(first, window["hex_start"] + window["length"]):
            value = (address * 7 + (address >> 8) * 3 + 1) & 0xFF
            # Family 0 program words hold three bytes; the fourth reads back 0.
            if area == "program" and device["family"] == 0 and address % 4 == 3:
                value = 0
            data[address] = value
    return hex_text(data), data


def check_device(w, name, device, board):
    text, data = pattern_file(device)
    image = w.write(name + ".hex", text)
    for command in (["program", image], ["verify", image], ["read", w.path("back.hex")]):
        r = board(*command)
        if r.status != 0:
            raise AssertionError("%s %s: %r" % (name, command[0], r))
    back = hex_bytes(w.path("back.hex"))
    differing = [a for a, v in data.items() if back.get(a) != v]
    if differing:
        raise AssertionError("%s: %d bytes read back differ, the first at 0x%X" %
                             (name, len(differing), differing[0]))


def run_device(w, name, database):
    device = devices_of(database)[name]
    if not device.get("hex"):
        raise AssertionError(name + " gives no hex window: nothing of it can be programmed")
    dump = w.path("sim-dump.hex")
    process, port = start_sim(w.sim_path, name, database, dump)
    try:
        check_device(w, name, device,
                     lambda *a: w.run("--database", database, "-d", name, "-p", port, *a))
    finally:
        stop_sim(process, timeout=10)
    check_device(w, name, device, lambda *a: embedded(w, "--database", database, "-d", name, *a))


TEST_DATABASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                             "test-devices.toml")


@case
def the_calibration_word_survives(w):
    """KV128-CAL keeps a factory value at 0x3FFF, the top of program memory, in the erase row
    of the range's end: program and erase keep it unless the file gives another."""
    device = ["--database", TEST_DATABASE, "-d", "KV128-CAL"]
    factory = 0x5C  # what knqp-sim's fresh board holds there
    image = w.write("image.hex", hex_text({0x200 + i: i for i in range(64)}))
    dump = w.path("cal-dump.hex")
    process, port = start_sim(w.sim_path, "KV128-CAL", TEST_DATABASE, dump)
    try:
        r = w.run(*device, "-p", port, "program", image)
        expect_equal("program status (%r)" % r, r.status, 0)
        expect_in("program", "keeps the board's value 0x5C, read first", r.out)
        expect_in("program", "Verify OK", r.out)
        r = w.run(*device, "-p", port, "erase")
        expect_equal("erase status (%r)" % r, r.status, 0)
    finally:
        stop_sim(process, timeout=10)
    expect_equal("calibration word after program and erase", hex_bytes(dump).get(0x3FFF), factory)
    # A file that holds it writes it.
    held = w.write("held.hex", hex_text({0x200: 0x12, 0x3FFF: 0x77}))
    process, port = start_sim(w.sim_path, "KV128-CAL", TEST_DATABASE, dump)
    try:
        r = w.run(*device, "-p", port, "program", held)
        expect_equal("program status (%r)" % r, r.status, 0)
        if "read first" in r.out:
            raise AssertionError("read the calibration word the file holds: %r" % r.out)
    finally:
        stop_sim(process, timeout=10)
    expect_equal("calibration word from the file", hex_bytes(dump).get(0x3FFF), 0x77)


@case
def hex_from_standard_input(w):
    good = record(0x0200, 0, range(16)) + END
    with open(w.write("in.hex", good)) as f:
        r = embedded(w, "-d", "KV176-32K", "program", "-", stdin=f)
    expect_equal("program - status", r.status, 0)
    with open(w.path("in.hex")) as f:
        r = embedded(w, "-d", "KV176-32K", "verify", "-", stdin=f)
    expect_equal("verify - status", r.status, 0)
    expect_in("verify -", "Verify OK", r.out)


@case
def hex_input_has_bounds_and_words(w):
    good = record(0x0200, 0, range(16))
    other = record(0x0208, 0, [0xAA] * 4)
    os.mkfifo(w.path("pipe"))
    table = [
        # what, FILE (None: standard input), text, the message
        ("two files joined", "cat.hex", good + END + good + END,
         "cat.hex:3: a record after the end-of-file record of line 2"),
        ("records that disagree", "both.hex", good + other + END,
         "both.hex:2: overlaps line 1 with other data at 0x00000208"),
        ("a NUL byte", "nul.hex", good + "\0" + END, "nul.hex:2: a NUL byte"),
        ("a byte-order mark", "bom.hex", "\ufeff" + good + END,
         "bom.hex:1: the file starts with a byte-order mark"),
        ("CR-only line ends", "cr.hex", (good + END).replace("\n", "\r"),
         "cr.hex:1: lines end in a carriage return alone"),
        ("another format", "srec.hex", "S00600004844521B\nS9030000FC\n",
         "srec.hex:1: not Intel HEX"),
        ("a directory", ".", None, ".: is a directory"),
        ("a FIFO", "pipe", None, "pipe: is not a regular file"),
        ("a device", "/dev/zero", None, "/dev/zero: is not a regular file"),
    ]
    for what, name, text, message in table:
        if text is not None:
            with open(w.path(name), "w", newline="") as f:
                f.write(text)
        r = embedded(w, "-d", "KV176-32K", "verify", name, timeout=20)
        if r.status != 2 or not r.err.startswith("knqp: " + message):
            raise AssertionError("%s: expected exit 2 and %r, got %r" % (what, message, r))
    # An endless line is refused at once rather than held.
    with open("/dev/zero", "rb") as zero:
        r = embedded(w, "-d", "KV176-32K", "verify", "-", stdin=zero, timeout=20)
    expect_equal("verify - </dev/zero", (r.status, r.err.strip()),
                 (2, "knqp: standard input:1: a NUL byte: this is not a text file"))
    line = subprocess.Popen(["sh", "-c", "printf :; exec tr '\\0' 0 </dev/zero"],
                            stdout=subprocess.PIPE)
    r = embedded(w, "-d", "KV176-32K", "verify", "-", stdin=line.stdout, timeout=20)
    line.kill()
    line.wait()
    expect_equal("an endless line", (r.status, r.err.strip()),
                 (2, "knqp: standard input:1: longer than the longest record (521 characters)"))
    expect_equal("the embedded board was never started",
                 os.path.exists(w.path("state/knqp/KV176-32K.state")), False)


@case
def device_names_ignore_case_and_are_suggested(w):
    r = embedded(w, "-d", "kv176-32k", "program", w.sample)
    expect_in("-d kv176-32k: %r" % r, "Device Type: KV176-32K", r.out)
    r = embedded(w, "-d", "KV176-23K", "enable")
    expect_equal("misspelt", (r.status, r.err),
                 (2, "knqp: unknown device 'KV176-23K'; did you mean 'KV176-32K'? "
                     "(see `knqp devices` for the known ones)\n"))


@case
def the_bundled_database_offers_what_users_have(w):
    r = embedded(w, "devices")
    expect_equal("knqp devices", r.out,
                 "Devices:\n"
                 "  KV176-32K  family 176  32 KiB flash, 256 bytes EEPROM, 8 ID bytes, 14 "
                 "configuration bytes\n"
                 "  KV128-16K  family 128  16 KiB flash, 128 bytes EEPROM, 8 ID bytes, 8 "
                 "configuration bytes\n"
                 "  KD24-16KW  family 0    16K words of 24-bit flash, 4 KiB EEPROM, 2 ID words, "
                 "12 configuration words\n"
                 "  KV176-64K  family 176  64 KiB flash, 256 bytes EEPROM, 8 ID bytes, 14 "
                 "configuration bytes\n")


@case
def an_installed_sim_reads_no_source_database(w):
    prefix = w.path("prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    sim = os.path.join(prefix, "bin", "knqp-sim")
    shutil.copy2(w.sim_path, sim)
    p = subprocess.run([sim, "--device", "KV176-32K"], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)
    expect_equal("knqp-sim without its data", (p.returncode, p.stdout.decode(), p.stderr.decode()),
                 (2, "", "knqp-sim: no device database found; give one with --database FILE\n"))


def main():
    parser = case_parser()
    parser.add_argument("--database", help="the database of the device cases")
    args = parser.parse_args()
    if args.case and args.case.startswith("device:"):
        name = args.case[len("device:"):]
        database = args.database or os.path.join(args.data, "devices.toml")
        CASES[args.case] = lambda w: run_device(w, name, database)
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
