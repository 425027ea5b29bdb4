#!/usr/bin/env python3
"""Recompresses a PNG in place (its image data deflated at level 9), for pictures written by
programs that store their rows uncompressed.

    png-recompress.py PICTURE.png
"""
import struct
import sys
import zlib


def chunks(data):
    offset = 8
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset : offset + 4])
        kind = data[offset + 4 : offset + 8]
        yield kind, data[offset + 8 : offset + 8 + length]
        offset += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    data = open(sys.argv[1], "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("png-recompress: not a PNG")
    parts = list(chunks(data))
    image = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    out = data[:8]
    written = False
    for kind, body in parts:
        if kind != b"IDAT":
            out += chunk(kind, body)
        elif not written:
            out += chunk(b"IDAT", zlib.compress(image, 9))
            written = True
    open(sys.argv[1], "wb").write(out)


main()
