#!/usr/bin/env python3
"""knqp --json end to end: the records of single runs and of gangs, each line validated against
the schema, and their values checked against what the boards hold and what knqp printed.

  knqp_json_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data --schema FILE CASE
"""
import datetime
import hashlib
import json
import os
import signal
import subprocess
import sys
import time

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import knqp_e2e  # noqa: E402
from knqp_harness import (case_table, expect_equal, hex_bytes, hex_text,  # noqa: E402
                          run_cases)

CASES, case = case_table()
SCHEMA = None
DEVICE = "KV176-32K"

# KV176-32K in hex-file addresses: program memory above the boot block, ID and EEPROM.
PROGRAM = range(0x200, 0x8000)
ID = range(0x200000, 0x200008)
EEPROM = range(0xF00000, 0xF00100)


def records(text):
    """The records of a --json output, each line one object valid against the schema."""
    if text and not text.endswith("\n"):
        raise AssertionError("the last record has no line end: %r" % text[-80:])
    found = []
    for line in text.splitlines():
        value = json.loads(line)
        jsonschema.validate(value, SCHEMA, cls=jsonschema.Draft202012Validator)
        found.append(value)
    return found


def records_in(path):
    with open(path, encoding="utf-8") as f:
        return records(f.read())


def one_record(path):
    found = records_in(path)
    expect_equal("records in %s" % path, len(found), 1)
    return found[0]


