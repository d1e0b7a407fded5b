#!/usr/bin/env python3
"""End-to-end tests of knqp's file formats: S-records and raw binary as input of program and
verify and as output of read, several files merged, each cross-checked with srec_cat; ELF files
made with binutils as input.

  knqp_formats_e2e.py --bin BUILD/host --sim BUILD/sim/knqp-sim --data SOURCE/data CASE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from knqp_harness import (END, case_parser, case_table, expect_equal, hex_bytes,  # noqa: E402
                          record, run_cases)
from knqp_e2e import World, expect_in, upper  # noqa: E402

CASES, case = case_table()

DEVICE = "KV176-32K"
# Where sample.hex's program bytes lie (it also holds ID and EEPROM bytes).
SAMPLE_PROGRAM = (0x200, 0x280)


def embedded(w, *args, **options):
    return w.run("-d", DEVICE, "--sim", *args, **options)


def srec_cat(*args):
    subprocess.run(["srec_cat", *args], check=True, capture_output=True)


def srec_cmp(what, *args):
    p = subprocess.run(["srec_cmp", *args], capture_output=True, text=True)
    expect_equal("srec_cmp of %s: %s" % (what, p.stdout + p.stderr), p.returncode, 0)


def board_hex(w, name="board.hex"):
    """What the embedded board holds in every area, read as Intel HEX."""
    r = embedded(w, "read", w.path(name))
    expect_equal("read of the board as Intel HEX", r.status, 0)
    return w.path(name)


def sample_files(w):
    """(file, knqp's extra arguments) that srec_cat made of sample.hex, in every format."""
    made = []
    for name, length in (("sample.s19", 2), ("sample.s28", 3), ("sample.s37", 4),
                         ("sample.srec", 4), ("sample.mot", 3)):
        what = w.path(name)
        # S1 records hold 16-bit addresses: the .s19 has program memory only.
        crop = ["-crop", "0", "0x10000"] if length == 2 else []
        srec_cat(w.sample, "-intel", *crop, "-o", what, "-motorola",
                 "-address-length=%d" % length)
        made.append((what, []))
    binary = w.path("program.bin")
    srec_cat(w.sample, "-intel", "-crop", *map(hex, SAMPLE_PROGRAM), "-offset",
             "-0x%X" % SAMPLE_PROGRAM[0], "-o", binary, "-binary")
    made.append((binary, ["--offset", "%x" % SAMPLE_PROGRAM[0]]))
    eeprom = w.path("eeprom-part.bin")
    srec_cat(w.sample, "-intel", "-crop", "0xF00000", "0xF00010", "-offset", "-0xF00000", "-o",
             eeprom, "-binary")
    made.append((eeprom, ["--offset", "0xF00000"]))
    # Any name, read as --format says.
    text = w.path("sample.txt")
    srec_cat(w.sample, "-intel", "-o", text, "-motorola")
    made.append((text, ["--format", "srec"]))
    return made


# ---------------------------------------------------------------------------- srec_cat's files in

@case
def files_srec_cat_made_program_and_verify(w):
    for path, extra in sample_files(w):
        name = os.path.basename(path)
        r = embedded(w, "--sim-reset", *extra, "program", path)
        expect_equal("program %s: %r" % (name, r), (r.status, r.err), (0, ""))
        expect_in("program %s" % name, "read back as written\n", r.out)
        r = embedded(w, *extra, "verify", path)
        expect_equal("verify %s: %r" % (name, r), (r.status, r.err), (0, ""))
        # srec_cmp reads the file srec_cat made and the board's bytes where the file has some,
        # and finds them equal.
        given = srec_input(path, extra)
        srec_cmp(name, *given, board_hex(w), "-intel", "-crop", "-within", *given)


def srec_input(path, extra):
    """How srec_cat reads a file that knqp reads with `extra`."""
    if path.endswith(".bin"):
        return [path, "-binary", "-offset", "0x%X" % int(extra[extra.index("--offset") + 1], 16)]
    return [path, "-motorola"]


@case
def verify_finds_a_byte_that_differs_in_each_format(w):
    r = embedded(w, "--sim-reset", "program", w.sample)
    expect_equal("program sample.hex", r.status, 0)
    # 0x201 holds 0xF0 on the board; each file says 0xF1.
    for name, args in (("wrong.s19", ["-motorola"]), ("wrong.s37", ["-motorola",
                                                                     "-address-length=4"]),
                       ("wrong.bin", ["-binary"])):
        path = w.path(name)
        source = [w.sample, "-intel", "-crop", "0x200", "0x280", "-exclude", "0x201", "0x202",
                  "-generate", "0x201", "0x202", "-constant", "0xF1"]
        if name.endswith(".bin"):
            source += ["-offset", "-0x200"]
        srec_cat(*source, "-o", path, *args)
        extra = ["--offset", "200"] if name.endswith(".bin") else []
        r = embedded(w, *extra, "verify", path)
        expect_equal("verify %s" % name, r.status, 1)
        expect_in("verify %s" % name, "0x000201", r.out)


# ---------------------------------------------------------------------------- several files

@case
def two_files_are_merged(w):
    program = w.path("program.s19")
    srec_cat(w.sample, "-intel", "-crop", "0", "0x10000", "-o", program, "-motorola")
    eeprom = w.path("eeprom.bin")
    with open(eeprom, "wb") as f:
        f.write(bytes(range(0x40, 0x80)))
    files = [program, eeprom, w.sample]
    # At F00000 the binary gives the 16 EEPROM bytes of sample.hex other values.
    r = embedded(w, "--sim-reset", "--offset", "F00000", "program", *files)
    expect_equal("program of clashing files", (r.status, r.out, r.err),
                 (2, "", "knqp: %s:12: overlaps %s with other data at 0x00F00000\n"
                  % (w.sample, eeprom)))
    # Above them it is welcome, as sample.hex is where it gives what the .s19 gives.
    r = embedded(w, "--sim-reset", "--offset", "F00010", "program", *files)
    expect_equal("program of three files: %r" % r, (r.status, r.err), (0, ""))
    expect_in("the files named", "%s, %s and %s hold 80 of the 256 bytes of EEPROM" % tuple(files),
              r.out)
    have = hex_bytes(board_hex(w))
    want = hex_bytes(w.sample)
    want.update({0xF00010 + i: 0x40 + i for i in range(0x40)})
    for address, value in sorted(want.items()):
        expect_equal("byte at 0x%X" % address, have.get(address), value)
    r = embedded(w, "--offset", "F00010", "verify", *files)
    expect_equal("verify of three files: %r" % r, (r.status, r.out.splitlines()[-1]),
                 (0, "Verify OK: 128 bytes of program memory in the blocks written, 8 of ID "
                     "memory, 80 of EEPROM"))


# ---------------------------------------------------------------------------- knqp's files out

@case
def files_knqp_reads_are_what_the_board_holds(w):
    r = embedded(w, "--sim-reset", "program", w.sample)
    expect_equal("program sample.hex", r.status, 0)
    board = board_hex(w)
    for name, extra in (("all.s19", []), ("all.s28", []), ("all.s37", []), ("all.srec", []),
                        ("all.mot", []), ("all.txt", ["--format", "srec"]),
                        ("all.bin", ["--format", "hex"])):
        path = w.path(name)
        r = embedded(w, *extra, "read", path)
        expect_equal("read %s: %r" % (name, r), (r.status, r.err), (0, ""))
        kind = "an Intel HEX file" if "hex" in extra else "an S-record file"
        expect_equal("read %s" % name, r.out.splitlines()[-1],
                     "Wrote 32534 data bytes to %s, %s of %d bytes"
                     % (path, kind, os.path.getsize(path)))
        back = w.path(name + ".hex")
        srec_cat(path, "-intel" if "hex" in extra else "-motorola", "-o", back, "-intel")
        srec_cmp(name, back, "-intel", board, "-intel")
    # A binary holds one area, from the hex address where the read starts.
    for area, start, length in (("program", 0x200, 0x7E00), ("eeprom", 0xF00000, 0x100),
                                ("id", 0x200000, 8)):
        path = w.path("%s.bin" % area)
        r = embedded(w, "-a", area, "read", path)
        expect_equal("read %s: %r" % (path, r), (r.status, r.err), (0, ""))
        expect_equal("read %s" % path, r.out.splitlines()[-1],
                     "Wrote %d data bytes to %s, a binary file of %d bytes from hex address "
                     "0x%x (program it back with --offset %x)"
                     % (length, path, length, start, start))
        back = w.path("%s.bin.hex" % area)
        srec_cat(path, "-binary", "-offset", "0x%X" % start, "-o", back, "-intel")
        srec_cmp(path, back, "-intel", board, "-intel", "-crop", "0x%X" % start,
                 "0x%X" % (start + length))
    # What was read goes back: a blank board programmed from knqp's files holds it again.
    r = embedded(w, "--sim-reset", "--offset", "200", "program", w.path("program.bin"),
                 w.path("all.s37"))
    expect_equal("program from knqp's files: %r" % r, (r.status, r.err), (0, ""))
    srec_cmp("the board programmed back", board_hex(w, "again.hex"), "-intel", board, "-intel")


@case
def read_to_standard_output_in_each_format(w):
    r = embedded(w, "--sim-reset", "program", w.sample)
    expect_equal("program sample.hex", r.status, 0)
    board = board_hex(w)
    p = subprocess.run([w.knqp, "-d", DEVICE, "--sim", "--format", "srec", "read", "-"],
                       capture_output=True, env=w.env, cwd=w.root)
    expect_equal("read - as S-records", (p.returncode, p.stdout[:2]), (0, b"S0"))
    with open(w.path("out.s37"), "wb") as f:
        f.write(p.stdout)
    srec_cat(w.path("out.s37"), "-motorola", "-o", w.path("out.hex"), "-intel")
    srec_cmp("read -", w.path("out.hex"), "-intel", board, "-intel")
    p = subprocess.run([w.knqp, "-d", DEVICE, "--sim", "--format", "bin", "-a", "eeprom", "read",
                        "-"], capture_output=True, env=w.env, cwd=w.root)
    expect_equal("read - as binary", (p.returncode, len(p.stdout)), (0, 0x100))
    expect_equal("the binary's first bytes", p.stdout[:16], bytes(range(0x10, 0x20)))
    expect_in("where the binary starts", "The binary runs from hex address 0xf00000 (program it "
              "back with --offset f00000)\n", p.stderr.decode())


# ---------------------------------------------------------------------------- ELF files in

def binutils(*args):
    p = subprocess.run(list(args), capture_output=True, text=True)
    expect_equal("%s: %s" % (" ".join(args), p.stdout + p.stderr), p.returncode, 0)


# Program code at 0x200 and EEPROM data loaded at 0xF00000 (its run address is elsewhere): the
# bytes go where they are loaded.
FIRMWARE = """.section .text,"ax"
.byte 0x12,0x34,0x56,0x78,0x9A,0xBC,0xDE,0xF0
.section .eeprom,"aw"
.byte 0xE0,0xE1,0xE2
.section .bss,"aw",@nobits
.zero 32
"""
LINKER_SCRIPT = """SECTIONS {
  .text 0x200 : { *(.text) }
  .eeprom 0x8000 : AT(0xF00000) { *(.eeprom) }
  .bss 0x9000 : { *(.bss) }
}
"""


@case
def elf_files_program_and_verify(w):
    # Relocatable files as objcopy makes them of a HEX file, in every class and byte order.
    for target in ("elf32-little", "elf32-big", "elf64-little", "elf64-big"):
        elf = w.path("sample-%s.elf" % target)
        binutils("objcopy", "-I", "ihex", "-O", target, w.sample, elf)
        r = embedded(w, "--sim-reset", "program", elf)
        expect_equal("program %s: %r" % (target, r), (r.status, r.err), (0, ""))
        expect_in("program %s" % target, "read back as written\n", r.out)
        r = embedded(w, "verify", elf)
        expect_equal("verify %s: %r" % (target, r), (r.status, r.out.splitlines()[-1]),
                     (0, "Verify OK: 128 bytes of program memory in the blocks written, 8 of ID "
                         "memory, 16 of EEPROM"))
        srec_cmp(target, w.sample, "-intel", board_hex(w), "-intel", "-crop", "-within",
                 w.sample, "-intel")
    # A linked executable, named as nothing in particular: known by what it holds.
    with open(w.path("fw.s"), "w") as f:
        f.write(FIRMWARE)
    with open(w.path("fw.ld"), "w") as f:
        f.write(LINKER_SCRIPT)
    binutils("as", "--32", w.path("fw.s"), "-o", w.path("fw.o"))
    binutils("ld", "-m", "elf_i386", "-n", "-T", w.path("fw.ld"), w.path("fw.o"), "-o",
             w.path("firmware"))
    r = embedded(w, "--sim-reset", "program", w.path("firmware"))
    expect_equal("program of an executable: %r" % r, (r.status, r.err), (0, ""))
    expect_in("program of an executable", "firmware holds 3 of the 256 bytes of EEPROM", r.out)
    have = hex_bytes(board_hex(w))
    binutils("objcopy", "-O", "ihex", w.path("firmware"), w.path("firmware.hex"))
    for address, value in sorted(hex_bytes(w.path("firmware.hex")).items()):
        expect_equal("byte at 0x%X" % address, have.get(address), value)
    expect_equal("the EEPROM bytes", [have.get(0xF00000 + i) for i in range(3)],
                 [0xE0, 0xE1, 0xE2])
    # From standard input too.
    with open(w.path("firmware"), "rb") as f:
        r = embedded(w, "verify", "-", stdin=f)
    expect_equal("verify - of an ELF file: %r" % r, (r.status, r.out.splitlines()[-1]),
                 (0, "Verify OK: 8 bytes of program memory in the blocks written, 3 of EEPROM"))


@case
def elf_files_that_do_not_fit_or_are_asked_for_touch_no_board(w):
    outside = w.write("outside.hex", upper(0x40) + record(0x10, 0, [1, 2]) + END)
    elf = w.path("outside.elf")
    binutils("objcopy", "-I", "ihex", "-O", "elf32-big", outside, elf)
    with open(w.path("cut.elf"), "wb") as f, open(elf, "rb") as whole:
        f.write(whole.read()[:60])
    table = [
        (["program", elf],
         "knqp: %s (section 1 .sec1): address 0x400010 is outside every area of KV176-32K\n"
         % elf),
        (["read", w.path("board.elf")],
         "knqp: read %s: knqp reads ELF files but does not write them; write Intel HEX (.hex, "
         ".ihx), S-records (.s19, .s28, .s37, .srec, .mot) or binary (.bin), or name the format "
         "with --format\n" % w.path("board.elf")),
    ]
    for args, err in table:
        r = embedded(w, *args)
        expect_equal("knqp %s" % " ".join(args), (r.status, r.out, r.err), (2, "", err))
    # Where objcopy puts its tables is its own business: the reason and the file's size count.
    r = embedded(w, "verify", w.path("cut.elf"))
    expect_equal("verify of a cut ELF file: %r" % r, (r.status, r.out), (2, ""))
    expect_in("verify of a cut ELF file", "knqp: %s: section header table: " % w.path("cut.elf"),
              r.err)
    expect_in("verify of a cut ELF file", " run past the end of the file (60 bytes)\n", r.err)
    expect_equal("board.elf written", os.path.exists(w.path("board.elf")), False)


# ---------------------------------------------------------------------------- usage errors

@case
def usage_errors_of_files_and_formats(w):
    one = w.write("one.hex", upper(0) + record(0x200, 0, [1, 2, 3, 4]) + END)
    other = w.path("other.s19")
    srec_cat("-generate", "0x202", "0x204", "-constant", "9", "-o", other, "-motorola")
    agreeing = w.path("agreeing.bin")
    with open(agreeing, "wb") as f:
        f.write(bytes([3, 4]))
    # srec_cat's file cut after its first data record, as a copy that stopped at a line would be.
    whole = w.path("whole.s19")
    srec_cat("-generate", "0x7000", "0x7040", "-constant", "9", "-o", whole, "-motorola")
    cut = w.write("cut.s19", "".join(open(whole).readlines()[:2]))
    table = [
        (["program", cut], "knqp: %s:2: the file ends without a termination record (S7, S8 or "
                           "S9) or a count record (S5, S6): it may be cut short\n" % cut),
        (["program", one, other],
         "knqp: %s:2: overlaps %s:2 with other data at 0x00000202\n" % (other, one)),
        (["--offset", "201", "verify", one, agreeing],
         "knqp: %s: overlaps %s:2 with other data at 0x00000201\n" % (agreeing, one)),
        (["--offset", "200", "program", one, other],
         "knqp: --offset places a binary file, and none is given (.bin, or --format bin)\n"),
        (["--offset", "200", "read", w.path("r.bin")],
         "knqp: --offset places a binary file that program or verify reads; it does not apply "
         "to read\n"),
        (["--offset", "2x0", "program", agreeing],
         "knqp: --offset '2x0': expected an address in hexadecimal, e.g. 200\n"),
        (["read", w.path("r.bin")],
         "knqp: read %s: a binary file holds one area, and this read covers 4 (program, eeprom, "
         "config, id); choose one with -a, e.g. -a program\n" % w.path("r.bin")),
        (["-a", "eeprom,id", "--format", "bin", "read", w.path("r.hex")],
         "knqp: read %s: a binary file holds one area, and this read covers 2 (eeprom, id); "
         "choose one with -a, e.g. -a eeprom\n" % w.path("r.hex")),
        (["--format", "elf", "program", one], "knqp: --format 'elf': use hex, srec or bin\n"),
        (["program", one, "verify", one],
         "knqp: one command at a time: 'program' and 'verify'\nRun 'knqp --help' for the "
         "commands and options.\n"),
        # Read as S-records, the Intel HEX file is refused in the S-record reader's words.
        (["--format", "srec", "verify", one],
         "knqp: %s:1: not Motorola S-records (a record starts with 'S')\n" % one),
        (["program", one, w.root],
         "knqp: %s: is a directory, not an Intel HEX file\n" % w.root),
        (["program", w.path("missing.s28")], "knqp: %s: no such file\n" % w.path("missing.s28")),
        # A binary file has no addresses: where it goes is asked for, the range start shown.
        (["program", agreeing],
         "knqp: %s: a binary file holds no addresses; give the hex address of its first byte "
         "with --offset, e.g. --offset 200 (the range start)\n" % agreeing),
        (["-r", "400:7fff", "verify", one, agreeing],
         "knqp: %s: a binary file holds no addresses; give the hex address of its first byte "
         "with --offset, e.g. --offset 400 (the range start)\n" % agreeing),
        (["--offset", "200", "program", "/dev/zero", "--format", "bin"],
         "knqp: /dev/zero: is not a regular file (- reads standard input)\n"),
    ]
    for args, err in table:
        r = embedded(w, *args)
        expect_equal("knqp %s" % " ".join(args), (r.status, r.out, r.err), (2, "", err))
    for path in ("r.bin", "r.hex"):
        expect_equal("%s written" % path, os.path.exists(w.path(path)), False)


def main():
    args = case_parser().parse_args()
    run_cases(CASES, args.case, lambda: World(args))


if __name__ == "__main__":
    main()
