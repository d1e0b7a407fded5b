#!/usr/bin/env python3
"""Image benchmark: knqp program and verify of a 64-byte, an 8 KiB and a full image, KV176-32K.

Each image is programmed (`knqp -a program -r 200:7fff program IMAGE`, with its read-back of the
blocks that hold the image's bytes) and verified (`... verify IMAGE`, against a board that holds
it) at each baud rate, against `knqp-sim --flash-timing --baud B`; for the gain, it is also
programmed with `--verify-whole-range`. Writes image_bench.csv, image_bench.md (printed too) and
image_bench.png into the results directory.

  bench/run_image_bench.py --build build/native

The bound of a run is what must travel for it, whatever a programmer sends: for program the
erase commands of the range and their acknowledgements, one write command and acknowledgement
per 8-byte block of program memory that is not blank (0xFF) in the image, the closing packet,
and one read command and answer per 128-address read block that holds a byte of the image (for
--verify-whole-range: every read block of the range); for verify those reads alone. Each packet
counts as long as its framing and escaping make it on the line, x 10 bit times, plus the
simulator's flash time for the erases and blocks. The simulator's traffic count must come to the
same bytes and flash time; the script fails when it does not.

Each run is made in one of two set-ups of the same line. "plain": the machine as it is.
"on time": what the line's stand-in adds to every exchange is kept small, so that what remains
over the bound is knqp's: every CPU is held out of its deep idle state for the run (a PM QoS
request on /dev/cpu_dma_latency, as latency benchmarks make; a CPU woken from halt here starts
tens of microseconds late, and every exchange wakes four: two kernel workers of the
pseudo-terminal, the simulator and knqp), and the simulator waits out the last 100 us before
each timed event on the clock (`knqp-sim --spin 100`). program and verify run in both set-ups,
the whole-range program in "on time" only; the gain compares it with program in the same set-up.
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
READ_BLOCK = 128
ERASE_PROGRAM, WRITE_PROGRAM, READ_VERSION, READ_PROGRAM = 0x03, 0x02, 0x00, 0x01
# The simulator's flash model under --flash-timing (sim/flash_latencies.cpp).
ERASE_ROW_S = 0.002
PROGRAM_BLOCK_S = 0.001
GOAL = 1.02
BAUDS = [9600, 57600]
SETUPS = ["on time", "plain"]
# What is run: the knqp command's words before the image, and the set-ups it runs in (None: those
# chosen with --setups).
RUNS = {
    "program": (["program"], None),
    "program whole range": (["--verify-whole-range", "program"], ["on time"]),
    "verify": (["verify"], None),
}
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


def reads(image, blocks, start=BOOT_BLOCK):
    """Bytes to and from the target of the reads of the given read blocks (their addresses) of
    the board holding image."""
    to_target = from_target = 0
    for a in blocks:
        header = [READ_PROGRAM, 0x80] + address_bytes(a)
        to_target += len(frame(header))
        from_target += len(frame(header + [image.get(a + i, 0xFF) for i in range(READ_BLOCK)]))
    return to_target, from_target


def blocks_held(image, start=BOOT_BLOCK):
    return sorted({start + (a - start) // READ_BLOCK * READ_BLOCK for a in image
                   if start <= a <= PROGRAM_END})


def must_travel(image, run, start=BOOT_BLOCK):
    """What the run (a key of RUNS) of image from start must put on the line, in packets as
    framed: bytes to and from the target, flash seconds, erase commands, blocks written, blocks
    read."""
    to_target = from_target = 0
    erases = blocks = 0
    if run != "verify":
        for a in range(start, PROGRAM_END + 1, ERASE_ROW):
            to_target += len(frame([ERASE_PROGRAM, 0x40] + address_bytes(a)))
            from_target += len(frame([ERASE_PROGRAM]))
            erases += 1
        for a in range(start, PROGRAM_END + 1, BLOCK):
            data = [image.get(a + i, 0xFF) for i in range(BLOCK)]
            if all(b == 0xFF for b in data):
                continue
            # The family's word swap reorders bytes inside the block: its length on the line
            # and its checksum stay the same.
            to_target += len(frame([WRITE_PROGRAM, 1] + address_bytes(a) + data))
            from_target += len(frame([WRITE_PROGRAM]))
            blocks += 1
        to_target += len(frame([READ_VERSION, 0]))
    read = (list(range(start, PROGRAM_END + 1, READ_BLOCK)) if run == "program whole range"
            else blocks_held(image, start))
    out, back = reads(image, read, start)
    return {"to_target": to_target + out, "from_target": from_target + back,
            "flash_s": erases * ERASE_ROW_S + blocks * PROGRAM_BLOCK_S,
            "erases": erases, "blocks": blocks, "reads": len(read)}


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


def run_image(build, baud, path, work, run, setup="plain"):
    knqp = os.path.join(build, "host", "knqp")
    words, _ = RUNS[run]
    # verify meets a board that holds the image; program one that is blank.
    extra = ["--load", path] if run == "verify" else []
    with cpus_awake() if setup == "on time" else contextlib.nullcontext():
        return line.measure(
            os.path.join(build, "sim", "knqp-sim"), work, baud,
            lambda port: [knqp, "-d", DEVICE, "-p", port] + (["-b", str(baud)] if baud else [])
            + ["-a", "program", "-r", "%x:%x" % (BOOT_BLOCK, PROGRAM_END)] + words + [path],
            spin_us=SPIN_US if setup == "on time" else 0, sim_extra=extra)


def count_only(build, names, work):
    """Unpaced runs: does the simulator see exactly the bound's bytes?"""
    wrong = []
    for name in names:
        path, content = write_image(name, work)
        for run in RUNS:
            travel = must_travel(content, run)
            _, (received, sent, _), _ = run_image(build, 0, path, work, run)
            agree = (received, sent) == (travel["to_target"], travel["from_target"])
            print("%-5s %-20s bytes to / from target: bound %d / %d, simulator %d / %d: %s"
                  % (name, run, travel["to_target"], travel["from_target"], received, sent,
                     "agree" if agree else "DIFFER"))
            if not agree:
                wrong.append("%s, %s" % (name, run))
    return wrong


