#!/usr/bin/env python3
"""Draws the editor's toolbar strip: seventeen 16 x 16 glyphs side by side on a transparent field.

Writes resources/toolbar.png; with --preview PATH also an enlarged copy to look at.
The cell order is the image index the toolbars use.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from raster import (Canvas, arc, circle, mirror_x, png_rgba, polygon, polyline, preview, rect,  # noqa: E402
                    segment, union)

CELL = 16

INK = (48, 56, 72)          # transport and plain glyphs
INK_EDGE = (24, 28, 38)
GREEN = (52, 168, 72)
GREEN_EDGE = (22, 96, 40)
RED = (214, 48, 44)
RED_EDGE = (130, 20, 20)
BLUE = (58, 126, 210)
BLUE_EDGE = (26, 66, 132)
YELLOW = (244, 190, 48)
YELLOW_EDGE = (140, 96, 12)
GRID = (120, 128, 140)


def delete(c, dx):
    cross = segment(3.5, 3.5, 12.5, 12.5, 3.2) | segment(12.5, 3.5, 3.5, 12.5, 3.2)
    c.paint(cross, RED, RED_EDGE, 0.9, dx)


def solo(c, dx):
    # Headphones: a band over two ear cups.
    c.paint(arc(8, 9.5, 6.6, 5.0, 180, 360), INK, dx=dx)
    for x0 in (1.5, 11.0):
        c.paint(rect(x0, 8.5, x0 + 3.5, 14.5, 1.2), YELLOW, YELLOW_EDGE, 1.0, dx)


def monitor(c, dx):
    # A loudspeaker with two sound waves.
    c.paint(polygon([(1.5, 6), (4.5, 6), (8.5, 2.5), (8.5, 13.5), (4.5, 10), (1.5, 10)]), INK, INK_EDGE, 0.8, dx)
    c.paint(arc(8.5, 8, 3.9, 2.6, -50, 50), BLUE, dx=dx)
    c.paint(arc(8.5, 8, 6.6, 5.3, -50, 50), BLUE, dx=dx)


def loop(c, dx):
    # A ring running clockwise, open at the top, where its arrow head points into the gap.
    c.paint(arc(8, 8.5, 6.0, 3.4, 300, 250), BLUE, dx=dx)
    c.paint(polygon([(7.3, 6.9), (5.4, 1.3), (10.0, 2.8)]), BLUE, dx=dx)


def play_from_start(c, dx):
    c.paint(rect(2.5, 3, 5, 13), INK, dx=dx)
    c.paint(polygon([(6, 2.5), (14, 8), (6, 13.5)]), GREEN, GREEN_EDGE, 0.9, dx)


def play(c, dx):
    c.paint(polygon([(3.5, 2), (13.5, 8), (3.5, 14)]), GREEN, GREEN_EDGE, 0.9, dx)


def pause(c, dx):
    c.paint(rect(3.5, 3, 7, 13, 0.6) | rect(9, 3, 12.5, 13, 0.6), INK, dx=dx)


def stop(c, dx):
    c.paint(rect(3.5, 3.5, 12.5, 12.5, 0.8), INK, dx=dx)


def _to_start():
    return union(rect(2, 3.5, 4, 12.5),
                 polygon([(9, 3.5), (4.5, 8), (9, 12.5)]),
                 polygon([(14, 3.5), (9.5, 8), (14, 12.5)]))


def go_to_start(c, dx):
    c.paint(_to_start(), INK, dx=dx)


def go_to_end(c, dx):
    c.paint(mirror_x(_to_start(), CELL), INK, dx=dx)


def step_recording(c, dx):
    # The record dot above a flight of steps.
    c.paint(circle(5.0, 5.0, 3.6), RED, RED_EDGE, 0.9, dx)
    c.paint(polygon([(6.5, 14.5), (6.5, 12.5), (9, 12.5), (9, 10), (11.5, 10), (11.5, 7.5),
                     (14.5, 7.5), (14.5, 14.5)]), INK, dx=dx)


def edit_event(c, dx):
    # A pencil from the lower left to the upper right.
    def along(t, s):
        # t runs from the point toward the end, s across the pencil
        return (2.0 + t * 0.7071 + s * 0.7071, 14.0 - t * 0.7071 + s * 0.7071)
    body = polygon([along(4, -2.1), along(12.5, -2.1), along(12.5, 2.1), along(4, 2.1)])
    end = polygon([along(12.5, -2.1), along(15.2, -2.1), along(15.2, 2.1), along(12.5, 2.1)])
    tip = polygon([along(0, 0), along(4, -2.1), along(4, 2.1)])
    point = polygon([along(0, 0), along(1.6, -0.85), along(1.6, 0.85)])
    c.paint(body, YELLOW, YELLOW_EDGE, 0.8, dx)
    c.paint(end, (226, 120, 140), (140, 60, 76), 0.8, dx)
    c.paint(tip, (238, 210, 166), (120, 96, 60), 0.8, dx)
    c.paint(point, INK, dx=dx)


def insert(c, dx):
    plus = rect(6.2, 2.5, 9.8, 13.5) | rect(2.5, 6.2, 13.5, 9.8)
    c.paint(plus, GREEN, GREEN_EDGE, 0.9, dx)


def _bracket_marker():
    # An opening bracket with a small arrow pointing into the region it starts.
    bracket = union(rect(2, 2, 4.5, 14), rect(2, 2, 7, 4.2), rect(2, 11.8, 7, 14))
    arrow = polygon([(8.5, 4.5), (14, 8), (8.5, 11.5)])
    return bracket, arrow


def mark_loop_start(c, dx):
    bracket, arrow = _bracket_marker()
    c.paint(bracket, BLUE, BLUE_EDGE, 0.8, dx)
    c.paint(arrow, INK, dx=dx)


def mark_loop_end(c, dx):
    bracket, arrow = _bracket_marker()
    c.paint(mirror_x(bracket, CELL), BLUE, BLUE_EDGE, 0.8, dx)
    c.paint(mirror_x(arrow, CELL), INK, dx=dx)


def event_filter(c, dx):
    funnel = polygon([(1.5, 2.5), (14.5, 2.5), (9.6, 8.2), (9.6, 14), (6.4, 12.2), (6.4, 8.2)])
    c.paint(funnel, BLUE, BLUE_EDGE, 0.9, dx)


def quantize(c, dx):
    # Notes that start on the lines of a grid, as in a piano roll.
    for x in (2.5, 8, 13.5):
        c.paint(rect(x - 0.5, 1, x + 0.5, 15), GRID, dx=dx)
    for x0, y0, x1 in ((2.5, 2.0, 8.0), (8.0, 6.5, 13.5), (2.5, 11.0, 6.5)):
        c.paint(rect(x0, y0, x1, y0 + 3.2, 0.7), BLUE, BLUE_EDGE, 0.8, dx)


GLYPHS = [
    ('Delete', delete),
    ('Solo', solo),
    ('Monitor', monitor),
    ('Loop', loop),
    ('Play from Start', play_from_start),
    ('Play', play),
    ('Pause', pause),
    ('Stop', stop),
    ('Go to Start', go_to_start),
    ('Go to End', go_to_end),
    ('Step Recording', step_recording),
    ('Edit Event', edit_event),
    ('Insert', insert),
    ('Mark Loop Start', mark_loop_start),
    ('Mark Loop End', mark_loop_end),
    ('Event Filter', event_filter),
    ('Quantize', quantize),
]


def draw():
    canvas = Canvas(CELL * len(GLYPHS), CELL)
    for index, (_, glyph) in enumerate(GLYPHS):
        glyph(canvas, index * CELL)
    return canvas.w, canvas.h, canvas.pixels()


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    width, height, rgba = draw()
    with open(os.path.join(here, '..', 'toolbar.png'), 'wb') as f:
        f.write(png_rgba(width, height, rgba))
    if len(argv) > 2 and argv[1] == '--preview':
        with open(argv[2], 'wb') as f:
            f.write(preview(width, height, rgba, 8))


if __name__ == '__main__':
    main(sys.argv)
