#!/usr/bin/env python3
"""The judges of the fault matrix judged: who holds a port after a case, and how many time-outs
a line's traffic shows.

  matrix_harness_test.py --bin BUILD/host --sim BUILD/sim/knqp-sim [CASE]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from fault_matrix import time_outs_in  # noqa: E402
from knqp_harness import case_table, expect_equal, run_cases, stop_sim  # noqa: E402
from matrix_world import Board  # noqa: E402

CASES, case = case_table()


class World:
    def __init__(self, args):
        self.root = tempfile.mkdtemp(prefix="knqp-harness-")
        self.args = args
        self.processes = []

    def board(self, name):
        return Board(self.args.sim, os.path.join(self.args.bin, "devices.toml"), self.root, name)

    def holding(self, port, seconds=600):
        """A process that holds port open for seconds, or until the world closes."""
        line = os.open(port, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            p = subprocess.Popen(["sleep", str(seconds)], stdin=line)
        finally:
            os.close(line)
        self.processes.append(p)
        return p

    def close(self):
        for p in self.processes:
            p.kill()
            p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


@case
def a_process_left_on_the_port_is_named_with_its_command_line(w):
    board = w.board("left")
    left = w.holding(board.port)
    board.stop()
    expect_equal("holders", board.holders, ["%d: sleep 600" % left.pid])


@case
def a_holder_that_leaves_soon_after_the_case_is_not_reported(w):
    # A process of another case between fork and exec, or a simulator on its way out, holds
    # the port for a moment: on a loaded machine that moment can last a second or more.
    board = w.board("late")
    w.holding(board.port, seconds=1.5)
    board.stop()
    expect_equal("holders", board.holders, [])


@case
def the_next_board_on_a_freed_port_number_is_not_a_holder(w):
    # Between the board's exit and the look at the port, another case's board may start; were
    # the number free, that board and its programmer would hold a port of the same name.
    board = w.board("first")
    stop_sim(board.process, timeout=20)
    board.process.stdout.close()
    board.process.stderr.close()
    later = w.board("later")
    w.holding(later.port)
    expect_equal("holders", board.find_holders(), [])
    os.close(board.pin)
    stop_sim(later.process, timeout=20)
    later.process.stdout.close()
    later.process.stderr.close()
    os.close(later.pin)


def log_of(w, name, lines):
    """A board whose traffic log holds lines, its clock starting at 0 on ours."""
    board = Board.__new__(Board)
    board.log = os.path.join(w.root, name + ".log")
    board.started = 0.0
    with open(board.log, "w") as f:
        f.write("   0.000000 # board KV176-32K on /dev/pts/0\n")
        for when, direction in lines:
            f.write("%11.6f %s 0F 0F 00 02 FE 04\n" % (when, direction))
    return board


@case
def time_outs_are_counted_from_the_silences_of_the_line(w):
    packet = [(1.0, ">")]
    answered = [(1.0, ">"), (1.01, "<")]
    busy = [(1.0 + k * 0.5, "><"[k % 2]) for k in range(40)]  # slow, never silent for long
    for name, lines, ended, want in (
            ("answered, knqp ends", answered, 1.1, 0),
            ("slow start-up, then answered", [(6.0, ">"), (6.01, "<")], 6.1, 0),
            ("a slow but busy line", busy, 21.0, 0),
            ("no answer, knqp gives up", packet, 4.51, 1),
            ("a late answer after knqp has gone", packet + [(5.0, "<")], 4.6, 1),
            ("no answer, knqp waits twice", packet, 8.1, 2),
            ("a time-out, then another after the next packet",
             answered + [(4.6, ">")], 8.2, 2)):
        expect_equal(name, time_outs_in(log_of(w, "t", lines).silences(ended)), want)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
