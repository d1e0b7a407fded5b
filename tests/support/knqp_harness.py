"""What the Python scripts that run the built knqp share: a private installation of knqp,
knqp-sim boards on pseudo-terminals, the devices of a database, Intel HEX written and read
without knqp's code, and a runner of named cases."""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import tomllib

STX, ETX, DLE = 0x0F, 0x04, 0x05


def install_knqp(bin_dir, directory):
    """Copies knqp, its plug-in and the device database into directory and returns knqp's path.
    The plug-in's settings file then lives beside this copy only, and its port setting exists,
    so its first-run message stays out of transcripts."""
    for name in ("knqp", "libKNBootloader.so", "devices.toml"):
        shutil.copy2(os.path.join(bin_dir, name), directory)
    with open(os.path.join(directory, "KNBootLdrport.txt"), "w") as f:
        f.write("0")
    return os.path.join(directory, "knqp")


def knqp_env(home, state):
    """This environment without the user's KNBOOT_ settings (a port map...), in the C locale,
    and without the machine's or the user's own device folders."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("KNBOOT_")}
    env.update(LC_ALL="C", HOME=home, XDG_STATE_HOME=state,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               KNQP_SYSTEM_DEVICES_D=os.path.join(home, "system-devices.d"))
    return env


def devices_of(path):
    """Each device of a database with what it inherits, by name."""
    with open(path, "rb") as f:
        listed = tomllib.load(f)["device"]
    by_name = {d["name"]: d for d in listed}

    def resolved(d):
        if "inherits" not in d:
            return dict(d)
        whole = resolved(by_name[d["inherits"]])
        for key, value in d.items():
            if isinstance(value, dict) and isinstance(whole.get(key), dict):
                whole[key] = {**whole[key], **value}
            else:
                whole[key] = value
        return whole

    return {name: resolved(d) for name, d in by_name.items()}


def start_sim(sim, device, database, dump, extra=(), error=AssertionError):
    """knqp-sim serving one board, its memories dumped to dump when it stops: (process, port).
    Raises error when it names no port."""
    cmd = [sim, "--device", device, "--database", database, "--dump", dump, *extra]
    process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    port = process.stdout.readline().decode().strip()
    if not port.startswith("/"):
        raise error("knqp-sim did not start: " + process.stderr.read().decode())
    return process, port


def stop_sim(process, timeout):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=timeout)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on at the moment."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_ser2net(directory, device, mode, chardelay=True):
    """ser2net on 127.0.0.1 bridging device, as raw TCP or (mode "rfc2217") RFC 2217, its
    configuration in directory: (process, URL of the port) once it listens."""
    port = free_port()
    accepter = ("telnet(rfc2217),tcp,127.0.0.1,%d" if mode == "rfc2217"
                else "tcp,127.0.0.1,%d") % port
    config = os.path.join(directory, "ser2net-%d.yaml" % port)
    with open(config, "w") as f:
        f.write("connection: &board\n  accepter: %s\n  connector: serialdev,%s,9600n81,local\n"
                % (accepter, device))
        if not chardelay:
            # ser2net otherwise holds what the device sends for a few character times, to
            # send it on in fewer packets.
            f.write("  options:\n    chardelay: false\n")
    process = subprocess.Popen(["ser2net", "-n", "-u", "-c", config, "-P", config + ".pid"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    url = "%s://127.0.0.1:%d" % ("rfc2217" if mode == "rfc2217" else "socket", port)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            # That probe was a connection too: let ser2net let go of the device.
            time.sleep(0.3)
            return process, url
        except OSError:
            time.sleep(0.05)
    process.kill()
    process.wait()
    raise AssertionError("ser2net did not listen on 127.0.0.1:%d" % port)


def wait_for(path, words, seconds=20, count=1):
    """Waits until the file at path holds words count times, at most seconds."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and open(path).read().count(words) >= count:
            return
        time.sleep(0.05)
    raise AssertionError("%s never said %r" % (path, words))


def frame(data):
    """A packet's bytes on the line: the data, its checksum, escaped and framed."""
    body = bytes(data) + bytes([(-sum(data)) & 0xFF])
    out = bytearray([STX, STX])
    for b in body:
        if b in (STX, ETX, DLE):
            out.append(DLE)
        out.append(b)
    out.append(ETX)
    return bytes(out)


END = ":00000001FF\n"


def record(address, kind, data):
    """One Intel HEX record with its checksum."""
    raw = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":%s%02X\n" % (raw.hex().upper(), (-sum(raw)) & 0xFF)


def hex_text(image):
    """{address: byte} as Intel HEX: runs of up to 16 bytes a record, a linear base record where
    the upper half of the address changes."""
    lines, upper, addresses = [], None, sorted(image)
    i = 0
    while i < len(addresses):
        start = addresses[i]
        if start >> 16 != upper:
            upper = start >> 16
            lines.append(record(0, 4, [upper >> 8, upper & 0xFF]))
        data = [image[start]]
        i += 1
        while (i < len(addresses) and addresses[i] == start + len(data) and len(data) < 16
               and addresses[i] >> 16 == upper):
            data.append(image[addresses[i]])
            i += 1
        lines.append(record(start & 0xFFFF, 0, data))
    return "".join(lines) + END


def hex_bytes(path):
    """{address: byte} of an Intel HEX file, read without knqp's code."""
    bytes_at, upper = {}, 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            raw = bytes.fromhex(line[1:])
            kind, address, data = raw[3], (raw[1] << 8) | raw[2], raw[4:-1]
            if kind == 0:
                for i, b in enumerate(data):
                    bytes_at[upper + address + i] = b
            elif kind == 2:
                upper = ((data[0] << 8) | data[1]) << 4
            elif kind == 4:
                upper = ((data[0] << 8) | data[1]) << 16
    return bytes_at


def expect_equal(what, got, want):
    if got != want:
        raise AssertionError("%s differs.\n--- expected\n%r\n--- got\n%r" % (what, want, got))


def case_table():
    """A table of cases by name, and the decorator that puts a function in it."""
    cases = {}

    def case(function):
        cases[function.__name__] = function
        return function

    return cases, case


def case_parser():
    """Arguments of a script of cases: where knqp, knqp-sim and the data are, and one case."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("case", nargs="?")
    return parser


def run_cases(cases, name, world_of):
    """Runs the case named (every case when there is none), each in a world of its own from
    world_of(), and exits 1 when one of them fails."""
    names = [name] if name else list(cases)
    failed = 0
    for each in names:
        world = world_of()
        try:
            cases[each](world)
            print("PASS", each)
        except Exception as e:  # noqa: BLE001 - report every kind of failure of a case
            failed += 1
            print("FAIL", each, "\n", e)
        finally:
            world.close()
    sys.exit(1 if failed else 0)
