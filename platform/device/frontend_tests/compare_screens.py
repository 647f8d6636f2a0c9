#!/usr/bin/env python3
"""Compares the device screen shown in a window with the device's own screenshot.

Usage: compare_screens.py XVFB_SCREEN_XWD WINDOW_X WINDOW_Y SCALE DEVICE_PNG

XVFB_SCREEN_XWD is the screen file an X server started with -fbdir keeps (XWD format); the
window's top-left corner is at WINDOW_X, WINDOW_Y and every device pixel is a SCALE x SCALE
block. Exit code 0 when every device pixel shows in the window exactly, 1 otherwise.
"""
import struct
import sys
import zlib


def read_xwd(path):
    blob = open(path, "rb").read()
    endian = ">"
    if struct.unpack(">I", blob[:4])[0] > 0x10000:
        endian = "<"
    fields = struct.unpack(endian + "25I", blob[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask, ncolors = fields[14], fields[15], fields[16], fields[19]
    if bits_per_pixel != 32:
        raise SystemExit(f"compare_screens: expected 32 bits a pixel, the screen has {bits_per_pixel}")
    start = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = (shift(red_mask), shift(green_mask), shift(blue_mask))

    def pixel(x, y):
        p = struct.unpack_from(order + "I", blob, start + y * bytes_per_line + x * 4)[0]
        return ((p >> shifts[0]) & 0xFF, (p >> shifts[1]) & 0xFF, (p >> shifts[2]) & 0xFF)

    return width, height, pixel


def read_png_rgb(path):
    blob = open(path, "rb").read()
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"compare_screens: {path} is not a PNG file")
    pos, idat = 8, b""
    width = height = 0
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or color != 2 or interlace != 0:
                raise SystemExit("compare_screens: expected an 8-bit RGB PNG without interlacing")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = width * 3, 3
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, lambda x, y: tuple(rows[y][x * 3:x * 3 + 3])


def main():
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    xwd, wx, wy, scale, png = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    sw, sh, shown = read_xwd(xwd)
    dw, dh, device = read_png_rgb(png)
    if wx + dw * scale > sw or wy + dh * scale > sh:
        raise SystemExit(f"compare_screens: a {dw}x{dh} screen at scale {scale} does not fit the {sw}x{sh} display")
    wrong, first = 0, None
    for y in range(dh):
        for x in range(dw):
            want = device(x, y)
            for oy in range(scale):
                for ox in range(scale):
                    got = shown(wx + x * scale + ox, wy + y * scale + oy)
                    if got != want:
                        wrong += 1
                        if first is None:
                            first = (x, y, want, got)
    if wrong:
        x, y, want, got = first
        print(f"compare_screens: {wrong} window pixels differ from the device screen; first at device "
              f"({x}, {y}): the device has {want}, the window shows {got}")
        return 1
    print(f"compare_screens: the window shows the {dw}x{dh} device screen exactly at scale {scale}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
