#!/usr/bin/env python3
"""Writes the small PNG files that the PNG tests load from the test program's resources."""
import os
import struct
import zlib


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows):
    raw = b''.join(b'\0' + bytes(r) for r in rows)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


here = os.path.dirname(os.path.abspath(__file__))
# 2x2 RGBA: top row red, half-transparent green; bottom row blue, transparent white.
with open(os.path.join(here, 'png_rgba_2x2.png'), 'wb') as f:
    f.write(png(2, 2, 8, 6, [[255, 0, 0, 255, 0, 255, 0, 128], [0, 0, 255, 255, 255, 255, 255, 0]]))
# 1x1 grey 77.
with open(os.path.join(here, 'png_grey_1x1.png'), 'wb') as f:
    f.write(png(1, 1, 8, 0, [[77]]))
