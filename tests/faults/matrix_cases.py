"""The operations of the matrix, how each one's outcome is judged against the board, and the
points of an operation where a fault is put, chosen from the traffic of a healthy run."""
import os

from matrix_world import (BOOT_BLOCK, CONFIG, CONFIG_SIZE, EEPROM, EEPROM_SIZE, ID, ID_SIZE,
                          PROGRAM_END, RANGE, areas, pattern, unescape)

SEVERAL = int(os.environ.get("KN_FAULT_POINTS", "4"))  # points per fault and operation
TIME_OUT = 3.5  # the transport's read time-out, seconds
LATE_WITHIN = 2000  # ms: a late answer the time-out still waits for

BOOT = pattern(99, range(0, BOOT_BLOCK))
IMAGE = areas(1)  # what the user asks for
OLD = areas(2, range(BOOT_BLOCK, PROGRAM_END + 1))  # what a board held before

FAILURE_TEXTS = ("Programming failed", "Read failed.", "Error occurred.",
                 "No Firmware is available.", "Serial Receive Error.", "Verify failed:",
                 "Operation Aborted.", "Unable to open Com Port.", "Not blank:", "knqp: ")
# knqp's lines that tell, not fail: they are taken out before FAILURE_TEXTS are looked for.
NOTES = ("knqp: that is the version of the bootloader firmware on the board",)


def spans(program_only=False):
    """Addresses knqp reads and compares with -r RANGE: the range and every other area."""
    if program_only:
        return list(range(RANGE[0], RANGE[1] + 1))
    return (list(range(RANGE[0], RANGE[1] + 1)) + list(range(EEPROM, EEPROM + EEPROM_SIZE)) +
            list(range(ID, ID + ID_SIZE)) + list(range(CONFIG, CONFIG + CONFIG_SIZE)))


def differing_bytes(board, wanted):
    return [a for a in wanted if board.get(a) != IMAGE.get(a)]


class Operation:
    """One knqp command: the board it starts from, its words of success and what must hold of
    the board (or of the file read) when it says them."""

    def __init__(self, name, args, success, load, follow_up=None, baud=None, points=None):
        self.name, self.args, self.success, self.load = name, args, success, load
        self.kind = name.split("-")[0]  # how its outcome is judged
        self.follow_up = follow_up or name
        self.baud = baud  # a line of this speed, modelled by the board; None: as fast as can be
        self.points = points or SEVERAL  # per fault

    def command(self, files):
        speed = ["-b", str(self.baud)] if self.baud else []
        return speed + [files.get(a, a) for a in self.args]

    def untrue(self, board, text, files):
        """Why a success here would be false; empty when the board holds what was asked."""
        problems = []
        if any(board.get(a) != v for a, v in BOOT.items()):
            problems.append("the boot block changed")
        if self.kind == "enable":
            if "Vantrel Quick Programmer Version 1.0.A\n" not in text + "\n":
                problems.append("the version shown is not the board's 1.0.A")
        elif self.kind == "erase":
            left = [a for a in list(range(BOOT_BLOCK, PROGRAM_END + 1)) +
                    list(range(ID, ID + ID_SIZE)) if board.get(a) != 0xFF]
            if left:
                problems.append("%d bytes not erased, first 0x%X" % (len(left), left[0]))
        elif self.kind == "blank":
            left = [a for a in list(range(RANGE[0], RANGE[1] + 1)) + list(range(ID, ID + ID_SIZE))
                    if board.get(a, 0xFF) != 0xFF]
            if left:
                problems.append("%d bytes are not blank, first 0x%X" % (len(left), left[0]))
        elif self.kind == "read":
            got = read_file(files["OUT"])
            wanted = spans("--areas" in self.args)
            wrong = [a for a in wanted if got.get(a) != board.get(a)]
            if wrong or len(got) != len(wanted):
                problems.append("the file differs from the board at %d addresses" % len(wrong))
        else:  # program and verify: the board holds the image
            wrong = differing_bytes(board, spans())
            if wrong:
                problems.append("the board differs from the image at %d addresses, first 0x%X"
                                % (len(wrong), wrong[0]))
        return problems


def read_file(path):
    from matrix_world import hex_bytes
    return hex_bytes(path) if os.path.exists(path) else {}


def board_of(*parts):
    board = {}
    for part in parts:
        board.update(part)
    return board


def flipped(board, address):
    changed = dict(board)
    changed[address] ^= 0x01
    return changed