def wait_for(path, words, seconds=30):
    """Waits until the file holds words: knqp has reached that point of its run."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and words in open(path, errors="replace").read():
            return
        time.sleep(0.05)
    raise AssertionError("%s never said %r within %d s" % (path, words, seconds))


def write_hex(path, image):
    """{address: byte} as an Intel HEX file."""
    with open(path, "w") as f:
        f.write(hex_text(image))
    return path

def sha_of(image):
    """SHA-256 of the bytes in ascending address order."""
    return hashlib.sha256(bytes(image[a] for a in sorted(image))).hexdigest()


def within(image, *areas):
    return {a: v for a, v in image.items() if any(a in area for area in areas)}


def expect_recent(what, started, duration):
    when = datetime.datetime.strptime(started, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc)
    age = (datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()
    if not 0 <= age < 120 or not 0 < duration < age + 1:
        raise AssertionError("%s: started %s (%.1f s ago), took %.3f s" % (what, started, age,
                                                                           duration))


class World(knqp_e2e.World):
    def sim_slow(self):
        s = self.sim()
        s.stop()
        s.process, s.port = knqp_e2e.start_sim(
            self.sim_path, DEVICE, os.path.join(self.bin, "devices.toml"), s.dump,
            ["--baud", "9600", "--flash-timing", "--log", s.dump + ".log"])
        s.log = s.dump + ".log"
        return s

    def version(self):
        return self.run("--version").out.split()[-1]

    def records_of_stdout(self, r):
        return records(r.out)


@case
def program_records_what_it_wrote(w):
    r = w.run("-d", DEVICE, "--sim", "--sim-reset", "--json", w.path("r.json"), "program",
              w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    rec = one_record(w.path("r.json"))
    expect_recent("program", rec["started"], rec["duration_s"])
    port_device = rec.pop("port_device")
    if not port_device.startswith("/dev/pts/"):
        raise AssertionError("the embedded board's pty: %r" % port_device)
    texts = rec.pop("texts")
    # The plug-in's texts, whole and in order, as standard output showed them.
    if "".join(texts) not in r.out or "Programming Succeeded" not in texts[9]:
        raise AssertionError("texts %r\nnot as in\n%s" % (texts, r.out))
    # The sample holds 16 of the 256 EEPROM bytes; the blank board's others were read first.
    sample = hex_bytes(w.sample)
    written = dict(sample)
    written.update({a: 0xFF for a in EEPROM if a not in sample})
    del rec["started"], rec["duration_s"]
    if None in rec.pop("phases").values():
        raise AssertionError("a phase of program is missing")
    expect_equal("record", rec, {
        "record": "board", "schema": SCHEMA["$id"], "schema_version": 2,
        "knqp_version": w.version(), "device": DEVICE, "port": "sim", "port_usb": None,
        "baud": 9600, "operation": "program", "areas": ["program", "id", "eeprom"],
        "range": {"start": 0x200, "end": 0x7FFF},
        "files": [{"path": w.sample, "format": "hex", "sha256": file_sha(w.sample)}],
        "result": "ok", "exit_status": 0, "error": None, "output_closed": False,
        # Read first: the EEPROM; read back: it, the ID locations and the sample's one block.
        "bytes": {"written": 32520, "read": 256 + 256 + 8 + 128, "compared": 256 + 8 + 128,
                  "differing": 0},
        "bytes_by_area": {
            "program": {"written": 32256, "read": 128, "compared": 128, "differing": 0},
            "id": {"written": 8, "read": 8, "compared": 8, "differing": 0},
            "eeprom": {"written": 256, "read": 512, "compared": 256, "differing": 0}},
        "read_back": "blocks written", "first_differences": [], "sha256": sha_of(written),
        "firmware": None})


@case
def program_of_a_range_records_what_it_wrote_inside_the_range(w):
    # The file runs on past the range's end: those bytes are left out, and not counted.
    r = w.run("-d", DEVICE, "--sim", "--sim-reset", "--json", w.path("r.json"), "-a",
              "program,id", "-r", "200:23f", "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    rec = one_record(w.path("r.json"))
    sample = hex_bytes(w.sample)
    inside = within(sample, range(0x200, 0x240), ID)
    expect_equal("sha256", rec["sha256"], sha_of(inside))
    # The read block 0x200-0x27F runs past the range: read before and after, and compared whole.
    expect_equal("bytes written", (rec["bytes"]["written"], rec["bytes_by_area"]["program"]),
                 (0x40 + 8, {"written": 0x40, "read": 0x100, "compared": 0x80, "differing": 0}))
    # What the warning calls left out is not on the board.
    r = w.run("-d", DEVICE, "--sim", "-a", "program", "read", w.path("b.hex"))
    held = hex_bytes(w.path("b.hex"))
    expect_equal("above the range", {a: held[a] for a in range(0x240, 0x280)},
                 {a: 0xFF for a in range(0x240, 0x280)})


def file_sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@case
def records_name_their_schema_files_areas_and_phases(w):
    # Erasing a row takes 2 ms on this board: the erase phase is long enough to be seen.
    sim = w.sim()
    sim.stop()
    sim.process, sim.port = knqp_e2e.start_sim(
        w.sim_path, DEVICE, os.path.join(w.bin, "devices.toml"), sim.dump, ["--erase-ms", "2"])
    eeprom = write_hex(w.path("e.hex"), {0xF00080: 1, 0xF00081: 2})
    r = w.run("-d", DEVICE, "-p", sim.port, "--json", w.path("p.json"), "program", w.sample,
              eeprom)
    expect_equal("exit status (%r)" % r, r.status, 0)
    rec = one_record(w.path("p.json"))
    expect_equal("schema", (rec["schema"], rec["schema_version"]),
                 (SCHEMA["$id"], SCHEMA["$defs"]["version"]["const"]))
    expect_equal("files", rec["files"], [
        {"path": w.sample, "format": "hex", "sha256": file_sha(w.sample)},
        {"path": eeprom, "format": "hex", "sha256": file_sha(eeprom)}])
    expect_equal("bytes by area", rec["bytes_by_area"], {
        "program": {"written": 32256, "read": 128, "compared": 128, "differing": 0},
        "id": {"written": 8, "read": 8, "compared": 8, "differing": 0},
        "eeprom": {"written": 256, "read": 512, "compared": 256, "differing": 0}})
    phases = rec["phases"]
    # 504 rows of 64 addresses and the ID block, 2 ms each; the reads, of a few blocks without
    # line timing, may take less than the millisecond a record gives.
    if not (phases["erase_s"] >= 505 * 0.002 and phases["write_s"] > 0 and
            phases["read_back_s"] is not None and phases["read_first_s"] is not None):
        raise AssertionError("phases %r" % phases)
    if sum(phases.values()) > rec["duration_s"]:
        raise AssertionError("phases %r take longer than the run, %r" % (phases,
                                                                          rec["duration_s"]))
    expect_equal("usb of a pseudo-terminal", rec["port_usb"], None)
    # Nothing read first, no read-back.
    r = w.run("-d", DEVICE, "-p", sim.port, "--json", w.path("n.json"), "-a", "program",
              "--no-verify", "program", w.sample)
    phases = one_record(w.path("n.json"))["phases"]
    expect_equal("phases not run", (phases["read_first_s"], phases["read_back_s"]), (None, None))
    # An ELF file is told by its first bytes, whatever its name, and recorded as one.
    elf = w.path("firmware.out")
    subprocess.run(["objcopy", "-I", "ihex", "-O", "elf32-little", w.sample, elf], check=True)
    r = w.run("-d", DEVICE, "-p", sim.port, "--json", w.path("elf.json"), "verify", elf)
    expect_equal("verify of the ELF file (%r)" % r, r.status, 0)
    expect_equal("its file", one_record(w.path("elf.json"))["files"],
                 [{"path": elf, "format": "elf", "sha256": file_sha(elf)}])
    # erase is its one phase.
    r = w.run("-d", DEVICE, "-p", sim.port, "--json", w.path("e.json"), "erase")
    phases = one_record(w.path("e.json"))["phases"]
    if not (phases.pop("erase_s") or 0) >= 505 * 0.002 or set(phases.values()) != {None}:
        raise AssertionError("phases of erase %r" % one_record(w.path("e.json"))["phases"])


@case
def every_failure_says_why_in_error(w):
    silent = knqp_e2e.SilentLine()
    damaged = w.sim(faults=["bad-checksum:1"])
    sample = hex_bytes(w.sample)
    board = dict(sample)
    board.update({0x200: 0x00, 0x203: 0x55})
    differing = w.sim(load=write_hex(w.path("board.hex"), board))
    table = [
        (["-p", "/dev/no-such-port", "enable"], "cannot open /dev/no-such-port: no such device"),
        (["-p", silent.port, "erase"], "no answer from the board on %s at 9600 baud. " %
         silent.port),
        (["-p", damaged.port, "enable"], "the board on %s answered, but its answers were "
         "damaged" % damaged.port),
        (["-p", differing.port, "verify", w.sample], "Verify failed: 2 of %d bytes differ" %
         len(sample)),
    ]
    for args, words in table:
        r = w.run("-d", DEVICE, "--json", w.path("f.json"), *args)
        expect_equal("exit status of %r (%r)" % (args, r), r.status, 1)
        rec = one_record(w.path("f.json"))
        expect_equal("%r" % args, rec["result"], "failed")
        if not (rec["error"] or "").startswith(words) or rec["error"] not in r.out + r.err:
            raise AssertionError("%r: error %r is not what knqp said:\n%r" % (args, rec["error"],
                                                                              r))


@case
def a_board_stopped_by_a_signal_is_stopped(w):
    line = knqp_e2e.SilentLine()
    p = subprocess.Popen([w.knqp, "-d", DEVICE, "-p", line.port, "--json", w.path("s.json"),
                          "--trace", w.path("s.trace"), "erase"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=w.env, cwd=w.root)
    wait_for(w.path("s.trace"), " TX ")
    p.send_signal(signal.SIGINT)
    err = p.communicate(timeout=30)[1]
    rec = one_record(w.path("s.json"))
    expect_equal("record", (rec["result"], rec["exit_status"], rec["error"].split(":")[0]),
                 ("stopped", p.returncode, "stopped"))
    if "knqp: " + rec["error"] not in err.decode():
        raise AssertionError("%r is not what knqp said: %r" % (rec["error"], err))
    expect_equal("exit status", p.returncode, 130)


@case
def a_gang_with_a_stopped_board_and_a_failing_one(w):
    # At 9600 baud with flash timing a board takes far longer than --fail-fast lets it.
    slow = [w.sim_slow() for _ in range(2)]
    missing = "/dev/no-such-port"
    ports = [slow[0].port, missing, slow[1].port]
    args = [a for port in ports for a in ("-p", port)]
    r = w.run("-d", DEVICE, "--fail-fast", *args, "--json", w.path("g.json"), "program",
              w.sample)
    expect_equal("exit status (%r)" % r, r.status, 1)
    found = records_in(w.path("g.json"))
    # A stopped board's error begins with the gang's reason, what its worker said following.
    expect_equal("records", [(x.get("board"), x["result"], x["error"].split(";")[0])
                             for x in found[:3]], [
        (slow[0].port, "stopped", "another board failed (--fail-fast)"),
        (missing, "failed", "cannot open %s: no such device" % missing),
        (slow[1].port, "stopped", "another board failed (--fail-fast)")])
    summary = found[3]
    expect_equal("summary", {k: summary[k] for k in ("ok", "failed", "stopped", "result",
                                                     "exit_status")},
                 {"ok": 0, "failed": 1, "stopped": 2, "result": "failed", "exit_status": 1})
    # Ctrl-C: every board stopped, each record and the summary with the exit status the
    # process ends with.
    slow = [w.sim_slow() for _ in range(2)]
    args = [a for s in slow for a in ("-p", s.port)]
    p = subprocess.Popen([w.knqp, "-d", DEVICE, *args, "--json", w.path("c.json"), "program",
                          w.sample], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=w.env, cwd=w.root)
    for s in slow:
        wait_for(s.log, " > ")  # both boards are being programmed
    p.send_signal(signal.SIGINT)
    out = p.communicate(timeout=60)[0].decode()
    expect_equal("exit status", p.returncode, 130)
    found = records_in(w.path("c.json"))
    expect_equal("records", [(x["record"], x["result"], x["exit_status"]) for x in found],
                 [("board", "stopped", 130)] * 2 + [("summary", "stopped", 130)])
    expect_equal("counts", (found[2]["ok"], found[2]["failed"], found[2]["stopped"]), (0, 0, 2))
    if "2 boards: 0 ok, 0 failed, 2 stopped" not in out:
        raise AssertionError(out)


@case
def ports_as_json_and_runs_appended_to_a_log(w):
    r = w.run("ports", "--json", "-")
    expect_equal("exit status (%r)" % r, r.status, 0)
    (rec,) = records(r.out)
    listed = [line for line in w.run("ports").out.splitlines()
              if line and not line.startswith(" ") and line != "No serial ports found."]
    expect_equal("ports", [p["path"] for p in rec["ports"]], [l.split("  ")[0] for l in listed])
    log = w.path("runs.jsonl")
    for _ in range(2):
        r = w.run("-d", DEVICE, "--sim", "--json-append", log, "enable")
        expect_equal("exit status (%r)" % r, r.status, 0)
    r = w.run("-d", DEVICE, "--sim-boards", "2", "--json-append", log, "enable")
    expect_equal("exit status (%r)" % r, r.status, 0)
    expect_equal("the log", [(x["record"], x.get("board")) for x in records_in(log)],
                 [("board", None)] * 2 + [("board", "sim-1"), ("board", "sim-2"),
                                          ("summary", None)])
    r = w.run("-d", DEVICE, "--sim", "--json", "", "enable")
    expect_equal("--json '' (%r)" % r, (r.status, r.out), (2, ""))
    expect_equal("its words", r.err, "knqp: --json '': give a FILE, or - for standard output\n")


@case
def verify_names_the_first_differing_addresses(w):
    sample = hex_bytes(w.sample)
    board = dict(sample)
    changed = {0x200: 0x00, 0x203: 0x55, 0x20F: 0xA5}
    board.update(changed)
    sim = w.sim(load=write_hex(w.path("board.hex"), board))
    r = w.run("-d", DEVICE, "-p", sim.port, "--json", w.path("v.json"), "verify", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 1)
    rec = one_record(w.path("v.json"))
    expect_equal("result", (rec["result"], rec["exit_status"]), ("failed", 1))
    expect_equal("port", (rec["port"], rec["port_device"]), (sim.port, sim.port))
    expect_equal("first differences", rec["first_differences"], [
        {"area": "program", "address": a, "expected": sample[a], "actual": v}
        for a, v in sorted(changed.items())])
    expect_equal("bytes", rec["bytes"], {"written": 0, "read": 128 + 8 + 256,
                                         "compared": len(sample), "differing": 3})
    expect_equal("what was read back", rec["read_back"], "blocks written")
    # What was read: the board's memories over the sample's block and the other areas it names.
    held = hex_bytes(sim.stop())
    expect_equal("sha256 of the bytes read", rec["sha256"],
                 sha_of(within(held, range(0x200, 0x280), ID, EEPROM)))


@case
def read_hashes_the_bytes_it_read(w):
    image = {0x200 + i: (i * 7) & 0xFF for i in range(300)}
    image.update({0xF00000 + i: 0xC0 + i for i in range(16)})
    sim = w.sim(load=write_hex(w.path("board.hex"), image))
    r = w.run("-d", DEVICE, "-p", sim.port, "--json", w.path("r.json"), "read",
              w.path("out.hex"))
    expect_equal("exit status (%r)" % r, r.status, 0)
    rec = one_record(w.path("r.json"))
    read = hex_bytes(w.path("out.hex"))
    with open(w.path("out.bin"), "wb") as f:
        f.write(bytes(read[a] for a in sorted(read)))
    summed = subprocess.run(["sha256sum", w.path("out.bin")], capture_output=True, text=True,
                            check=True).stdout.split()[0]
    expect_equal("sha256 against sha256sum", rec["sha256"], summed)
    expect_equal("bytes", rec["bytes"], {"written": 0, "read": len(read), "compared": 0,
                                         "differing": 0})
    expect_equal("areas", rec["areas"], ["program", "config", "id", "eeprom"])


@case
def enable_gives_the_firmware_version(w):
    sim = w.sim()
    sim.stop()
    sim.process, sim.port = knqp_e2e.start_sim(
        w.sim_path, DEVICE, os.path.join(w.bin, "devices.toml"), sim.dump,
        ["--firmware-version", "2.B.3", "--baud", "57600"])
    r = w.run("-d", DEVICE, "-p", sim.port, "-b", "57600", "--json", w.path("e.json"), "enable")
    expect_equal("exit status (%r)" % r, r.status, 0)
    rec = one_record(w.path("e.json"))
    expect_equal("enable", (rec["operation"], rec["result"], rec["firmware"], rec["baud"]),
                 ("enable", "ok", "2.B.3", 57600))
    expect_equal("texts", rec["texts"], ["\n\nVantrel Quick Programmer Version 2.B.3"])


@case
def a_silent_port_is_a_failed_run(w):
    line = knqp_e2e.SilentLine()
    r = w.run("-d", DEVICE, "-p", line.port, "--json", w.path("s.json"), "erase")
    expect_equal("exit status (%r)" % r, r.status, 1)
    rec = one_record(w.path("s.json"))
    expect_equal("record", {k: rec[k] for k in ("operation", "result", "exit_status", "port",
                                                "port_device", "sha256", "firmware")},
                 {"operation": "erase", "result": "failed", "exit_status": 1, "port": line.port,
                  "port_device": line.port, "sha256": None, "firmware": None})
    expect_equal("bytes", rec["bytes"], {"written": 0, "read": 0, "compared": 0, "differing": 0})
    if not any("Serial Receive Error." in t for t in rec["texts"]):
        raise AssertionError("the plug-in's failure text is missing: %r" % rec["texts"])


@case
def usage_errors_are_recorded_where_they_can_be(w):
    bad = w.write("bad.hex", ":10020000ZZ\n")
    table = [
        (["-d", DEVICE, "--sim", "-b", "1234", "enable"], "--baud 1234: use 4800,", "enable"),
        (["-d", "NO-SUCH-DEVICE", "--sim", "erase"], "NO-SUCH-DEVICE", "erase"),
        (["-d", DEVICE, "--sim", "verify", bad], "bad.hex:1:", "verify"),
        (["devices"], "--json records operations on boards", "devices"),
        (["-d", DEVICE, "--sim-boards", "2", "-p", "/dev/null", "erase"], "--sim-boards", "erase"),
    ]
    for args, words, operation in table:
        path = w.path("u.json")
        if os.path.exists(path):
            os.remove(path)
        r = w.run("--json", path, *args)
        expect_equal("exit status of %r (%r)" % (args, r), r.status, 2)
        rec = one_record(path)
        expect_equal("%r" % args, (rec["result"], rec["exit_status"], rec["operation"]),
                     ("usage", 2, operation))
        if words not in (rec["error"] or "") or words not in r.err:
            raise AssertionError("%r: error %r, stderr %r" % (args, rec["error"], r.err))
    # Both on standard output: the record is all that goes there.
    r = w.run("-d", DEVICE, "--sim", "--json", "-", "read", "-")
    expect_equal("read - with --json - (%r)" % r, r.status, 2)
    rec = records(r.out)
    expect_equal("its record", [(x["result"], x["operation"]) for x in rec], [("usage", "read")])
    # Nowhere to write: no record, and the reason.
    r = w.run("-d", DEVICE, "--sim", "--json", w.path("missing/u.json"), "enable")
    expect_equal("no directory (%r)" % r, (r.status, os.path.exists(w.path("missing"))), (2, False))
    if "--json: cannot write" not in r.err:
        raise AssertionError(r.err)


@case
def json_on_standard_output_moves_the_texts_to_standard_error(w):
    r = w.run("-d", DEVICE, "--sim", "--sim-reset", "--json", "-", "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    rec = records(r.out)
    expect_equal("records", len(rec), 1)
    if "".join(rec[0]["texts"]) not in r.err or "Verify OK: " not in r.err:
        raise AssertionError("the texts are not on standard error: %r" % r)


@case
def four_simulated_boards_and_one_summary(w):
    r = w.run("-d", DEVICE, "--sim-boards", "4", "--sim-reset", "--json", w.path("g.json"),
              "program", w.sample)
    expect_equal("exit status (%r)" % r, r.status, 0)
    found = records_in(w.path("g.json"))
    labels = ["sim-%d" % k for k in (1, 2, 3, 4)]
    expect_equal("records", [(x["record"], x.get("board"), x["result"]) for x in found],
                 [("board", k, "ok") for k in labels] + [("summary", None, "ok")])
    boards, summary = found[:4], found[4]
    expect_equal("bytes", [b["bytes"]["written"] for b in boards], [32520] * 4)
    expect_equal("one sha256 for the same image", len({b["sha256"] for b in boards}), 1)
    expect_equal("a pty each", len({b["port_device"] for b in boards}), 4)
    expect_equal("summary", {k: summary[k] for k in ("boards", "ok", "failed", "exit_status",
                                                     "operation", "device")},
                 {"boards": labels, "ok": 4, "failed": 0, "exit_status": 0,
                  "operation": "program", "device": DEVICE})
    expect_recent("gang", summary["started"], summary["duration_s"])
    # On standard output the records are all there is; the table goes to standard error.
    r = w.run("-d", DEVICE, "--sim-boards", "4", "--json", "-", "verify", w.sample)
    expect_equal("verify exit status (%r)" % r, r.status, 0)
    expect_equal("verify records", [x.get("board", x["record"]) for x in records(r.out)],
                 labels + ["summary"])
    if "PORT " not in r.err:
        raise AssertionError("no table on standard error: %r" % r)


@case
def four_boards_on_ports_one_of_them_silent(w):
    sims = [w.sim() for _ in range(3)]
    silent = knqp_e2e.SilentLine()
    ports = [s.port for s in sims] + [silent.port]
    args = [a for p in ports for a in ("-p", p)]
    r = w.run("-d", DEVICE, *args, "--json", w.path("g.json"), "enable")
    expect_equal("exit status (%r)" % r, r.status, 1)
    found = records_in(w.path("g.json"))
    expect_equal("records", [(x.get("board"), x["result"], x.get("firmware"),
                              x.get("port_device")) for x in found],
                 [(p, "ok", "1.0.A", p) for p in ports[:3]] +
                 [(ports[3], "failed", None, ports[3]), (None, "failed", None, None)])
    expect_equal("summary", (found[4]["ok"], found[4]["failed"], found[4]["exit_status"],
                             found[4]["boards"]), (3, 1, 1, ports))


def main():
    global SCHEMA
    parser = knqp_e2e.case_parser()
    parser.add_argument("--schema", required=True)
    args = parser.parse_args()
    with open(args.schema) as f:
        SCHEMA = json.load(f)
    jsonschema.Draft202012Validator.check_schema(SCHEMA)
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
