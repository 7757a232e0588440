#!/usr/bin/env python3
"""Draws the logo bar's two bitmaps: the product title on a dark band, and the same band lit up
for while the mouse is over it (a click opens the product's web page).

Writes resources/logo/logo.bmp and resources/logo/logo_hover.bmp (24-bit, 40-byte header);
with --preview PATH also an enlarged copy of both to look at.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from raster import Canvas, bmp_24, circle, flatten, png_rgba, polyline, preview, rect, ring  # noqa: E402

WIDTH, HEIGHT = 148, 22

BAND = (34, 42, 58)
BAND_TOP = (70, 82, 104)
TEXT = (240, 242, 246)
EMBLEM = (150, 170, 200)
EMBLEM_HOT = (255, 176, 48)


def ellipse(cx, cy, rx, ry, a0=0, a1=360, steps=24):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# Stroke letters on a grid 6 units high (0 top, 6 baseline, x-height at 2.5): (advance, strokes).
LETTERS = {
    'M': (4.0, [[(0, 6), (0, 0), (2, 3.6), (4, 0), (4, 6)]]),
    'I': (0.0, [[(0, 0), (0, 6)]]),
    'D': (4.0, [[(0, 0), (1.8, 0), (3.2, 0.7), (4, 2.1), (4, 3.9), (3.2, 5.3), (1.8, 6), (0, 6), (0, 0)]]),
    'L': (3.2, [[(0, 0), (0, 6), (3.2, 6)]]),
    'E': (3.2, [[(3.2, 0), (0, 0), (0, 6), (3.2, 6)], [(0, 3), (2.8, 3)]]),
    'i': (0.0, [[(0, 0.4), (0, 0.5)], [(0, 2.5), (0, 6)]]),
    't': (2.2, [[(0.8, 0.8), (0.8, 5.2), (1.4, 6), (2.2, 6)], [(0, 2.5), (2.2, 2.5)]]),
    's': (2.8, [[(2.8, 2.9), (2.2, 2.5), (0.7, 2.5), (0.1, 3.1), (0.4, 3.9), (2.4, 4.5), (2.8, 5.3),
                 (2.2, 6), (0.6, 6), (0, 5.6)]]),
    'd': (3.2, [ellipse(1.5, 4.25, 1.5, 1.75), [(3.0, 0), (3.0, 6)]]),
    'o': (3.0, [ellipse(1.5, 4.25, 1.5, 1.75)]),
    'r': (2.2, [[(0, 2.5), (0, 6)], [(0, 3.8), (0.7, 2.8), (1.5, 2.5), (2.2, 2.6)]]),
}


def text_shape(text, x, top, unit, stroke):
    strokes = []
    for ch in text:
        if ch == ' ':
            x += 2.2 * unit
            continue
        advance, lines = LETTERS[ch]
        for line in lines:
            strokes.append(polyline([(x + px * unit, top + py * unit) for px, py in line], stroke))
        x += advance * unit + 1.9 * unit
    return strokes, x


def emblem(canvas, cx, cy, colour):
    # A round five-pin socket: the sign of a MIDI port.
    canvas.paint(ring(cx, cy, 7.6, 6.0), colour)
    for angle in (180, 225, 270, 315, 0):
        a = math.radians(angle)
        canvas.paint(circle(cx + 4.0 * math.cos(a), cy + 4.0 * math.sin(a), 1.05), colour)
    canvas.paint(rect(cx - 1.2, cy + 5.2, cx + 1.2, cy + 7.8), BAND)


def draw(hot):
    c = Canvas(WIDTH, HEIGHT)
    c.paint(rect(0, 0, WIDTH, HEIGHT), BAND)
    c.paint(rect(0, 0, WIDTH, 1), BAND_TOP)
    emblem(c, 11.5, 11, EMBLEM_HOT if hot else EMBLEM)
    title, end = text_shape('MIDI List Editor', 24.5, 5.2, 1.85, 1.55)
    for stroke in title:
        c.paint(stroke, TEXT)
    if hot:
        c.paint(rect(25, 18, end - 3.0, 19), EMBLEM_HOT)
    return flatten(c.pixels(), BAND)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', 'logo')
    os.makedirs(out, exist_ok=True)
    plain, hot = draw(False), draw(True)
    for name, rgb in (('logo.bmp', plain), ('logo_hover.bmp', hot)):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(bmp_24(WIDTH, HEIGHT, rgb))
    if len(argv) > 2 and argv[1] == '--preview':
        both = bytearray()
        for rgb in (plain, hot):
            for r, g, b in rgb:
                both += bytes((r, g, b, 255))
        with open(argv[2], 'wb') as f:
            f.write(preview(WIDTH, HEIGHT * 2, bytes(both), 6))


if __name__ == '__main__':
    main(sys.argv)