OPERATIONS = {
    "enable": Operation("enable", ["enable"], "Vantrel Quick Programmer Version", BOOT),
    "erase": Operation("erase", ["erase"], "Erasing complete.", board_of(BOOT, IMAGE)),
    "program": Operation("program", ["program", "IMAGE"], "Verify OK:", board_of(BOOT, OLD)),
    "program-no-verify": Operation("program-no-verify", ["--no-verify", "program", "IMAGE"],
                                   "Programming Succeeded", board_of(BOOT, OLD), "program"),
    "read": Operation("read", ["read", "OUT"], "\nWrote ", board_of(BOOT, IMAGE)),
    "verify": Operation("verify", ["verify", "IMAGE"], "Verify OK:", board_of(BOOT, IMAGE)),
    "blank-check": Operation("blank-check", ["blank-check"], "\nBlank: ", BOOT),
    # Bytes that take their time on the line: answers arrive over several reads.
    # Answers of one size only: an answer one request late fits the request it meets.
    "read-program": Operation("read-program", ["--areas", "program", "read", "OUT"], "\nWrote ",
                              board_of(BOOT, IMAGE)),
    "read-19200": Operation("read-19200", ["read", "OUT"], "\nWrote ", board_of(BOOT, IMAGE),
                            baud=19200, points=2),
    "erase-57600": Operation("erase-57600", ["erase"], "Erasing complete.",
                             board_of(BOOT, IMAGE), baud=57600, points=2),
}


# ---------------------------------------------------------------------------- points


def kind_of(packet):
    """A name for what a packet of the programmer does."""
    code, count = packet[0], packet[1] if len(packet) > 1 else 0
    address = packet[2] | packet[3] << 8 | packet[4] << 16 if len(packet) >= 5 else 0
    upper = "id" if address >= 0x200000 else "program"
    return {0: "closing" if count == 0 else "version", 1: "read " + upper,
            2: "write " + upper, 3: "erase " + upper, 4: "read eeprom", 5: "write eeprom",
            6: "read config", 7: "write config"}.get(code, "code %d" % code)


def phases(packets):
    """[(kind, first, last)] of runs of packets of one kind, packets counted from 1."""
    runs = []
    for n, packet in enumerate(packets, 1):
        kind = kind_of(packet)
        if runs and runs[-1][0] == kind:
            runs[-1][2] = n
        else:
            runs.append([kind, n, n])
    return [tuple(r) for r in runs]


