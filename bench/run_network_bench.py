#!/usr/bin/env python3
"""The same program of a KV176-32K (all program memory, read back) at 57600 baud against a
knqp-sim board emulating the line and its flash times: on the board's pseudo-terminal directly,
and through ser2net on 127.0.0.1 as raw TCP and as RFC 2217. Prints a Markdown table.

  bench/run_network_bench.py --build build/native [--runs N]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from knqp_harness import (hex_text, install_knqp, knqp_env, start_ser2net, start_sim,  # noqa: E402
                          stop_sim)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="knqp-net-bench-")
    bin_dir = os.path.join(root, "bin")
    os.mkdir(bin_dir)
    knqp = install_knqp(os.path.join(args.build, "host"), bin_dir)
    sim = os.path.join(args.build, "sim", "knqp-sim")
    image = os.path.join(root, "image.hex")
    with open(image, "w") as f:
        f.write(hex_text({a: (a * 7 + 1) & 0xFF for a in range(0x200, 0x8000)}))
    env = knqp_env(home=os.path.join(root, "home"), state=os.path.join(root, "state"))
    print("load average at the start: %.2f" % os.getloadavg()[0])
    print("| KV176-32K, program all program memory and read it back, 57600 baud | seconds |")
    print("|---|---:|")
    for way in ("direct", "raw", "rfc2217", "raw-now", "rfc2217-now"):
        times = []
        for _ in range(args.runs):
            process, port = start_sim(sim, "KV176-32K", os.path.join(bin_dir, "devices.toml"),
                                      os.path.join(root, "dump.hex"),
                                      ["--baud", "57600", "--flash-timing"])
            server = None
            if way != "direct":
                server, port = start_ser2net(root, port, way.split("-")[0],
                                             not way.endswith("-now"))
            started = time.monotonic()
            r = subprocess.run([knqp, "-q", "-d", "KV176-32K", "-p", port, "-b", "57600",
                                "program", image], env=env, capture_output=True, cwd=root)
            times.append(time.monotonic() - started)
            if r.returncode != 0:
                sys.exit("%s: knqp failed: %s %s" % (way, r.stdout.decode(), r.stderr.decode()))
            if server:
                server.send_signal(signal.SIGTERM)
                server.wait(timeout=10)
            stop_sim(process, timeout=10)
        label = {"direct": "the board's pseudo-terminal",
                 "raw": "ser2net, socket:// (raw TCP)",
                 "rfc2217": "ser2net, rfc2217://",
                 "raw-now": "ser2net with chardelay: false, socket://",
                 "rfc2217-now": "ser2net with chardelay: false, rfc2217://"}[way]
        print("| %s | %s |" % (label, " / ".join("%.2f" % t for t in times)))
    print("load average at the end: %.2f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
