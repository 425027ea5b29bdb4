#!/usr/bin/env python3
"""Writes the program's icon drawing (XPM) as a Windows .ico at every size Windows asks for, 16 to
256 pixels, each taken from the 32 x 32 drawing pixel by pixel, never smoothed, so that the pixel
art stays crisp: 64, 128 and 256 repeat every pixel, 16 takes every other one, 24 and 48 take the
rows and columns unevenly. The 256 x 256 image is stored as a PNG, as Windows expects it.

    xpm-to-ico.py MainIcon.xpm tradulo.ico
"""
import re
import struct
import sys
import zlib


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', open(path, encoding="ascii").read())
    width, height, colours, per_pixel = map(int, rows[0].split()[:4])
    if per_pixel != 1:
        raise SystemExit("xpm-to-ico: one character a pixel expected")
    palette = {}
    for line in rows[1 : 1 + colours]:
        key, value = line[0], line[4:]
        palette[key] = None if value == "None" else int(value[1:], 16)
    pixels = [[palette[c] for c in row] for row in rows[1 + colours : 1 + colours + height]]
    if len(pixels) != height or any(len(row) != width for row in pixels):
        raise SystemExit("xpm-to-ico: malformed drawing")
    return pixels


def resample(pixels, size):
    height, width = len(pixels), len(pixels[0])
    return [[pixels[y * height // size][x * width // size] for x in range(size)] for y in range(size)]


def image_entry(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour, mask = bytearray(), bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(pixels):  # bottom-up
        bits = bytearray(mask_stride)
        for x, value in enumerate(row):
            if value is None:
                colour += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                colour += struct.pack("<I", 0xFF000000 | value)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def png_entry(pixels):
    size = len(pixels)
    rows = b""
    for row in pixels:
        rows += b"\0" + b"".join(
            b"\0\0\0\0" if value is None else struct.pack(">I", value << 8 | 0xFF) for value in row
        )

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    drawing = read_xpm(sys.argv[1])
    sizes = [16, 24, 32, 48, 64, 128, 256]
    images = [(png_entry if size == 256 else image_entry)(resample(drawing, size)) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[2], "wb") as ico:
        ico.write(out + b"".join(images))


main()
