#!/usr/bin/env python3
"""Fault matrix: knqp against knqp-sim boards that misbehave on the line, one fault per case.

For every operation a healthy run first shows its traffic; the faults of knqp-sim are then put
at points across it (the first packet of each phase, the middle and the last of long ones, and
bytes of the answers). Each case may wait out one time-out at most (its line silent that
long); it may succeed only when the board (from its dump) or the file read holds what was
asked, and otherwise must exit 1 with a failure text; no process may hold the port for more than
a few seconds after knqp and the board have ended; and the same operation against a healthy
board holding what the case left must then succeed. A trickling line must also be given up
within the answer's deadline: from the programmer's first byte to knqp's exit, twice the healthy
time, one time-out and a margin. Boards that differ from the file are tried with a healthy line
too, and one case runs the operation twice on one board and judges the second run, which meets
the late answer of the first.

  fault_matrix.py --bin BUILD/host --sim BUILD/sim/knqp-sim OPERATION... [--json FILE]
  fault_matrix.py --summarise FILE.json... --markdown FILE
"""
import argparse
import json
import os
import queue
import shutil
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from matrix_cases import (FAILURE_TEXTS, IMAGE, NOTES, LATE_NEXT_MS, OPERATIONS,  # noqa: E402
                          TIME_OUT, blank_cases, board_of, cases_for, differing_cases,
                          late_meets_next_case, verify_differing_cases)
from matrix_world import (RANGE, STX, Board, Install, hex_text, read_log,  # noqa: E402
                          unescape)

# Only a safety net against a knqp that never ends: how long a case takes says nothing about
# its time-outs on a loaded machine, the silences of its line do.
NET = 120.0
# Seconds the board's log may start before this script learns its port: a silence that ends at
# knqp's exit is measured short by up to that much.
ALIGNMENT = 0.25
# Seconds a trickling case may take beyond twice its healthy run and one time-out, counted on the
# line from knqp's first byte: the 250 ms ticks, knqp's exit, a loaded machine.
MARGIN = 5.0