def write_image(name, work):
    """The image as an Intel HEX file in work: (its path, its bytes)."""
    content = IMAGES[name]()
    path = os.path.join(work, "image-%s.hex" % name.replace(" ", ""))
    with open(path, "w") as f:
        f.write(hex_text(content))
    return path, content


def markdown(rows, gains, checks):
    out = ["| image | baud | run | set-up | bound (s) | process (s) | process / bound "
           "| line (s) | line / bound |", "|---|---:|---|---|---:|---:|---:|---:|---:|"]
    for r in rows:
        out.append("| %s | %d | %s | %s | %.3f | %.3f | %.4f | %.3f | %.4f |"
                   % (r["image"], r["baud"], r["run"], r["setup"], r["bound_s"],
                      r["process_s"], r["process_ratio"], r["line_s"], r["line_ratio"]))
    if gains:
        out += ["", "| image | baud | whole range: process (s) | blocks written: process (s) "
                "| gain (whole / blocks), on time |", "|---|---:|---:|---:|---:|"]
        for g in gains:
            out.append("| %s | %d | %.3f | %.3f | %.2f |" % g)
    out += ["", "| image | baud | run | erases + blocks + reads | bytes to / from target: bound "
            "| simulator | flash (s): model | simulator |",
            "|---|---:|---|---:|---:|---:|---:|---:|"]
    for c in checks:
        out.append("| %s | %d | %s | %d + %d + %d | %d / %d | %d / %d | %.3f | %.3f |" % c)
    return "\n".join(out) + "\n"


