#!/usr/bin/env python3
"""What a board holds, from Intel HEX files: knqp-sim's dump, a file knqp wrote or was given.

  board_memory.py crop IN OUT START:END...   the bytes of IN within the ranges
  board_memory.py change IN OUT ADDRESS       IN with the byte at ADDRESS inverted
  board_memory.py holds DUMP FILE             every byte of FILE is in DUMP at its address
  board_memory.py blank DUMP START:END...     DUMP holds 0xFF all over the ranges
  board_memory.py pattern OUT START:END       a file holding the low address byte everywhere

Addresses are hexadecimal. Exit status 0 when the check holds, 1 with the first difference.
"""
import sys


def load(path):
    memory, upper = {}, 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line:
                continue
            if not line.startswith(":"):
                sys.exit("%s:%d: not an Intel HEX record" % (path, number))
            raw = bytes.fromhex(line[1:])
            count, address, kind, data = raw[0], int.from_bytes(raw[1:3], "big"), raw[3], raw[4:-1]
            if kind == 0:
                for i in range(count):
                    memory[upper + address + i] = data[i]
            elif kind == 4:
                upper = int.from_bytes(data, "big") << 16
            elif kind == 1:
                break
    return memory


def save(memory, path):
    with open(path, "w") as f:
        upper = None
        addresses = sorted(memory)
        i = 0
        while i < len(addresses):
            start = addresses[i]
            if start >> 16 != upper:
                upper = start >> 16
                body = bytes([2, 0, 0, 4]) + upper.to_bytes(2, "big")
                f.write(":%s%02X\n" % (body.hex().upper(), (-sum(body)) & 0xFF))
            run = [memory[start]]
            while (i + len(run) < len(addresses) and len(run) < 16 and
                   addresses[i + len(run)] == start + len(run) and
                   (start + len(run)) >> 16 == upper):
                run.append(memory[start + len(run)])
            body = bytes([len(run)]) + (start & 0xFFFF).to_bytes(2, "big") + b"\0" + bytes(run)
            f.write(":%s%02X\n" % (body.hex().upper(), (-sum(body)) & 0xFF))
            i += len(run)
        f.write(":00000001FF\n")


def ranges(texts):
    for text in texts:
        start, end = text.split(":")
        yield int(start, 16), int(end, 16)


def main(argv):
    verb, args = argv[1], argv[2:]
    if verb == "crop":
        memory = load(args[0])
        kept = {a: v for a, v in memory.items() if any(s <= a <= e for s, e in ranges(args[2:]))}
        save(kept, args[1])
        return 0
    if verb == "change":
        memory = load(args[0])
        address = int(args[2], 16)
        memory[address] ^= 0xFF
        save(memory, args[1])
        return 0
    if verb == "holds":
        dump, wanted = load(args[0]), load(args[1])
        for address in sorted(wanted):
            if dump.get(address) != wanted[address]:
                got = dump.get(address)
                print("    0x%06X: board holds %s, %s has 0x%02X" % (
                    address, "nothing" if got is None else "0x%02X" % got, args[1],
                    wanted[address]))
                return 1
        return 0
    if verb == "blank":
        dump = load(args[0])
        for start, end in ranges(args[1:]):
            for address in range(start, end + 1):
                if address not in dump:
                    print("    0x%06X: the board has no such address" % address)
                    return 1
                if dump[address] != 0xFF:
                    print("    0x%06X: board holds 0x%02X, not erased" % (address, dump[address]))
                    return 1
        return 0
    if verb == "pattern":
        save({a: a & 0xFF for s, e in ranges(args[1:]) for a in range(s, e + 1)}, args[0])
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
