#!/usr/bin/env python3
"""A minimal client beside knqp: the same exchanges as `knqp program` of an image of the image
benchmark (erase the range, write its non-blank blocks, the closing packet, read back the blocks
that hold its bytes), each packet in one write and each answer awaited with poll and read, and
nothing else, against the same `knqp-sim --flash-timing --baud B`, in both set-ups. What it
loses over the bound is what the simulated line costs any client; knqp's figures are beside.

  bench/minimal_client.py --build build/native
"""

import argparse
import contextlib
import os
import select
import sys
import time
import tty

import run_image_bench as image
import run_line_bench as line

sys.path.insert(0, os.path.join(line.HERE, "..", "tests", "support"))
from knqp_harness import frame  # noqa: E402


def exchanges(content, start=image.BOOT_BLOCK):
    """(packet, answer length) of a program with its read-back, in order."""
    out = []
    for a in range(start, image.PROGRAM_END + 1, image.ERASE_ROW):
        out.append((frame([image.ERASE_PROGRAM, 0x40] + image.address_bytes(a)),
                    len(frame([image.ERASE_PROGRAM]))))
    for a in range(start, image.PROGRAM_END + 1, image.BLOCK):
        data = [content.get(a + i, 0xFF) for i in range(image.BLOCK)]
        if any(b != 0xFF for b in data):
            # KV176 swaps no bytes: the block goes out as the image holds it.
            out.append((frame([image.WRITE_PROGRAM, 1] + image.address_bytes(a) + data),
                        len(frame([image.WRITE_PROGRAM]))))
    out.append((frame([image.READ_VERSION, 0]), 0))
    for a in image.blocks_held(content, start):
        header = [image.READ_PROGRAM, 0x80] + image.address_bytes(a)
        out.append((frame(header), len(frame(header + [content.get(a + i, 0xFF)
                                                        for i in range(image.READ_BLOCK)]))))
    return out


def client(port, plan):
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    for packet, length in plan:
        os.write(fd, packet)
        got = 0
        while got < length:
            if not poller.poll(3500):
                raise RuntimeError("no answer")
            got += len(os.read(fd, 4096))
    os.close(fd)


def measure(build, baud, plan, setup, work):
    sim = line.Sim(os.path.join(build, "sim", "knqp-sim"), work, baud,
                   spin_us=image.SPIN_US if setup == "on time" else 0)
    with image.cpus_awake() if setup == "on time" else contextlib.nullcontext():
        began = time.monotonic()
        client(sim.port, plan)
        process = time.monotonic() - began
    counters, events = sim.stop()
    return process, counters, events


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--bauds", default="57600")
    parser.add_argument("--images", default="64 B,full")
    opts = parser.parse_args()
    build = os.path.abspath(opts.build)
    work = line.tempfile.mkdtemp(prefix="knqp-minimal-client-")
    print("load average at start:", os.getloadavg(), flush=True)
    print("| image | baud | set-up | exchanges | bound (s) | client: process / bound "
          "| (process - bound) / exchange | knqp: process / bound | (process - bound) / exchange |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|")
    for baud in [int(b) for b in opts.bauds.split(",")]:
        for name in opts.images.split(","):
            path, content = image.write_image(name, work)
            travel = image.must_travel(content, "program")
            bound = image.bound_s(travel, baud)
            plan = exchanges(content)
            for setup in image.SETUPS:
                process, (received, sent, _), _ = measure(build, baud, plan, setup, work)
                if (received, sent) != (travel["to_target"], travel["from_target"]):
                    raise RuntimeError("the client's traffic is not the bound's")
                knqp, _, _ = image.run_image(build, baud, path, work, "program", setup)
                n = len(plan)
                print("| %s | %d | %s | %d | %.3f | %.4f | %.0f us | %.4f | %.0f us |"
                      % (name, baud, setup, n, bound, process / bound,
                         (process - bound) / n * 1e6, knqp / bound, (knqp - bound) / n * 1e6),
                      flush=True)
    print("load average at end:", os.getloadavg())
    line.shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
