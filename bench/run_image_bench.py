#!/usr/bin/env python3
"""Image benchmark: knqp program of a 64-byte, an 8 KiB and a full image into KV176-32K.

Each image is programmed (`knqp -a program --no-verify program IMAGE`, default range: above the
boot block) once at each baud rate with the build measured and, given --before, with an older
build, against `knqp-sim --flash-timing --baud B` of the build measured. Writes image_bench.csv,
image_bench.md (printed too) and image_bench.png into the results directory.

  bench/run_image_bench.py --build build/native --before /work/bench-before-blank/build

The bound of an image is what must travel to program it, whatever a build sends: the erase
commands of the range and their acknowledgements, one write command and acknowledgement per
8-byte block of program memory that is not blank (0xFF) in the image, and the closing packet,
each as long as its framing and escaping make it on the line, x 10 bit times, plus the
simulator's flash time for those erases and blocks. For the build measured the simulator's
traffic count must come to the same bytes and flash time; the script fails when it does not.

Each run is made in one of two set-ups of the same line. "plain": the machine as it is.
"on time": what the line's stand-in adds to every exchange is kept small, so that what remains
over the bound is knqp's: every CPU is held out of its deep idle state for the run (a PM QoS
request on /dev/cpu_dma_latency, as latency benchmarks make; a CPU woken from halt here starts
tens of microseconds late, and every exchange wakes four: two kernel workers of the
pseudo-terminal, the simulator and knqp), and the simulator waits out the last 100 us before
each timed event on the clock (`knqp-sim --spin 100`). The build measured runs in both, the
older build in "on time" only; the gain compares the two in the same set-up.
"""

import argparse
import contextlib
import os
import struct
import sys

import run_line_bench as line

sys.path.insert(0, os.path.join(line.HERE, "..", "tests", "support"))
from knqp_harness import frame, hex_text  # noqa: E402

DEVICE = line.DEVICE
BOOT_BLOCK = 0x200
PROGRAM_END = 0x7FFF
ERASE_ROW = 64
BLOCK = 8
ERASE_PROGRAM, WRITE_PROGRAM, READ_VERSION = 0x03, 0x02, 0x00
# The simulator's flash model under --flash-timing (sim/flash_latencies.cpp).
ERASE_ROW_S = 0.002
PROGRAM_BLOCK_S = 0.001
GOAL = 1.02
BAUDS = [9600, 57600]
SETUPS = ["on time", "plain"]
SPIN_US = 100


def pattern(count, seed):
    """Reproducible bytes of every value, the line's control values among them."""
    out, x = [], seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 16 & 0xFF)
    return out


def image_small():
    # Not block-aligned, so that it touches nine blocks; 0x0F, the address's middle byte, is
    # escaped in each of their commands.
    return dict(zip(range(0x0F04, 0x0F44), pattern(64, 1)))


def image_8k():
    # Every 16th block blank, as padding in a linked image is: those blocks need not travel.
    image = dict(zip(range(0x2000, 0x4000), pattern(0x2000, 2)))
    for block in range(0x2000, 0x4000, 16 * BLOCK):
        for a in range(block, block + BLOCK):
            image[a] = 0xFF
    return image


def image_full():
    return dict(zip(range(BOOT_BLOCK, PROGRAM_END + 1), pattern(PROGRAM_END + 1 - BOOT_BLOCK, 3)))


IMAGES = {"64 B": image_small, "8 KiB": image_8k, "full": image_full}


def address_bytes(a):
    return [a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF]


def must_travel(image, start=BOOT_BLOCK):
    """What programming image from start must put on the line, in packets as framed: bytes to
    and from the target, flash seconds, erase commands, blocks."""
    to_target = from_target = 0
    erases = blocks = 0
    for a in range(start, PROGRAM_END + 1, ERASE_ROW):
        to_target += len(frame([ERASE_PROGRAM, 0x40] + address_bytes(a)))
        from_target += len(frame([ERASE_PROGRAM]))
        erases += 1
    for a in range(start, PROGRAM_END + 1, BLOCK):
        data = [image.get(a + i, 0xFF) for i in range(BLOCK)]
        if all(b == 0xFF for b in data):
            continue
        # The family's word swap reorders bytes inside the block: its length on the line and
        # its checksum stay the same.
        to_target += len(frame([WRITE_PROGRAM, 1] + address_bytes(a) + data))
        from_target += len(frame([WRITE_PROGRAM]))
        blocks += 1
    to_target += len(frame([READ_VERSION, 0]))
    return {"to_target": to_target, "from_target": from_target,
            "flash_s": erases * ERASE_ROW_S + blocks * PROGRAM_BLOCK_S,
            "erases": erases, "blocks": blocks}


