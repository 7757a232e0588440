#!/usr/bin/env python3
"""Writes the small BMP and packed-DIB files that the skin tests load from the test program's resources."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def info_header(width, height, bits, clr_used=0, size_image=0, compression=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, size_image, 0, 0, clr_used, 0)


# 4x2 32-bit, bottom-up; the top row is opaque red, green, blue, white, the bottom row transparent black.
top = bytes([0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255])
bottom = bytes(16)
dib = info_header(4, 2, 32) + bottom + top
with open(os.path.join(here, 'skin_rgba_4x2.bmp'), 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, 54) + dib)
# A packed DIB whose header claims far more rows than the data holds.
with open(os.path.join(here, 'skin_lying.dib'), 'wb') as f:
    f.write(info_header(64, 4096, 32) + bytes(64))
# A packed DIB of 2^30 x 2^30 pixels of 16 bytes ("KWDB", 128 bits): its rows multiplied out in
# 64 bits wrap round to 0 bytes.
with open(os.path.join(here, 'skin_wrap.dib'), 'wb') as f:
    f.write(info_header(1 << 30, 1 << 30, 128, compression=struct.unpack('<I', b'KWDB')[0]) + bytes(64))
