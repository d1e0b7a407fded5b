#!/usr/bin/env python3
"""Writes toolbar.bmp: five 16 x 15 button images side by side (81 x 15, 8 bits per pixel).

Light grey 0xC0C0C0 is the transparent colour. Images, left to right: device, read (arrow out of
the device), write (arrow into it), check, erase (red cross over the device)."""
import struct
import sys

WIDTH, HEIGHT = 81, 15
PALETTE = [(0xC0, 0xC0, 0xC0), (0, 0, 0), (0x80, 0x80, 0x80), (0xFF, 0xFF, 0xFF),
           (0, 0, 0x80), (0, 0x80, 0), (0xC0, 0, 0), (0xFF, 0xFF, 0)]
GREY, BLACK, DARK, WHITE, BLUE, GREEN, RED, YELLOW = range(len(PALETTE))

pixels = [[GREY] * WIDTH for _ in range(HEIGHT)]


def put(x, y, colour):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        pixels[y][x] = colour


def device(left):
    for y in range(4, 12):
        for x in range(left + 4, left + 12):
            put(x, y, BLACK if y in (4, 11) or x in (left + 4, left + 11) else DARK)
    for pin in range(5, 11, 2):
        put(left + 3, pin, BLACK)
        put(left + 2, pin, BLACK)
        put(left + 12, pin, BLACK)
        put(left + 13, pin, BLACK)
    put(left + 6, 6, WHITE)


def arrow_down(left, colour):
    for y in range(0, 6):
        put(left + 8, y + 8, colour)
        put(left + 7, y + 8, colour)
    for i in range(4):
        for x in range(left + 7 - i, left + 9 + i):
            put(x, 13 - i, colour)


def arrow_into(left, colour):
    for y in range(0, 6):
        put(left + 8, y, colour)
        put(left + 7, y, colour)
    for i in range(4):
        for x in range(left + 7 - i, left + 9 + i):
            put(x, 7 - i, colour)


device(0)
device(16)
arrow_down(16, BLUE)
device(32)
arrow_into(32, RED)
for x, y in ([(51, 8), (52, 9), (53, 10), (54, 9), (55, 8), (56, 7), (57, 6),
                            (58, 5), (59, 4)]):
    put(x, y, GREEN)
    put(x, y + 1, GREEN)
device(64)
for i in range(10):
    put(67 + i, 2 + i, RED)
    put(68 + i, 2 + i, RED)
    put(76 - i, 2 + i, RED)
    put(77 - i, 2 + i, RED)

stride = (WIDTH + 3) & ~3
rows = b"".join(bytes(pixels[y]) + b"\0" * (stride - WIDTH) for y in reversed(range(HEIGHT)))
palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
offset = 14 + 40 + len(palette)
header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835,
                   len(PALETTE), len(PALETTE))
with open(sys.argv[1] if len(sys.argv) > 1 else "toolbar.bmp", "wb") as out:
    out.write(header + info + palette + rows)
