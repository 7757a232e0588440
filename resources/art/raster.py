"""Small anti-aliased rasterizer and image writers for the module's artwork.

Shapes are signed distance functions in pixel units (negative inside); a picture is painted at
SS x SS samples per pixel and averaged down, so edges come out anti-aliased. Only Python's
standard library is used, so the artwork can be rebuilt anywhere.
"""
import math
import struct
import zlib

SS = 8  # samples per pixel along each axis


class Shape:
    def __init__(self, fn, box):
        self.fn = fn
        self.box = box  # (x0, y0, x1, y1): the shape is empty outside it

    def __or__(self, other):
        return union(self, other)

    def __sub__(self, other):
        return Shape(lambda x, y: max(self.fn(x, y), -other.fn(x, y)), self.box)

    def __and__(self, other):
        a, b = self.box, other.box
        box = (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))
        return Shape(lambda x, y: max(self.fn(x, y), other.fn(x, y)), box)


def union(*shapes):
    box = (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
           max(s.box[2] for s in shapes), max(s.box[3] for s in shapes))
    fns = [s.fn for s in shapes]
    return Shape(lambda x, y: min(f(x, y) for f in fns), box)


def rect(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def fn(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(dx, 0.0), max(dy, 0.0)) + min(max(dx, dy), 0.0) - radius
    return Shape(fn, (x0, y0, x1, y1))


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def ring(cx, cy, r_outer, r_inner):
    mid, half = (r_outer + r_inner) / 2, (r_outer - r_inner) / 2
    return Shape(lambda x, y: abs(math.hypot(x - cx, y - cy) - mid) - half,
                 (cx - r_outer, cy - r_outer, cx + r_outer, cy + r_outer))


def _seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    ll = vx * vx + vy * vy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, (wx * vx + wy * vy) / ll))
    return math.hypot(wx - t * vx, wy - t * vy)


def segment(ax, ay, bx, by, width):
    """A stroke with round caps."""
    h = width / 2
    return Shape(lambda x, y: _seg_dist(x, y, ax, ay, bx, by) - h,
                 (min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h))


def polyline(points, width):
    return union(*[segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)])


def polygon(points):
    n = len(points)

    def fn(x, y):
        d = min(_seg_dist(x, y, *points[i], *points[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(fn, (min(xs), min(ys), max(xs), max(ys)))


def sector(cx, cy, a0, a1, r):
    """The wedge between two angles in degrees, clockwise from +x as seen on screen."""
    lo, hi = a0 % 360, a1 % 360

    def fn(x, y):
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        inside = lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        return -1e9 if inside else 1e9
    return Shape(fn, (cx - r, cy - r, cx + r, cy + r))


def arc(cx, cy, r_outer, r_inner, a0, a1):
    return ring(cx, cy, r_outer, r_inner) & sector(cx, cy, a0, a1, r_outer)


def mirror_x(shape, width):
    b = shape.box
    return Shape(lambda x, y: shape.fn(width - x, y), (width - b[2], b[1], width - b[0], b[3]))


class Canvas:
    """Premultiplied RGBA at SS x SS samples per pixel."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        self.sw, self.sh = width * SS, height * SS
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.sw * self.sh)]

    def paint(self, shape, fill, outline=None, outline_width=1.0, dx=0.0, dy=0.0):
        """Fills the shape; an outline, when given, is the band just inside the shape's edge."""
        x0, y0, x1, y1 = shape.box
        sx0 = max(0, int(math.floor((x0 + dx) * SS)) - 1)
        sy0 = max(0, int(math.floor((y0 + dy) * SS)) - 1)
        sx1 = min(self.sw, int(math.ceil((x1 + dx) * SS)) + 1)
        sy1 = min(self.sh, int(math.ceil((y1 + dy) * SS)) + 1)
        fn = shape.fn
        for sy in range(sy0, sy1):
            y = (sy + 0.5) / SS - dy
            row = sy * self.sw
            for sx in range(sx0, sx1):
                d = fn((sx + 0.5) / SS - dx, y)
                if d > 0:
                    continue
                colour = outline if outline is not None and d > -outline_width else fill
                self._over(row + sx, colour)

    def _over(self, i, colour):
        a = colour[3] / 255.0 if len(colour) > 3 else 1.0
        p = self.px[i]
        k = 1.0 - a
        p[0] = colour[0] / 255.0 * a + p[0] * k
        p[1] = colour[1] / 255.0 * a + p[1] * k
        p[2] = colour[2] / 255.0 * a + p[2] * k
        p[3] = a + p[3] * k

    def pixels(self):
        """Straight-alpha RGBA bytes, rows from the top."""
        out = bytearray()
        n = SS * SS
        for y in range(self.h):
            for x in range(self.w):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(y * SS, (y + 1) * SS):
                    row = sy * self.sw
                    for sx in range(x * SS, (x + 1) * SS):
                        p = self.px[row + sx]
                        acc[0] += p[0]
                        acc[1] += p[1]
                        acc[2] += p[2]
                        acc[3] += p[3]
                a = acc[3] / n
                if a <= 1e-6:
                    out += b'\0\0\0\0'
                    continue
                out += bytes(min(255, int(round(c / n / a * 255))) for c in acc[:3])
                out.append(min(255, int(round(a * 255))))
        return bytes(out)


def png_rgba(width, height, rgba):
    """An 8-bit RGBA PNG of straight-alpha rows from the top."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    stride = width * 4
    raw = b''.join(b'\0' + rgba[y * stride:(y + 1) * stride] for y in range(height))
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def flatten(rgba, background):
    """(r, g, b) tuples of straight-alpha pixels laid over a background colour."""
    out = []
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        out.append(tuple(int(round(c * a / 255 + k * (255 - a) / 255)) for c, k in zip((r, g, b), background)))
    return out


def bmp_24(width, height, rgb):
    """A 24-bit BMP file of (r, g, b) pixels, rows from the top."""
    stride = (width * 3 + 3) & ~3
    bits = bytearray()
    for y in reversed(range(height)):
        line = bytearray()
        for r, g, b in rgb[y * width:(y + 1) * width]:
            line += bytes((b, g, r))
        bits += line + b'\0' * (stride - len(line))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    return struct.pack('<2sIHHI', b'BM', 14 + 40 + len(bits), 0, 0, 54) + header + bytes(bits)


def preview(width, height, rgba, scale, background=(212, 208, 200)):
    """An enlarged copy over a plain background with a faint pixel grid, for looking at it."""
    flat = flatten(rgba, background)
    grid = tuple(max(0, c - 20) for c in background)
    out = bytearray()
    for y in range(height * scale):
        for x in range(width * scale):
            if scale >= 8 and (x % scale == 0 or y % scale == 0) and rgba[((y // scale) * width + x // scale) * 4 + 3] == 0:
                out += bytes(grid) + b'\xff'
            else:
                out += bytes(flat[(y // scale) * width + x // scale]) + b'\xff'
    return png_rgba(width * scale, height * scale, bytes(out))