def time_outs_in(silences):
    """How many read time-outs fit into the silences of a line."""
    return sum(int((gap + ALIGNMENT) // TIME_OUT) for gap in silences)


class Runner:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="knqp-faults-")
        # All copied before the first process starts: a copy still open for writing in one
        # thread is inherited by a fork in another, and exec of it then fails (text file busy).
        self.installs = queue.Queue()
        for _ in range(args.jobs + 1):  # the workers and the calibrating main thread
            self.installs.put(Install(args.bin, self.root))
        self.image = self.write("image.hex", IMAGE)

    def write(self, name, bytes_at, directory=None):
        path = os.path.join(directory or self.root, name)
        with open(path, "w") as f:
            f.write(hex_text(bytes_at))
        return path

    def install(self):
        return self.installs.get()

    def give_back(self, install):
        self.installs.put(install)

    def knqp(self, install, op_name, port, directory, timeout):
        op = OPERATIONS[op_name]
        files = {"IMAGE": self.image, "OUT": os.path.join(directory, "read.hex")}
        args = ["-d", "KV176-32K", "-p", port, "-r", "%X:%X" % RANGE] + op.command(files)
        status, out, err, seconds = install.run(args, directory, timeout)
        return op, files, status, out, err, seconds

    def calibrate(self, op_name):
        """The healthy run: its traffic, its time, and proof that it works at all."""
        directory = tempfile.mkdtemp(prefix="healthy-", dir=self.root)
        install = self.install()
        try:
            load = self.write("load.hex", OPERATIONS[op_name].load, directory)
            board = Board(self.args.sim, install.database, directory, "board", load,
                          baud=OPERATIONS[op_name].baud)
            op, files, status, out, err, seconds = self.knqp(install, op_name, board.port,
                                                             directory, 120)
            memory = board.stop()
        finally:
            self.give_back(install)
        untrue = op.untrue(memory, out, files)
        if status != 0 or op.success not in out or untrue:
            raise RuntimeError("%s fails against a healthy board (exit %s): %s\n%s%s"
                               % (op_name, status, untrue, out, err))
        packets, answers = read_log(board.log)
        return packets, answers, seconds

    def run_case(self, op_name, case, healthy):
        fault, spec, where, load_bytes, must = (case[k] for k in ("fault", "spec", "where",
                                                                  "board", "must"))
        directory = tempfile.mkdtemp(prefix="case-", dir=self.root)
        result = {"operation": op_name, "fault": fault, "spec": spec, "where": where,
                  "must": must, "problems": []}
        problems = result["problems"]
        install = self.install()
        try:
            load = self.write("load.hex", load_bytes, directory)
            board = Board(self.args.sim, install.database, directory, "faulty", load,
                          [spec] if spec else [], OPERATIONS[op_name].baud)
            run = case.get("operation", op_name)
            op, files, status, out, err, seconds = self.knqp(install, run, board.port,
                                                             directory, 4 * healthy + NET)
            second_from = None
            if case["again"]:
                if status != 1:
                    problems.append("the first run must fail by time-out, it ended with exit %s"
                                    % status)
                # The first run's own time-out is no wait of the second.
                second_from = time.monotonic()
                op, files, status, out, err, seconds = self.knqp(
                    install, run, board.port, directory, 4 * healthy + NET + LATE_NEXT_MS / 1000.0)
            ended = time.monotonic()
            # A wait that came to nothing is a silence of the line at least one time-out long;
            # one that did not stop the operation would make a second.
            time_outs = time_outs_in(board.silences(ended, since=second_from))
            line_seconds = board.line_time(ended, since=second_from)
            memory = board.stop()
            result.update(status=status, seconds=round(seconds, 2), time_outs=time_outs,
                          line_seconds=round(line_seconds, 2))
            text = "".join(line for line in (out + err).splitlines(True)
                           if not line.startswith(NOTES))
            said_success = op.success in out
            said_failure = any(words in text for words in FAILURE_TEXTS)
            if status is None:
                problems.append("did not end within %.0f s" % seconds)
            if time_outs > 1:
                problems.append("waited %d time-outs of %.1f s on a silent line"
                                % (time_outs, TIME_OUT))
            # A trickle never falls silent for a time-out: the answer's deadline must end it.
            limit = 2 * healthy + TIME_OUT + MARGIN
            if fault == "trickle" and line_seconds > limit:
                problems.append("took %.1f s on the line, more than %.1f s" % (line_seconds, limit))
            if status == 0 or said_success:
                untrue = op.untrue(memory, out, files)
                result["outcome"] = "ok"
                if untrue:
                    result["false_success"] = True
                    problems.append("success said, but " + "; ".join(untrue))
                if status != 0 or not said_success or said_failure:
                    problems.append("success and failure mixed (exit %s)" % status)
            else:
                result["outcome"] = "failed"
                if status != 1 or not said_failure:
                    problems.append("failure without exit 1 and a failure text (exit %s)"
                                    % status)
                if op.kind == "read" and os.path.exists(files["OUT"]):
                    problems.append("a failed read left a file behind")
                missing = [words for words in case["says"] if words not in out]
                if missing:
                    problems.append("the failure does not say %s" % ", ".join(missing))
            if must and result["outcome"] != must:
                problems.append("must end %s, ended %s" % (must, result["outcome"]))
            if board.holders:
                problems.append("port still held by processes %s"
                                % "; ".join(board.holders))
            if case["again"] and not late_met_second_run(board.log, spec):
                problems.append("the late answer went out before the second run was reading")
            problems += self.follow_up(install, case["follow_up"], memory, directory)
            if problems:
                result["transcript"] = (out + err)[-1500:]
        finally:
            self.give_back(install)
        if not problems:
            shutil.rmtree(directory, ignore_errors=True)
        return result

    def follow_up(self, install, follow, memory, directory):
        """The operation again, on a healthy board that holds what the case left."""
        load = self.write("left.hex", memory, directory)
        board = Board(self.args.sim, install.database, directory, "healthy", load,
                      baud=OPERATIONS[follow].baud)
        op, files, status, out, err, seconds = self.knqp(install, follow, board.port,
                                                         directory, 120)
        after = board.stop()
        if status != 0 or op.success not in out or op.untrue(after, out, files):
            return ["the next %s on a healthy board failed (exit %s): %s"
                    % (follow, status, (out + err)[-600:])]
        return []

    def run(self):
        results = []
        with ThreadPoolExecutor(self.args.jobs) as pool:
            futures = []
            for op_name in self.args.operations:
                packets, answers, healthy = self.calibrate(op_name)
                cases = cases_for(op_name, packets, answers)
                if op_name == "blank-check":
                    cases = blank_cases(packets)
                if op_name == "verify":
                    cases += differing_cases(packets, answers) + verify_differing_cases()
                if op_name == "read":
                    cases.append(late_meets_next_case(packets))
                print("%s: %d packets, %d answers, %.2f s healthy, %d cases"
                      % (op_name, len(packets), len(answers), healthy, len(cases)), flush=True)
                for case in cases:
                    futures.append(pool.submit(self.run_case, op_name, case, healthy))
            for future in futures:
                r = future.result()
                results.append(r)
                mark = "FAIL" if r["problems"] else "ok  "
                print("%s %-18s %-22s %-7s %5.1f s  %s" % (
                    mark, r["operation"], r["spec"], r.get("outcome", "?"),
                    r.get("seconds", 0), r["where"]), flush=True)
                for p in r["problems"]:
                    print("       " + p, flush=True)
                if r["problems"] and r.get("transcript"):
                    print("       --- output\n       " +
                          r["transcript"].replace("\n", "\n       "), flush=True)
        shutil.rmtree(self.root, ignore_errors=True)
        return results


def summarise(results):
    """Figures and a table by operation and fault, as Markdown."""
    false_success = sum(1 for r in results if r.get("false_success"))
    failing = [r for r in results if r["problems"]]
    ok = sum(1 for r in results if r.get("outcome") == "ok")
    lines = ["# Fault matrix", "",
             "knqp against knqp-sim (KV176-32K, `-r %X:%X`), one fault per case; written by "
             "`ctest -L faults` into tests/faults/fault_matrix.md of the build." % RANGE, "",
             "| figure | value |", "|---|---|",
             "| cases tried | %d |" % len(results),
             "| ended in success (board checked) | %d |" % ok,
             "| ended in failure (exit 1, failure text) | %d |" % (len(results) - ok),
             "| false success texts | %d |" % false_success,
             "| cases breaking a rule (time, texts, port, next operation) | %d |" % len(failing),
             "| longest case | %.1f s |" % max([r.get("seconds", 0) for r in results] + [0]),
             "", "Outcomes (success / failure) by operation and fault:", ""]
    ops = sorted({r["operation"] for r in results}, key=list(OPERATIONS).index)
    faults = []
    for r in results:
        if r["fault"] not in faults:
            faults.append(r["fault"])
    lines.append("| fault | " + " | ".join(ops) + " |")
    lines.append("|---|" + "---|" * len(ops))
    for fault in faults:
        row = []
        for op in ops:
            mine = [r for r in results if r["operation"] == op and r["fault"] == fault]
            good = sum(1 for r in mine if r.get("outcome") == "ok")
            row.append("%d / %d" % (good, len(mine) - good) if mine else "-")
        lines.append("| %s | %s |" % (fault, " | ".join(row)))
    return "\n".join(lines) + "\n"


def counted(raw):
    """Whether the board counts these line bytes as a packet (they carry a right checksum)."""
    data = [b for b, _ in unescape(raw)]
    return raw[:2] == bytes([STX, STX]) and bool(data) and sum(data) & 0xFF == 0


def late_met_second_run(log, spec):
    """Whether the late answer of packet N (spec late:N:MS) left the board after a packet of
    the second run had come in, from the board's traffic log."""
    n = int(spec.split(":")[1])
    seen, late_at, second_at = 0, None, None
    with open(log) as f:
        for line in f:
            parts = line.split("#")[0].split()
            if len(parts) < 3 or parts[1] not in "<>":
                continue
            when = float(parts[0])
            if parts[1] == "<" and "late (fault)" in line:
                late_at = when
            elif parts[1] == ">" and counted(bytes(int(x, 16) for x in parts[2:])):
                seen += 1
                if seen == n + 1:
                    second_at = when
    return late_at is not None and second_at is not None and second_at < late_at


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin")
    parser.add_argument("--sim")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KN_FAULT_JOBS", "6")))
    parser.add_argument("--json")
    parser.add_argument("--summarise", nargs="*")
    parser.add_argument("--markdown")
    parser.add_argument("operations", nargs="*")
    args = parser.parse_args()
    if args.summarise is not None:
        results, missing = [], []
        for path in args.summarise:
            if os.path.exists(path):
                with open(path) as f:
                    results += json.load(f)
            else:
                missing.append(path)
        text = summarise(results)
        if missing:
            text += "\nNo results (the operation's run did not finish): %s\n" % ", ".join(missing)
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(text)
        print(text)
        return 1 if missing or any(r["problems"] for r in results) else 0
    for name in args.operations:
        if name not in OPERATIONS:
            parser.error("unknown operation " + name)
    if args.json and os.path.exists(args.json):
        os.remove(args.json)  # a summary never reads the results of an earlier run
    start = time.monotonic()
    results = Runner(args).run()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    bad = [r for r in results if r["problems"]]
    print("%d cases in %.0f s, %d breaking a rule, %d false success texts"
          % (len(results), time.monotonic() - start, len(bad),
             sum(1 for r in results if r.get("false_success"))))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
