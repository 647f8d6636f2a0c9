#!/usr/bin/env python3
"""Draws Murrelin's program icon: a task list on a card (three rows, the first ticked) and
writes it as a 32 x 32, 8-bit, 256-colour .ico (one image), and optionally as a PNG of the
same picture for the desktop entry.

Usage: make_icon.py OUT.ico [OUT.png [SCALE]]
"""
import struct
import sys
import zlib

SIZE = 32

# The palette: index 0 is transparent (masked); the rest are the colours the picture uses,
# and the remaining entries are black.
PALETTE = [
    (0, 0, 0),        # 0 transparent
    (255, 255, 255),  # 1 card
    (0, 0, 180),      # 2 dark blue header band
    (80, 80, 80),     # 3 row lines
    (0, 160, 60),     # 4 tick
    (40, 40, 40),     # 5 card outline
    (200, 0, 0),      # 6 red row mark
]


def picture():
    px = [[0] * SIZE for _ in range(SIZE)]
    # A card with an outline.
    for y in range(2, 30):
        for x in range(4, 28):
            px[y][x] = 1
    for x in range(4, 28):
        px[2][x] = px[29][x] = 5
    for y in range(2, 30):
        px[y][4] = px[y][27] = 5
    # A dark blue header band, as the list's category rows.
    for y in range(3, 9):
        for x in range(5, 27):
            px[y][x] = 2
    # Three task rows: a box and a line each.
    for i, y0 in enumerate((12, 18, 24)):
        for x in range(7, 12):
            px[y0][x] = px[y0 + 4][x] = 3
        for y in range(y0, y0 + 5):
            px[y][7] = px[y][11] = 3
        colour = 6 if i == 2 else 3
        for x in range(14, 25):
            px[y0 + 2][x] = colour
    # A tick in the first box.
    for x, y in ((8, 14), (9, 15), (10, 14), (11, 13), (12, 12)):
        px[y][x] = 4
    return px


def ico_bytes(px):
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, SIZE * SIZE + SIZE * 4, 0, 0, 256, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE + [(0, 0, 0)] * (256 - len(PALETTE)))
    xor = b"".join(bytes(px[SIZE - 1 - row]) for row in range(SIZE))  # bottom-up rows
    mask = bytearray()
    for row in range(SIZE):
        line = px[SIZE - 1 - row]
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if line[x] == 0 else 0)
        mask += struct.pack(">I", bits)  # 32 pixels: 4 bytes, already DWORD-aligned
    image = header + palette + xor + bytes(mask)
    assert len(image) == 2216, len(image)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(px, scale):
    n = SIZE * scale
    raw = bytearray()
    for y in range(n):
        raw.append(0)
        for x in range(n):
            i = px[y // scale][x // scale]
            r, g, b = PALETTE[i]
            raw += bytes((r, g, b, 0 if i == 0 else 255))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    px = picture()
    with open(sys.argv[1], "wb") as f:
        f.write(ico_bytes(px))
    if len(sys.argv) > 2:
        scale = int(sys.argv[3]) if len(sys.argv) > 3 else 4
        with open(sys.argv[2], "wb") as f:
            f.write(png_bytes(px, scale))


if __name__ == "__main__":
    main()