def bound_s(travel, baud):
    return (travel["to_target"] + travel["from_target"]) * 10.0 / baud + travel["flash_s"]


@contextlib.contextmanager
def cpus_awake():
    """Every CPU out of deep idle while this is open; says so and goes on when it cannot be."""
    try:
        fd = os.open("/dev/cpu_dma_latency", os.O_WRONLY)
    except OSError as error:
        print("the CPUs cannot be held awake (%s): the \"on time\" rows are measured without"
              % error, file=sys.stderr)
        yield
        return
    try:
        os.write(fd, struct.pack("i", 0))
        yield
    finally:
        os.close(fd)


def run_image(build, sim_build, baud, path, work, setup="plain"):
    knqp = os.path.join(build, "host", "knqp")
    with cpus_awake() if setup == "on time" else contextlib.nullcontext():
        return line.measure(
            os.path.join(sim_build, "sim", "knqp-sim"), work, baud,
            lambda port: [knqp, "-d", DEVICE, "-p", port] + (["-b", str(baud)] if baud else [])
            + ["-a", "program", "-r", "%x:%x" % (BOOT_BLOCK, PROGRAM_END), "--no-verify",
               "program", path], spin_us=SPIN_US if setup == "on time" else 0)


def count_only(build, names, work):
    """Unpaced runs of the build measured: does the simulator see exactly the bound's bytes?"""
    wrong = []
    for name in names:
        path, travel = write_image(name, work)
        _, (received, sent, _), _ = run_image(build, build, 0, path, work)
        agree = (received, sent) == (travel["to_target"], travel["from_target"])
        print("%-5s bytes to / from target: bound %d / %d, simulator %d / %d: %s"
              % (name, travel["to_target"], travel["from_target"], received, sent,
                 "agree" if agree else "DIFFER"))
        if not agree:
            wrong.append(name)
    return wrong


def write_image(name, work):
    """The image as an Intel HEX file in work: (its path, what must travel to program it)."""
    content = IMAGES[name]()
    path = os.path.join(work, "image-%s.hex" % name.replace(" ", ""))
    with open(path, "w") as f:
        f.write(hex_text(content))
    return path, must_travel(content)


def markdown(rows, gains, checks):
    out = ["| image | baud | build | set-up | bound (s) | process (s) | process / bound "
           "| line (s) | line / bound |", "|---|---:|---|---|---:|---:|---:|---:|---:|"]
    for r in rows:
        out.append("| %s | %d | %s | %s | %.3f | %.3f | %.4f | %.3f | %.4f |"
                   % (r["image"], r["baud"], r["build"], r["setup"], r["bound_s"],
                      r["process_s"], r["process_ratio"], r["line_s"], r["line_ratio"]))
    if gains:
        out += ["", "| image | baud | before: process (s) | after: process (s) "
                "| gain (before / after), on time |", "|---|---:|---:|---:|---:|"]
        for g in gains:
            out.append("| %s | %d | %.3f | %.3f | %.2f |" % g)
    out += ["", "| image | baud | erases + blocks | bytes to / from target: bound "
            "| simulator | flash (s): model | simulator |", "|---|---:|---:|---:|---:|---:|---:|"]
    for c in checks:
        out.append("| %s | %d | %d + %d | %d / %d | %d / %d | %.3f | %.3f |" % c)
    return "\n".join(out) + "\n"


def bars_of(rows, names, baud, build, setup, k, width, key):
    """Where the k-th series' bars stand in each image's group, and their heights."""
    xs, ys = [], []
    for i, name in enumerate(names):
        for r in rows:
            if (r["image"], r["baud"], r["build"], r["setup"]) == (name, baud, build, setup):
                xs.append(i - 0.4 + width * (k + 0.5))
                ys.append(r[key])
    return xs, ys


