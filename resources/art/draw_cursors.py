#!/usr/bin/env python3
"""Draws the library's 56 cursors as 32 x 32 monochrome .cur files, and the 8 x 8 pattern
bitmap 101 behind UI brush 10000.

Monochrome keeps the edges exact: the auto-scroll origin icon draws its cursor onto magenta and
cuts its window to the pixels that are not magenta, so there must be no blended fringe.
Shapes are white with a black outline unless drawn as ink (black). Writes resources/cursors/.
With --preview PATH also a sheet of all cursors, enlarged, with their hot spots in red.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from raster import (bmp_24, circle, png_rgba, polygon, polyline, rect, ring, segment,  # noqa: E402
                    union)

SIZE = 32
CLEAR, BLACK, WHITE = 0, 1, 2


class Cursor:
    def __init__(self, hot):
        self.hot = hot
        self.px = [CLEAR] * (SIZE * SIZE)

    def shape(self, s, outline=1.3):
        """White inside, black in a band around it."""
        for y in range(SIZE):
            for x in range(SIZE):
                d = s.fn(x + 0.5, y + 0.5)
                if d <= 0:
                    self.px[y * SIZE + x] = WHITE
                elif d <= outline:
                    self.px[y * SIZE + x] = BLACK

    def ink(self, s):
        for y in range(SIZE):
            for x in range(SIZE):
                if s.fn(x + 0.5, y + 0.5) <= 0:
                    self.px[y * SIZE + x] = BLACK

    def cur(self):
        xor_rows, and_rows = [], []
        for y in range(SIZE):
            xor_bits, and_bits = 0, 0
            for x in range(SIZE):
                bit = 1 << (31 - x)
                p = self.px[y * SIZE + x]
                if p == CLEAR:
                    and_bits |= bit
                elif p == WHITE:
                    xor_bits |= bit
            xor_rows.append(struct.pack('>I', xor_bits))
            and_rows.append(struct.pack('>I', and_bits))
        image = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
        image += struct.pack('<4B4B', 0, 0, 0, 0, 255, 255, 255, 0)
        image += b''.join(reversed(xor_rows)) + b''.join(reversed(and_rows))
        head = struct.pack('<HHH', 0, 2, 1)
        head += struct.pack('<BBBBHHII', SIZE, SIZE, 2, 0, self.hot[0], self.hot[1], len(image), 22)
        return head + image


# ---------------------------------------------------------------------------
# Building blocks (32 x 32 coordinates)

POINTER = [(1, 1), (1, 21), (5.6, 16.6), (9.2, 24.6), (12.2, 23.2), (8.8, 15.4), (15, 15.2)]


def pointer(c):
    c.shape(polygon(POINTER), 1.2)


def badge_box(c):
    c.shape(rect(17, 17, 30, 30), 1.2)


def badge(c, *inks):
    badge_box(c)
    for s in inks:
        c.ink(s)


def plus(cx, cy, r, w=1.6):
    return rect(cx - r, cy - w / 2, cx + r, cy + w / 2) | rect(cx - w / 2, cy - r, cx + w / 2, cy + r)


def minus(cx, cy, r, w=1.6):
    return rect(cx - r, cy - w / 2, cx + r, cy + w / 2)


def head(tip, direction, length=6.0, half=5.0):
    """A triangular arrow head with its tip at tip, pointing along direction (degrees)."""
    a = math.radians(direction)
    ux, uy = math.cos(a), math.sin(a)
    bx, by = tip[0] - ux * length, tip[1] - uy * length
    return polygon([tip, (bx - uy * half, by + ux * half), (bx + uy * half, by - ux * half)])


def shaft(p, q, width=3.0):
    return segment(p[0], p[1], q[0], q[1], width)


def double_arrow(angle, reach=14.5, centre=(16, 16)):
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    p = (centre[0] + ux * reach, centre[1] + uy * reach)
    q = (centre[0] - ux * reach, centre[1] - uy * reach)
    inner = reach - 5.5
    return union(shaft((centre[0] + ux * inner, centre[1] + uy * inner),
                       (centre[0] - ux * inner, centre[1] - uy * inner)),
                 head(p, angle), head(q, angle + 180))


def four_arrows(reach=14.5):
    return double_arrow(0, reach) | double_arrow(90, reach)


def digit(ch, x, y, s=1.0):
    strokes = {
        '1': [[(x + 1 * s, y + 1 * s), (x + 2.2 * s, y), (x + 2.2 * s, y + 7 * s)]],
        '2': [[(x, y + 1 * s), (x + 1 * s, y), (x + 3 * s, y), (x + 4 * s, y + 1 * s), (x + 4 * s, y + 2.5 * s),
               (x, y + 7 * s), (x + 4 * s, y + 7 * s)]],
    }[ch]
    return union(*[polyline(line, 1.5) for line in strokes])


def magnifier(c, sign):
    c.shape(segment(18, 18, 28, 28, 4.5))
    c.shape(circle(12, 12, 9.5))
    c.ink(ring(12, 12, 9.5, 8.0))
    c.ink(plus(12, 12, 4.5) if sign > 0 else minus(12, 12, 4.5))


def pencil(c, ink_badge=None):
    # From the point at the lower left up to the right.
    def at(t, s):
        return (2 + t * 0.7071 + s * 0.7071, 29 - t * 0.7071 + s * 0.7071)
    c.shape(polygon([at(0, 0), at(6, -3.2), at(24, -3.2), at(24, 3.2), at(6, 3.2)]), 1.2)
    c.ink(polygon([at(0, 0), at(2.6, -1.4), at(2.6, 1.4)]))
    c.ink(polyline([at(6, -3.2), at(6, 3.2)], 1.0))
    c.ink(polyline([at(20, -3.2), at(20, 3.2)], 1.0))
    if ink_badge:
        badge(c, ink_badge)


def hand(c, pointing):
    # Palm with four fingers; the index finger alone raised when pointing.
    if pointing:
        c.shape(union(rect(9, 1, 14, 18, 2.5), rect(8, 12, 26, 28, 4), rect(13, 10, 18, 18, 2.4),
                      rect(17, 11, 22, 18, 2.4), rect(21, 12, 26, 19, 2.4), segment(3.5, 15, 9, 22, 4.5)))
        for x in (13.5, 17.5, 21.5):
            c.ink(segment(x, 14, x, 19, 0.9))
    else:
        c.shape(union(rect(7, 11, 25, 28, 4), rect(7, 4, 11.5, 18, 2.2), rect(11.5, 2, 16, 16, 2.2),
                      rect(16, 3, 20.5, 16, 2.2), rect(20.5, 6, 25, 18, 2.2), segment(3, 14, 8, 20, 4.5)))
        for x in (11.5, 16, 20.5):
            c.ink(segment(x, 6, x, 15, 0.9))


def grab(c):
    c.shape(union(rect(6, 10, 26, 27, 5), rect(7, 7, 25, 14, 3), segment(4, 15, 8, 20, 4.5)))
    for x in (11.5, 16, 20.5):
        c.ink(segment(x, 8, x, 12, 0.9))


def direction(c, angle):
    # Auto-scroll: the origin dot with one arrow pointing the way the window scrolls.
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    c.shape(head((16 + ux * 14, 16 + uy * 14), angle, 8, 6.5))
    c.shape(circle(16, 16, 3.2))
    c.ink(circle(16, 16, 1.2))


def neutral(c, angles):
    for angle in angles:
        a = math.radians(angle)
        c.shape(head((16 + math.cos(a) * 14, 16 + math.sin(a) * 14), angle, 6, 5))
    c.shape(circle(16, 16, 3.2))
    c.ink(circle(16, 16, 1.2))


def origin(c, angles):
    # The origin icon: a white disc with the directions it scrolls in.
    c.shape(circle(16, 16, 14.2), 1.5)
    for angle in angles:
        a = math.radians(angle)
        c.ink(head((16 + math.cos(a) * 12, 16 + math.sin(a) * 12), angle, 5, 4.5))
    c.ink(circle(16, 16, 2.2))


def column_box(x, y):
    return rect(x, y, x + 5, y + 9)


def row_bar(x, y):
    return rect(x, y, x + 11, y + 4)


def drag(c, boxes, copy):
    pointer(c)
    for s in boxes:
        c.shape(s, 1.2)
        c.ink(s - rect(s.box[0] + 1.2, s.box[1] + 1.2, s.box[2] - 1.2, s.box[3] - 1.2))
    if copy:
        c.shape(rect(22, 22, 31, 31), 1.0)
        c.ink(plus(26.5, 26.5, 3.2, 1.4))


# ---------------------------------------------------------------------------
# The cursors by id: (hot spot, drawing)

def build():
    defs = {}

    def cursor(i, hot):
        def wrap(fn):
            defs[i] = (hot, fn)
            return fn
        return wrap

    P = (1, 1)
    C = (16, 16)
    cursor(1, P)(lambda c: (pointer(c), badge(c, plus(23.5, 23.5, 4))))
    cursor(2, P)(lambda c: (pointer(c), badge(c, minus(23.5, 23.5, 4))))
    cursor(3, C)(lambda c: (c.shape(union(rect(15, 1, 17, 12), rect(15, 20, 17, 31), rect(1, 15, 12, 17),
                                          rect(20, 15, 31, 17)), 1.0), c.ink(rect(15.5, 15.5, 16.5, 16.5))))
    cursor(4, (10, 1))(lambda c: hand(c, True))
    cursor(5, C)(lambda c: hand(c, False))
    cursor(6, C)(grab)
    cursor(7, (12, 12))(lambda c: magnifier(c, +1))
    cursor(8, (12, 12))(lambda c: magnifier(c, -1))
    cursor(9, C)(lambda c: (c.shape(double_arrow(0)), c.ink(rect(13.5, 4, 15, 28) | rect(17, 4, 18.5, 28))))
    cursor(10, C)(lambda c: (c.shape(double_arrow(90)), c.ink(rect(4, 13.5, 28, 15) | rect(4, 17, 28, 18.5))))
    cursor(11, C)(lambda c: c.shape(double_arrow(0)))
    cursor(12, C)(lambda c: c.shape(double_arrow(90)))
    cursor(13, C)(lambda c: c.shape(four_arrows()))
    cursor(14, C)(lambda c: c.shape(double_arrow(45, 13.5)))
    cursor(15, C)(lambda c: c.shape(double_arrow(135, 13.5)))
    cursor(16, (2, 29))(lambda c: pencil(c))
    cursor(17, P)(lambda c: (pointer(c), badge(c, polyline([(20.5, 21), (22, 19.5), (25, 19.5), (26.5, 21),
                                                            (26.5, 22.5), (23.5, 24.5), (23.5, 26)], 1.5),
                                                  rect(22.8, 27, 24.2, 28.4))))
    cursor(18, P)(lambda c: drag(c, [column_box(17, 17)], False))
    cursor(19, P)(lambda c: drag(c, [column_box(15, 17), column_box(21, 17)], False))
    cursor(20, P)(lambda c: drag(c, [row_bar(15, 18)], False))
    cursor(21, P)(lambda c: drag(c, [row_bar(15, 16), row_bar(15, 21)], False))
    cursor(22, P)(lambda c: drag(c, [column_box(15, 14)], True))
    cursor(23, P)(lambda c: drag(c, [column_box(13, 14), column_box(18.5, 14)], True))
    cursor(24, P)(lambda c: drag(c, [row_bar(12, 16)], True))
    cursor(25, P)(lambda c: drag(c, [row_bar(12, 14), row_bar(12, 19)], True))
    cursor(26, C)(lambda c: (c.shape(circle(16, 16, 12.5), 1.3),
                             c.ink(ring(16, 16, 12.5, 9.3) | (segment(8.5, 8.5, 23.5, 23.5, 3.2) & circle(16, 16, 12.5)))))
    cursor(27, C)(lambda c: (c.shape(double_arrow(90, 14.5, (12, 16))), badge(c, digit('1', 21.5, 20))))
    cursor(28, C)(lambda c: (c.shape(double_arrow(90, 14.5, (12, 16))), badge(c, digit('2', 21.5, 20))))
    cursor(29, C)(lambda c: (c.shape(rect(14.5, 10, 17.5, 31) | head((16, 10), 90, 8, 6.5)),))
    cursor(30, C)(lambda c: (c.shape(rect(1, 14.5, 22, 17.5) | head((22, 16), 0, 8, 6.5)),))
    cursor(31, (16, 30))(lambda c: c.shape(rect(12.5, 2, 19.5, 20) | head((16, 30), 90, 11, 9)))
    cursor(32, (30, 16))(lambda c: c.shape(rect(2, 12.5, 20, 19.5) | head((30, 16), 0, 11, 9)))
    cursor(33, P)(lambda c: (pointer(c), badge(c, segment(20.5, 20.5, 26.5, 26.5, 1.7) | segment(26.5, 20.5, 20.5, 26.5, 1.7))))
    cursor(34, P)(lambda c: (pointer(c), badge(c, polyline([(19.8, 23.5), (22.5, 26.5), (27, 20)], 1.8))))
    cursor(35, P)(lambda c: (pointer(c), badge(c, polygon([(21, 19.5), (27.5, 23.5), (21, 27.5)]))))
    cursor(36, P)(lambda c: (pointer(c), badge(c, circle(23.5, 23.5, 3.6))))
    cursor(37, (2, 29))(lambda c: pencil(c, plus(23.5, 23.5, 4)))
    cursor(38, (5, 27))(lambda c: (c.shape(polygon([(2, 22), (12, 12), (21, 21), (11, 31)]), 1.2),
                                   c.shape(polygon([(12, 12), (19, 5), (28, 14), (21, 21)]), 1.2),
                                   c.ink(polygon([(13.5, 12), (19, 6.5), (26.5, 14), (21, 19.5)]))))
    # Auto-scroll: directions, neutral and origin icons.
    for i, angle in ((39, 270), (40, 0), (41, 90), (42, 180), (43, 315), (44, 45), (45, 225), (46, 135)):
        cursor(i, C)(lambda c, a=angle: direction(c, a))
    cursor(47, C)(lambda c: neutral(c, (270, 90)))
    cursor(48, C)(lambda c: neutral(c, (180, 0)))
    cursor(49, C)(lambda c: neutral(c, (270, 0, 90, 180)))
    cursor(50, C)(lambda c: origin(c, (270, 90)))
    cursor(51, C)(lambda c: origin(c, (180, 0)))
    cursor(52, C)(lambda c: origin(c, (270, 0, 90, 180)))
    cursor(53, P)(lambda c: (pointer(c), badge(c, circle(22, 26, 2.2) | rect(23.2, 19, 24.6, 26) |
                                                  polygon([(23.2, 19), (27.5, 21.5), (27.5, 23), (24.6, 21.5)]))))
    cursor(54, C)(lambda c: (c.shape(double_arrow(90)), c.ink(rect(11, 15.3, 21, 16.7))))
    cursor(55, C)(lambda c: (c.shape(double_arrow(0)), c.ink(rect(15.3, 11, 16.7, 21))))
    cursor(56, C)(lambda c: (c.shape(ring(16, 16, 10, 7.6) | rect(15, 1, 17, 11) | rect(15, 21, 17, 31) |
                                     rect(1, 15, 11, 17) | rect(21, 15, 31, 17), 1.0),
                             c.ink(rect(15.5, 15.5, 16.5, 16.5))))
    assert sorted(defs) == list(range(1, 57))
    return defs


def pattern_101():
    # A light diagonal hatch for brush 10000.
    rgb = []
    for y in range(8):
        for x in range(8):
            rgb.append((176, 180, 188) if (x + y) % 4 == 0 else (226, 228, 232))
    return bmp_24(8, 8, rgb)


def sheet(cursors):
    # Eight cursors a row, scaled by 4, on grey; hot spots red.
    scale, cols = 4, 8
    rows = (len(cursors) + cols - 1) // cols
    w, h = cols * (SIZE + 4) * scale, rows * (SIZE + 4) * scale
    out = bytearray(bytes((128, 128, 128, 255)) * (w * h))
    for n, (i, c) in enumerate(sorted(cursors.items())):
        ox, oy = (n % cols) * (SIZE + 4) * scale, (n // cols) * (SIZE + 4) * scale
        for y in range(SIZE):
            for x in range(SIZE):
                p = c.px[y * SIZE + x]
                colour = {CLEAR: None, BLACK: (0, 0, 0), WHITE: (255, 255, 255)}[p]
                if (x, y) == tuple(c.hot):
                    colour = (255, 0, 0)
                if colour is None:
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        k = ((oy + y * scale + dy) * w + ox + x * scale + dx) * 4
                        out[k:k + 4] = bytes(colour + (255,))
    return png_rgba(w, h, bytes(out))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', 'cursors')
    os.makedirs(out, exist_ok=True)
    cursors = {}
    for i, (hot, fn) in build().items():
        c = Cursor(hot)
        fn(c)
        cursors[i] = c
        with open(os.path.join(out, 'cursor%02d.cur' % i), 'wb') as f:
            f.write(c.cur())
    with open(os.path.join(out, 'pattern101.bmp'), 'wb') as f:
        f.write(pattern_101())
    if len(argv) > 2 and argv[1] == '--preview':
        with open(argv[2], 'wb') as f:
            f.write(sheet(cursors))


if __name__ == '__main__':
    main(sys.argv)
