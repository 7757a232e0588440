#!/usr/bin/env python3
# Writes the small cursor and bitmaps that the kernel tests load from their own resources.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def cursor():
    # 32x32 monochrome: a white plus on a transparent field, hot spot in the middle.
    xor_rows, and_rows = [], []
    for y in range(32):
        xor_bits, and_bits = 0, 0xFFFFFFFF
        for x in range(32):
            if 14 <= x <= 17 or 14 <= y <= 17:
                bit = 1 << (31 - x)
                xor_bits |= bit
                and_bits &= ~bit
        xor_rows.append(struct.pack('>I', xor_bits))
        and_rows.append(struct.pack('>I', and_bits))
    image = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 1, 0, 0, 0, 0, 0, 0)
    image += struct.pack('<4B4B', 0, 0, 0, 0, 255, 255, 255, 0)
    image += b''.join(reversed(xor_rows)) + b''.join(reversed(and_rows))
    head = struct.pack('<HHH', 0, 2, 1)
    head += struct.pack('<BBBBHHII', 32, 32, 0, 0, 16, 16, len(image), 22)
    return head + image


def file_header(body, bits_offset):
    return struct.pack('<2sIHHI', b'BM', 14 + len(body), 0, 0, 14 + bits_offset) + body


def bitmap16():
    # 8x2 pixels, 4 bits each; top row (stored last) the six replaced indices then 1 and 2,
    # bottom row the same indices reversed.
    table = b''.join(struct.pack('<4B', i * 16, i * 8, 255 - i * 16, 0) for i in range(16))
    top = [0, 7, 8, 15, 11, 10, 1, 2]
    bottom = list(reversed(top))

    def row(px):
        return bytes((px[i] << 4) | px[i + 1] for i in range(0, 8, 2))

    bits = row(bottom) + row(top)
    header = struct.pack('<IiiHHIIiiII', 40, 8, 2, 1, 4, 0, len(bits), 0, 0, 16, 0)
    return file_header(header + table + bits, 40 + len(table))


def bitmap_core():
    # An old-style header of 12 bytes: not loadable as a UI bitmap.
    header = struct.pack('<IHHHH', 12, 8, 1, 1, 1)
    table = bytes([0, 0, 0, 255, 255, 255])
    bits = bytes([0xA5, 0, 0, 0])
    return file_header(header + table + bits, 12 + len(table))


for name, data in (('ui_cursor.cur', cursor()), ('ui_16colour.bmp', bitmap16()), ('ui_core.bmp', bitmap_core())):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