def plot(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    bauds = sorted({r["baud"] for r in rows})
    names = [n for n in IMAGES if any(r["image"] == n for r in rows)]
    series = []
    for r in rows:
        if (r["build"], r["setup"]) not in series:
            series.append((r["build"], r["setup"]))
    fig, axes = plt.subplots(2, len(bauds), figsize=(6.5 * len(bauds), 8.6), squeeze=False,
                             gridspec_kw={"height_ratios": [3, 2]})
    width = 0.8 / len(series)
    for ax, baud in zip(axes[0], bauds):
        for k, (build, setup) in enumerate(series):
            xs, ys = bars_of(rows, names, baud, build, setup, k, width, "process_s")
            bars = ax.bar(xs, ys, width, label="%s, %s: process time" % (build, setup))
            ax.bar_label(bars, fmt="%.2f", fontsize=7)
        for i, name in enumerate(names):
            bound = next((r["bound_s"] for r in rows
                          if r["image"] == name and r["baud"] == baud), None)
            if bound is not None:
                ax.hlines(bound, i - 0.45, i + 0.45, colors="k", linewidth=1.5,
                          label="bound" if i == 0 else None)
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(names)
        ax.set_yscale("log")
        shown = [r["process_s"] for r in rows if r["baud"] == baud]
        shown += [r["bound_s"] for r in rows if r["baud"] == baud]
        # Headroom above the bars for the legend and the labels.
        ax.set_ylim(min(shown) / 2, max(shown) * 4)
        ax.yaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
        ax.set_title("program into %s at %d baud" % (DEVICE, baud))
        ax.set_xlabel("image")
        ax.set_ylabel("seconds (log scale)")
        ax.grid(True, axis="y", alpha=0.3)
        ax.legend(fontsize=8, loc="upper left")
    # The earlier build is far above the goal; only the build measured is drawn against it.
    measured = [x for x in series if x[0] == "after"]
    width = 0.8 / max(len(measured), 1)
    for ax, baud in zip(axes[1], bauds):
        for k, (build, setup) in enumerate(measured):
            xs, ys = bars_of(rows, names, baud, build, setup, k, width, "process_ratio")
            bars = ax.bar(xs, [y - 1 for y in ys], width, bottom=1,
                          label="%s, %s" % (build, setup),
                          color="C%d" % series.index((build, setup)))
            ax.bar_label(bars, labels=["%.3f" % y for y in ys], fontsize=7)
        ax.axhline(GOAL, color="k", linestyle="--", linewidth=1, label="goal %.2f" % GOAL)
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(names)
        top = max([GOAL] + [r["process_ratio"] for r in rows
                            if r["baud"] == baud and r["build"] == "after"])
        ax.set_ylim(1, 1 + (top - 1) * 1.35)
        ax.set_title("process / bound, %d baud" % baud)
        ax.set_xlabel("image")
        ax.set_ylabel("process time / bound")
        ax.grid(True, axis="y", alpha=0.3)
        ax.legend(fontsize=8, loc="upper right")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print("wrote", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="build dir of the code measured")
    parser.add_argument("--before", help="build dir of the code before the change")
    parser.add_argument("--bauds", default=",".join(map(str, BAUDS)),
                        help="comma list of baud rates (default %(default)s)")
    parser.add_argument("--images", default=",".join(IMAGES),
                        help="comma list of images (default %(default)s)")
    parser.add_argument("--setups", default=",".join(SETUPS),
                        help="comma list of set-ups of the build measured (default %(default)s)")
    parser.add_argument("--results", default=line.RESULTS,
                        help="where the CSV, the table and the plot go")
    parser.add_argument("--count-only", action="store_true",
                        help="no timing: check the simulator's byte count against the bound's "
                             "for the build measured, without pacing")
    parser.add_argument("--replot", action="store_true",
                        help="no runs: draw the plot again from the CSV in the results directory")
    opts = parser.parse_args()
    results = os.path.abspath(opts.results)
    if opts.replot:
        with open(os.path.join(results, "image_bench.csv")) as f:
            rows = [dict(r, baud=int(r["baud"]), **{k: float(r[k]) for k in
                                                     ("bound_s", "process_s", "process_ratio")})
                    for r in line.csv.DictReader(f)]
        if line.ensure_matplotlib():
            plot(rows, os.path.join(results, "image_bench.png"))
        return
    build = os.path.abspath(opts.build)
    bauds = [int(b) for b in opts.bauds.split(",")]
    names = opts.images.split(",")
    unknown = [n for n in names if n not in IMAGES]
    if unknown:
        parser.error("unknown image %s: choose from %s" % (", ".join(unknown), ", ".join(IMAGES)))
    setups = opts.setups.split(",")
    if any(x not in SETUPS for x in setups):
        parser.error("set-ups are %s" % ", ".join(SETUPS))
    builds = [("after", build, setups)]
    if opts.before:
        builds.insert(0, ("before", os.path.abspath(opts.before), ["on time"]))
    work = line.tempfile.mkdtemp(prefix="knqp-image-bench-")
    if opts.count_only:
        wrong = count_only(build, names, work)
        line.shutil.rmtree(work, ignore_errors=True)
        sys.exit(1 if wrong else 0)
    os.makedirs(results, exist_ok=True)
    have_plot = line.ensure_matplotlib()
    print("load average at start:", os.getloadavg(), flush=True)

    images = {name: write_image(name, work) for name in names}

    rows, gains, checks, wrong = [], [], [], []
    for baud in bauds:
        for name in names:
            path, travel = images[name]
            bound = bound_s(travel, baud)
            process_of = {}
            for label, path_of_build, setup in ((label, p, x) for label, p, xs in builds
                                                for x in xs):
                process, (received, sent, flash_us), events = run_image(
                    path_of_build, build, baud, path, work, setup)
                lt = line.line_time(events, baud)
                row = {"image": name, "baud": baud, "build": label, "setup": setup,
                       "bound_s": round(bound, 4), "process_s": round(process, 4),
                       "process_ratio": round(process / bound, 4), "line_s": round(lt, 4),
                       "line_ratio": round(lt / bound, 4),
                       "bound_to_target": travel["to_target"],
                       "bound_from_target": travel["from_target"],
                       "bound_flash_s": round(travel["flash_s"], 6),
                       "erases": travel["erases"], "blocks": travel["blocks"],
                       "sim_to_target": received, "sim_from_target": sent,
                       "sim_flash_s": flash_us / 1e6}
                rows.append(row)
                process_of[label, setup] = process
                print("%-5s %5d %-6s %-7s bound %8.3f s  process %8.3f s (%.4f)  line %8.3f s "
                      "(%.4f)  bytes to/from target: bound %d / %d, simulator %d / %d"
                      % (name, baud, label, setup, bound, process, row["process_ratio"], lt,
                         row["line_ratio"], travel["to_target"], travel["from_target"],
                         received, sent), flush=True)
                if label == "after" and setup == setups[0]:
                    checks.append((name, baud, travel["erases"], travel["blocks"],
                                   travel["to_target"], travel["from_target"], received, sent,
                                   travel["flash_s"], flash_us / 1e6))
                    if ((received, sent) != (travel["to_target"], travel["from_target"])
                            or abs(flash_us / 1e6 - travel["flash_s"]) > 1e-6):
                        wrong.append("%s at %d" % (name, baud))
            if ("before", "on time") in process_of and ("after", "on time") in process_of:
                before, after = process_of["before", "on time"], process_of["after", "on time"]
                gains.append((name, baud, before, after, before / after))

    line.RESULTS = results
    line.write_csv("image_bench.csv", rows)
    table = markdown(rows, gains, checks)
    with open(os.path.join(results, "image_bench.md"), "w") as f:
        f.write(table)
    print("wrote", os.path.join(results, "image_bench.md"))
    if have_plot:
        plot(rows, os.path.join(results, "image_bench.png"))
    print()
    print(table)
    for setup in setups:
        missed = ["%s at %d" % (r["image"], r["baud"]) for r in rows
                  if r["build"] == "after" and r["setup"] == setup and r["process_ratio"] > GOAL]
        print("goal process <= %.2f x bound for the build measured, %s: %s"
              % (GOAL, setup, "missed for " + ", ".join(missed) if missed else "met in every row"))
    print("load average at end:", os.getloadavg())
    line.shutil.rmtree(work, ignore_errors=True)
    if wrong:
        print("the simulator's traffic differs from the bound's packets for "
              + ", ".join(wrong), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
