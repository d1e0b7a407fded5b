#!/usr/bin/env python3
"""The README's short tour, run as a new user runs it right after scripts/demo.sh: every command
of the tour that needs no hardware, in its order, from the project's folder with the built tools
on the PATH as the README says. What the README shows of each command's output must be there, in
its order (a "..." stands for lines left out; clock times and terminal names are masked).

  readme_tour_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from knqp_harness import case_parser, case_table, install_knqp, knqp_env, run_cases  # noqa: E402

CASES, case = case_table()

# What changes from run to run: the report's date, -v's time of day, a pseudo-terminal's number.
MASKS = [(re.compile(r"\d\d-[A-Z][a-z]{2}-\d{4}, \d\d:\d\d:\d\d"), "DATE"),
         (re.compile(r"^\d\d:\d\d:\d\d\.\d\d\d "), "TIME "),
         (re.compile(r"/dev/pts/\d+"), "/dev/pts/N")]
# A real board's port: nothing here to run it against.
HARDWARE = re.compile(r"/dev/ttyUSB\d|\bCOM\d")


def masked(line):
    line = line.rstrip()
    for pattern, replacement in MASKS:
        line = pattern.sub(replacement, line)
    return line


def tour(readme):
    """[(command, shown lines)] of the section, in order."""
    with open(readme) as f:
        text = f.read()
    section = text[text.index("\n## A short tour"):]
    section = section[:section.index("\n## ", 1)]
    steps, inside, shown = [], False, None
    for line in section.split("\n"):
        if line.startswith("```"):
            inside, shown = not inside, None
            continue
        if not inside:
            continue
        if line.startswith("$ "):
            shown = []
            steps.append((line[2:], shown))
        elif line.startswith("knqp "):
            # A command shown without its output.
            steps.append((line.split("  #")[0].strip(), []))
            shown = None
        elif shown is not None:
            shown.append(line)
    return steps


def demo_commands(script):
    """The knqp commands scripts/demo.sh runs after its build."""
    with open(script) as f:
        return ["knqp " + line.strip()[4:] for line in f if line.startswith("run ")]


def expect_shown(command, shown, got):
    """Every line shown (but "..." and wrapped JSON) is among the lines got, in order."""
    lines = [masked(x) for x in got.split("\n")]
    at = 0
    for want in (masked(x) for x in shown):
        if not want or want == "...":
            continue
        while at < len(lines) and lines[at] != want:
            at += 1
        if at == len(lines):
            raise AssertionError("$ %s\nthe README shows %r, not in its output in that order:\n%s"
                                 % (command, want, got))
        at += 1


@case
def the_tour_runs_as_written_after_the_demo(args):
    source = os.path.dirname(os.path.abspath(args.data))
    work = tempfile.mkdtemp(prefix="knqp-tour-")
    background = []
    try:
        # The project's folder as the user has it: the data of the sources, private tools.
        os.symlink(args.data, os.path.join(work, "data"))
        tools = os.path.join(work, "build-host")
        os.mkdir(tools)
        install_knqp(args.bin, tools)
        env = knqp_env(home=os.path.join(work, "home"), state=os.path.join(work, "state"))
        env["PATH"] = os.pathsep.join([tools, os.path.dirname(os.path.abspath(args.sim)),
                                       env["PATH"]])
        for command in demo_commands(os.path.join(source, "scripts", "demo.sh")):
            p = subprocess.run(["bash", "-c", command], cwd=work, env=env, timeout=120,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if p.returncode != 0:
                raise AssertionError("the demo's %s: exit %d\n%s" % (command, p.returncode,
                                                                    p.stdout + p.stderr))
        ran = 0
        for command, shown in tour(os.path.join(source, "README.md")):
            if HARDWARE.search(command):
                continue
            # The README's files under /tmp are the user's; the test keeps its own.
            command = command.replace("/tmp/", work + "/")
            if command.endswith("&"):
                p = subprocess.Popen(["bash", "-c", "exec " + command[:-1]], cwd=work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
                background.append(p)
                expect_shown(command, shown[:1], p.stdout.readline())
                continue
            p = subprocess.run(["bash", "-c", command], cwd=work, env=env, timeout=180,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
            # The one step the tour shows refused: a question with no terminal to ask on.
            refused = any(x.startswith("knqp: answered No") for x in shown)
            if p.returncode != (1 if refused else 0):
                raise AssertionError("$ %s\nexit %d\n%s" % (command, p.returncode, p.stdout))
            if "--json -" in command:
                for line in p.stdout.splitlines():
                    json.loads(line)
            else:
                expect_shown(command, shown, p.stdout)
            ran += 1
        if ran < 10:
            raise AssertionError("only %d commands of the tour ran" % ran)
        print("%d commands of the tour ran as written" % ran)
    finally:
        for p in background:
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = case_parser()
    args = parser.parse_args()
    args.close = lambda: None  # nothing is kept between cases
    run_cases(CASES, args.case, lambda: args)


if __name__ == "__main__":
    main()
