#!/usr/bin/env python3
"""End-to-end tests of what knqp does around the board: which port it uses, what it leaves of the
plug-in's port choice, why a port did not open, how a signal stops it, and how it writes files.

  knqp_ports_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_e2e import Run, SilentLine, World, expect_in  # noqa: E402
from knqp_harness import case_parser, case_table, expect_equal, run_cases  # noqa: E402

import subprocess  # noqa: E402

CASES, case = case_table()


def run_with(w, env, *args, timeout=60):
    p = subprocess.run([w.knqp, *args], stdin=subprocess.DEVNULL, capture_output=True,
                       env=dict(w.env, **env), cwd=w.root, timeout=timeout)
    return Run(p.returncode, p.stdout.decode(), p.stderr.decode())


@case
def without_port_the_kept_port_serves_and_never_a_simulation(w):
    missing = w.path("no-such-port")
    state = w.path("state/knqp/KV176-32K.state")
    r = run_with(w, {"KNBOOT_COM1": missing}, "-d", "KV176-32K", "enable")
    expect_equal("exit status on a missing COM1 (%r)" % r, r.status, 1)
    expect_in("stderr", "knqp: no --port given: using COM1 (%s), the port the plug-in keeps"
              % missing, r.err)
    expect_equal("the embedded board was never started", os.path.exists(state), False)
    board = w.sim()
    r = run_with(w, {"KNBOOT_COM1": board.port}, "-d", "KV176-32K", "enable")
    expect_equal("exit status on a board behind COM1 (%r)" % r, r.status, 0)
    expect_equal("stdout", r.out, "\n\nVantrel Quick Programmer Version 1.0.A\n")
    r = w.run("-d", "KV176-32K", "--sim", "enable")
    expect_equal("exit status with --sim (%r)" % r, r.status, 0)
    expect_equal("the embedded board kept its state", os.path.exists(state), True)
    for args, err in [
            (["--sim", "-p", board.port, "enable"], "knqp: --sim serves the embedded simulated "
                                                    "board; give it without --port"),
            (["--sim-reset", "enable"], "knqp: --sim-reset resets the embedded simulated "
                                        "board; give it with --sim")]:
        r = w.run("-d", "KV176-32K", *args)
        expect_equal("exit status of %s" % args, (r.status, r.out), (2, ""))
        expect_in("stderr of %s" % args, err, r.err)


@case
def a_run_with_a_port_keeps_the_plugins_port_choice(w):
    board = w.sim()
    settings = os.path.join(w.bin, "KNBootLdrport.txt")
    for kept in ("4", "2", "0"):
        with open(settings, "w") as f:
            f.write(kept)
        r = w.run("-d", "KV176-32K", "-p", board.port, "enable")
        expect_equal("exit status with %s kept (%r)" % (kept, r), r.status, 0)
        with open(settings) as f:
            expect_equal("the port file after a run with -p", f.read(), kept)


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