def packet_points(packets):
    """(n, where): the first packet of every phase, the middle and last of long ones."""
    points = []
    for kind, first, last in phases(packets):
        points.append((first, "first " + kind))
        if last - first >= 2:
            points.append(((first + last) // 2, "middle " + kind))
        if last > first:
            points.append((last, "last " + kind))
    return points


def byte_points(packets, answers):
    """(n, where) of bytes the board sends: a start byte, a data byte, the checksum and the end
    byte of the first answer of every phase and of the last answer."""
    first_answer, offset, offsets = {}, 0, []
    for packet_n, raw in answers:
        offsets.append((packet_n, offset, raw))
        offset += len(raw)
    chosen = []
    for kind, first, last in phases(packets):
        mine = [o for o in offsets if first <= o[0] <= last]
        if mine:
            chosen.append((kind, mine[0]))
    if offsets and (not chosen or chosen[-1][1] is not offsets[-1]):
        chosen.append(("last answer", offsets[-1]))
    points = []
    for kind, (_, start, raw) in chosen:
        data = unescape(raw)
        points.append((start + 1, "start byte, " + kind))
        if len(data) > 2:
            points.append((start + 1 + data[len(data) // 2][1], "data byte, " + kind))
        points.append((start + len(raw) - 1, "checksum, " + kind))
        points.append((start + len(raw), "end byte, " + kind))
        first_answer.setdefault(kind, start)
    return points


PACKET_FAULTS = ["drop-packet", "drop-answer", "corrupt-packet", "bad-checksum", "late",
                 "late-within", "silent-after", "foreign", "garbage", "hangup-after"]
BYTE_FAULTS = ["drop-byte", "corrupt-byte"]


def spec_of(fault, n):
    """The knqp-sim --fault text that puts `fault` on packet (or byte) n."""
    if fault == "late-within":
        return "late:%d:%d" % (n, LATE_WITHIN)
    if fault in ("silent-after", "hangup-after"):
        return "%s:%d" % (fault, max(n - 1, 1))  # packet n is the first one affected
    return "%s:%d" % (fault, n)


def spread(points, count, shift):
    """`count` points spread over the list, starting at a different one per fault."""
    if len(points) <= count:
        return points
    step = len(points) / count
    return [points[int(shift + i * step) % len(points)] for i in range(count)]


def case(fault, spec, where, board, must, follow_up, says=(), again=False):
    """One case; `spec` is None for a healthy line, `must` is the outcome the protocol leaves no
    choice about, or None, `follow_up` the operation that must then succeed on a healthy board,
    `says` texts a failure must show, and `again` runs the operation a second time on the same
    board and judges that run."""
    return {"fault": fault, "spec": spec, "where": where, "board": board, "must": must,
            "follow_up": follow_up, "says": list(says), "again": again}


def cases_for(name, packets, answers):
    op = OPERATIONS[name]
    cases = []
    ppoints = packet_points(packets)
    for i, fault in enumerate(PACKET_FAULTS):
        for n, where in spread(ppoints, op.points, i):
            # silent-after:1 first leaves packet 2 unanswered
            hit = 2 if fault == "silent-after" and n == 1 else n
            awaited = hit <= len(packets) and kind_of(packets[hit - 1]) != "closing"
            must = None
            if fault == "late-within":
                must = "ok"
            elif fault in ("drop-packet", "drop-answer", "silent-after") and awaited:
                must = "failed"
            cases.append(case(fault, spec_of(fault, n), where, op.load, must, op.follow_up))
    bpoints = byte_points(packets, answers)
    for i, fault in enumerate(BYTE_FAULTS):
        for n, where in spread(bpoints, op.points + 1, 2 * i):
            cases.append(case(fault, spec_of(fault, n), where, op.load, None, op.follow_up))
    return cases + answer_cases(name, packets)


# Answers that are empty, repeated, of another block, or that crawl.
ANSWER_FAULTS = ["empty-answer", "empty-ack", "dup-answer", "wrong-address"]
# Far above the time-out for a whole answer (an acknowledgement's five bytes take 6 s), yet every
# byte comes within it: only a deadline per answer ends the wait in time.
TRICKLE_MS = 1500
# Every answer late but inside the time-out: a slow board, healthy however long it takes.
SLOW_MS = 3000


def matters(fault, packet):
    """Whether `fault` on this packet can change what the programmer takes in."""
    verb = kind_of(packet).split()[0]
    if fault == "wrong-address":
        return verb == "read"
    return verb in ("read", "write", "erase")


def after_its_like(packets):
    """(n, where): in every phase, the first packet that follows one of the same command, whose
    answer a programmer that judges answers by their first byte alone can mistake."""
    points = []
    for kind, first, last in phases(packets):
        if first >= 2 and packets[first - 2][0] == packets[first - 1][0]:
            points.append((first, "first " + kind))
        elif last > first:
            points.append((first + 1, "second " + kind))
    return points


def answer_cases(name, packets):
    op = OPERATIONS[name]
    cases = []
    ppoints = packet_points(packets)
    starts = [(first, "first " + kind) for kind, first, _ in phases(packets)]
    # Empty answers where the one before says the same; a repeat or another block where the
    # next answer is awaited, at the start of a phase, where the data are the image's.
    chosen = {"empty-answer": after_its_like(packets), "empty-ack": after_its_like(packets),
              "dup-answer": starts, "wrong-address": starts}
    for i, fault in enumerate(ANSWER_FAULTS):
        mine = [p for p in chosen[fault] if matters(fault, packets[p[0] - 1])]
        for n, where in spread(mine, max(1, op.points // 2), i):
            cases.append(case(fault, "%s:%d" % (fault, n), where, op.load, None, op.follow_up))
    awaited = [p for p in ppoints if kind_of(packets[p[0] - 1]) != "closing"]
    if awaited:
        n, where = awaited[len(awaited) // 2]
        cases.append(case("trickle", "trickle:%d:%d" % (n, TRICKLE_MS), "from the " + where,
                          op.load, "failed", op.follow_up))
        # From the last two answers awaited on, so that the case stays short.
        n = max(1, max(i for i, p in enumerate(packets, 1) if kind_of(p) != "closing") - 1)
        cases.append(case("slow", "slow:%d:%d" % (n, SLOW_MS), "from packet %d" % n,
                          op.load, "ok", op.follow_up))
    return cases


def first_byte(packet):
    return packet[2] | packet[3] << 8 | packet[4] << 16


def verify_differing_cases():
    """verify, with a healthy line, against a board that differs from the file in one byte at
    the first or last address of an area: it must fail and name that address."""
    cases = []
    for area, first, last in (("program", RANGE[0], RANGE[1]), ("eeprom", EEPROM,
                              EEPROM + EEPROM_SIZE - 1), ("id", ID, ID + ID_SIZE - 1),
                              ("config", CONFIG, CONFIG + CONFIG_SIZE - 1)):
        for address in (first, last):
            board = flipped(board_of(BOOT, IMAGE), address)
            offset = address - EEPROM if area == "eeprom" else address
            cases.append(case("none, board differs", None, "%s 0x%X" % (area, address), board,
                              "failed", "read", ["Verify failed:", "0x%06X" % offset]))
    return cases


def blank_cases(packets):
    """blank-check against a board that holds one byte that is not blank: with a healthy line
    (it must fail and name the byte), and with a fault that can hide the byte by answering a read
    with the data of another block."""
    cases = []
    blank = dict(BOOT)
    for address in (RANGE[0], RANGE[1], ID, ID + ID_SIZE - 1):
        board = dict(blank)
        board[address] = 0x00
        cases.append(case("none, not blank", None, "0x%X holds 0x00" % address, board, "failed",
                          "read", ["Not blank:", "0x%06X" % address]))
    reads = [(n, p) for n, p in enumerate(packets, 1) if kind_of(p) == "read program"]
    for n, packet in [reads[0], reads[len(reads) // 2], reads[-2]]:
        base = first_byte(packet)
        # wrong-address and empty-answer replace this block's answer, dup-answer the next one's.
        for fault, block in (("wrong-address", base), ("empty-answer", base),
                             ("dup-answer", base + 0x80)):
            board = dict(blank)
            board[block + 0x40] = 0x00
            cases.append(case(fault + ", not blank", "%s:%d" % (fault, n),
                              "read at 0x%X, 0x%X holds 0x00" % (base, block + 0x40), board,
                              "failed", "read"))
    return cases


def late_meets_next_case(packets):
    """A read of program memory fails by time-out; its late answer arrives while the next read
    on the same port is under way, which must not take it for its own data. `packets` are those
    of a read of every area; a read of program memory sends only its program reads."""
    reads = [p for p in packets if kind_of(p) == "read program"]
    n = len(reads) // 2 + 1
    found = case("late, meets the next run", "late:%d:%d" % (n, LATE_NEXT_MS),
                 "read program at 0x%X" % first_byte(reads[n - 1]), board_of(BOOT, IMAGE),
                 None, "read-program", again=True)
    found["operation"] = "read-program"
    return found


LATE_NEXT_MS = 6000  # the failed run ends after 3.5 s; the next has 2.5 s to start reading


def differing_cases(packets, answers):
    """verify against a board that differs from the image in one low bit where a fault on the
    line would flip it back: only the answer's checksum then tells the two apart."""
    cases, offset, taken = [], 0, {"read program": 0, "read eeprom": 0}
    for packet_n, raw in answers:
        packet = packets[packet_n - 1]
        kind = kind_of(packet)
        if taken.get(kind, 2) < 2:  # the first two answers of each
            taken[kind] += 1
            base = (packet[2] | packet[3] << 8 | packet[4] << 16)
            base += EEPROM if kind == "read eeprom" else 0
            data = unescape(raw)[5:-1]
            for k in (len(data) // 2, len(data) - 1):
                address = base + k
                value = IMAGE.get(address)
                if value is None or value in (0x04, 0x05, 0x0E, 0x0F):
                    continue  # a control byte would change the escapes of the line
                board = flipped(board_of(BOOT, IMAGE), address)
                where = "%s at 0x%X, differing byte 0x%X" % (kind, base, address)
                byte_n = offset + 1 + data[k][1]
                # The board differs, so verify may never pass; the next read must.
                specs = ["corrupt-byte:%d" % byte_n, "bad-checksum:%d" % packet_n]
                if k == len(data) - 1:
                    specs.append("corrupt-packet:%d" % packet_n)
                for spec in specs:
                    fault = spec.split(":")[0] + ", board differs"
                    cases.append(case(fault, spec, where, board, "failed", "read"))
        offset += len(raw)
    return cases