def plot(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    bauds = sorted({r["baud"] for r in rows})
    names = [n for n in IMAGES if any(r["image"] == n for r in rows)]
    series = []
    for r in rows:
        if (r["run"], r["setup"]) not in series:
            series.append((r["run"], r["setup"]))
    fig, axes = plt.subplots(2, len(bauds), figsize=(7.5 * len(bauds), 9), squeeze=False,
                             gridspec_kw={"height_ratios": [3, 2]})
    width = 0.8 / len(series)

    def bars(ax, baud, k, key, shift=0.0):
        run, setup = series[k]
        xs, ys, bounds = [], [], []
        for i, name in enumerate(names):
            for r in rows:
                if (r["image"], r["baud"], r["run"], r["setup"]) == (name, baud, run, setup):
                    xs.append(i - 0.4 + width * (k + 0.5))
                    ys.append(r[key] - shift)
                    bounds.append(r["bound_s"])
        return xs, ys, bounds

    for ax, baud in zip(axes[0], bauds):
        for k, (run, setup) in enumerate(series):
            xs, ys, bounds = bars(ax, baud, k, "process_s")
            drawn = ax.bar(xs, ys, width, label="%s, %s" % (run, setup), color="C%d" % k)
            ax.bar_label(drawn, fmt="%.2f", fontsize=6)
            ax.hlines(bounds, [x - width / 2 for x in xs], [x + width / 2 for x in xs],
                      colors="k", linewidth=1.5, label="bound" if k == 0 else None)
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(names)
        ax.set_yscale("log")
        shown = [r["process_s"] for r in rows if r["baud"] == baud]
        # Headroom above the bars for the legend and the labels.
        ax.set_ylim(min(shown) / 2, max(shown) * 6)
        ax.yaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
        ax.set_title("%s at %d baud: process time, the bound drawn over each bar" % (DEVICE, baud))
        ax.set_xlabel("image")
        ax.set_ylabel("seconds (log scale)")
        ax.grid(True, axis="y", alpha=0.3)
        ax.legend(fontsize=7, loc="upper left", ncol=2)
    for ax, baud in zip(axes[1], bauds):
        for k, (run, setup) in enumerate(series):
            xs, ys, _ = bars(ax, baud, k, "process_ratio", shift=1.0)
            drawn = ax.bar(xs, ys, width, bottom=1, label="%s, %s" % (run, setup),
                           color="C%d" % k)
            ax.bar_label(drawn, labels=["%.3f" % (y + 1) for y in ys], fontsize=6)
        ax.axhline(GOAL, color="k", linestyle="--", linewidth=1, label="goal %.2f" % GOAL)
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(names)
        top = max([GOAL] + [r["process_ratio"] for r in rows if r["baud"] == baud])
        ax.set_ylim(1, 1 + (top - 1) * 1.35)
        ax.set_title("process / bound, %d baud" % baud)
        ax.set_xlabel("image")
        ax.set_ylabel("process time / bound")
        ax.grid(True, axis="y", alpha=0.3)
        ax.legend(fontsize=7, loc="upper right", ncol=2)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print("wrote", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="build dir of the code measured")
    parser.add_argument("--bauds", default=",".join(map(str, BAUDS)),
                        help="comma list of baud rates (default %(default)s)")
    parser.add_argument("--images", default=",".join(IMAGES),
                        help="comma list of images (default %(default)s)")
    parser.add_argument("--setups", default=",".join(SETUPS),
                        help="comma list of set-ups of program and verify (default %(default)s)")
    parser.add_argument("--runs", default=",".join(RUNS),
                        help="comma list of runs (default %(default)s)")
    parser.add_argument("--results", default=line.RESULTS,
                        help="where the CSV, the table and the plot go")
    parser.add_argument("--count-only", action="store_true",
                        help="no timing: check the simulator's byte count against the bound's, "
                             "without pacing")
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
    runs = opts.runs.split(",")
    if any(x not in RUNS for x in runs):
        parser.error("runs are %s" % ", ".join(RUNS))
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
            path, content = images[name]
            process_of = {}
            for run in runs:
                travel = must_travel(content, run)
                bound = bound_s(travel, baud)
                for setup in RUNS[run][1] or setups:
                    process, (received, sent, flash_us), events = run_image(
                        build, baud, path, work, run, setup)
                    lt = line.line_time(events, baud)
                    row = {"image": name, "baud": baud, "run": run, "setup": setup,
                           "bound_s": round(bound, 4), "process_s": round(process, 4),
                           "process_ratio": round(process / bound, 4), "line_s": round(lt, 4),
                           "line_ratio": round(lt / bound, 4),
                           "bound_to_target": travel["to_target"],
                           "bound_from_target": travel["from_target"],
                           "bound_flash_s": round(travel["flash_s"], 6),
                           "erases": travel["erases"], "blocks": travel["blocks"],
                           "reads": travel["reads"],
                           "sim_to_target": received, "sim_from_target": sent,
                           "sim_flash_s": flash_us / 1e6,
                           "load_1min": round(os.getloadavg()[0], 2)}
                    rows.append(row)
                    process_of[run, setup] = process
                    print("%-5s %5d %-20s %-7s bound %8.3f s  process %8.3f s (%.4f)  line "
                          "%8.3f s (%.4f)  bytes to/from target: bound %d / %d, simulator "
                          "%d / %d  load %.2f"
                          % (name, baud, run, setup, bound, process, row["process_ratio"], lt,
                             row["line_ratio"], travel["to_target"], travel["from_target"],
                             received, sent, row["load_1min"]), flush=True)
                    if not any(c[:3] == (name, baud, run) for c in checks):
                        checks.append((name, baud, run, travel["erases"], travel["blocks"],
                                       travel["reads"], travel["to_target"],
                                       travel["from_target"], received, sent, travel["flash_s"],
                                       flash_us / 1e6))
                    if ((received, sent) != (travel["to_target"], travel["from_target"])
                            or abs(flash_us / 1e6 - travel["flash_s"]) > 1e-6):
                        wrong.append("%s, %s at %d" % (name, run, baud))
            whole, blocks = ("program whole range", "on time"), ("program", "on time")
            if whole in process_of and blocks in process_of:
                gains.append((name, baud, process_of[whole], process_of[blocks],
                              process_of[whole] / process_of[blocks]))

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
        missed = ["%s, %s at %d" % (r["image"], r["run"], r["baud"]) for r in rows
                  if r["setup"] == setup and r["process_ratio"] > GOAL]
        print("goal process <= %.2f x bound, %s: %s"
              % (GOAL, setup, "missed for " + ", ".join(missed) if missed else "met in every row"))
    print("load average at end:", os.getloadavg())
    line.shutil.rmtree(work, ignore_errors=True)
    if wrong:
        print("the simulator's traffic differs from the bound's packets for "
              + ", ".join(wrong), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
