#!/usr/bin/env python3
"""Draws the button bitmaps of the desktop program: 32 x 32 pixels, 24 bits
per pixel, Windows BMP. Run it from anywhere; it rewrites the files in
resources/bitmaps/. Shapes are sampled 4 x 4 times per pixel for smooth
edges. The light grey of the corner pixel is the background: the toolkit
treats that colour as transparent when it puts a bitmap on a button."""

import math
import os
import struct

SIZE = 32
SUB = 4
BACKGROUND = (240, 240, 240)


class Canvas:
    def __init__(self):
        self.px = [[BACKGROUND for _ in range(SIZE)] for _ in range(SIZE)]

    def fill(self, inside, color):
        """Paints every pixel with `color`, weighted by the share of its
        sub-samples for which inside(x, y) holds."""
        for y in range(SIZE):
            for x in range(SIZE):
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if inside(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB):
                            hits += 1
                if hits:
                    a = hits / (SUB * SUB)
                    old = self.px[y][x]
                    self.px[y][x] = tuple(round(o * (1 - a) + c * a) for o, c in zip(old, color))

    def write_bmp(self, path):
        row_bytes = SIZE * 3
        pad = (4 - row_bytes % 4) % 4
        image = bytearray()
        for y in range(SIZE - 1, -1, -1):  # bottom-up rows
            for r, g, b in self.px[y]:
                image += bytes((b, g, r))
            image += b"\0" * pad
        header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(image), 0, 0, 14 + 40)
        info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(image), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + image)


# ---- shapes: each returns a predicate over continuous pixel coordinates

def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1, a0=0.0, a1=360.0):
    """Ring between radii r0 and r1, from angle a0 to a1 in degrees
    (0 = right, counting counter-clockwise as on screen)."""
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not r0 * r0 <= d2 <= r1 * r1:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return a0 <= a <= a1 if a0 <= a1 else (a >= a0 or a <= a1)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def polygon(points):
    def inside(x, y):
        result = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                result = not result
        return result
    return inside


def segment(xa, ya, xb, yb, width):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arrow_head(cx, cy, r, angle, size, clockwise):
    """A triangle at angle `angle` on the circle of radius r, pointing along
    the circle."""
    a = math.radians(angle)
    px, py = cx + r * math.cos(a), cy - r * math.sin(a)
    # tangent direction on screen (y down) for counter-clockwise travel
    tx, ty = -math.sin(a), -math.cos(a)
    if clockwise:
        tx, ty = -tx, -ty
    nx, ny = math.cos(a), -math.sin(a)
    tip = (px + tx * size, py + ty * size)
    return polygon([tip, (px + nx * size * 0.9, py + ny * size * 0.9), (px - nx * size * 0.9, py - ny * size * 0.9)])


# ---- the bitmaps

def aktualis():
    """Rebuild: a table drum inside two green circling arrows."""
    c = Canvas()
    green, dark_green = (40, 150, 60), (20, 95, 35)
    # the drum
    c.fill(rect(10.5, 12, 21.5, 21), (70, 110, 170))
    c.fill(lambda x, y: ((x - 16) / 5.5) ** 2 + ((y - 21) / 2) ** 2 <= 1, (70, 110, 170))
    c.fill(lambda x, y: ((x - 16) / 5.5) ** 2 + ((y - 12) / 2) ** 2 <= 1, (150, 185, 230))
    c.fill(lambda x, y: abs(((x - 16) / 5.5) ** 2 + ((y - 16.5) / 2) ** 2 - 1) < 0.18 and y > 16.5, (40, 70, 120))
    # the arrows
    c.fill(ring(16, 16, 11, 14, 20, 150), green)
    c.fill(ring(16, 16, 11, 14, 200, 330), green)
    c.fill(arrow_head(16, 16, 12.5, 150, 4.5, False), dark_green)
    c.fill(arrow_head(16, 16, 12.5, 330, 4.5, False), dark_green)
    return c


def info():
    """Information: a white "i" on a blue disc."""
    c = Canvas()
    c.fill(disc(16, 16, 14.5), (20, 60, 140))
    c.fill(disc(16, 16, 13.2), (45, 110, 210))
    c.fill(lambda x, y: (x - 12) ** 2 + (y - 10) ** 2 <= 30 and (x - 16) ** 2 + (y - 16) ** 2 <= 13.2 ** 2,
           (85, 145, 230))
    white = (255, 255, 255)
    c.fill(disc(16, 8.5, 2.4), white)
    c.fill(rect(14.2, 12.5, 17.8, 23.5), white)
    c.fill(rect(12.5, 12.5, 17.8, 14.2), white)
    c.fill(rect(12.5, 22.2, 19.5, 24.2), white)
    return c


def service():
    """Service: a wrench over a magnifying glass, for testing an index."""
    c = Canvas()
    steel, dark = (150, 155, 165), (70, 75, 85)
    # magnifier behind
    c.fill(ring(12, 12, 6, 8.5), (120, 80, 30))
    c.fill(disc(12, 12, 6), (205, 230, 245))
    c.fill(segment(18, 18, 28.5, 28.5, 4.5), (120, 80, 30))
    # wrench in front, from lower left to upper right
    head = minus(disc(23.5, 8.5, 6), union(polygon([(23.5, 8.5), (31, 0), (33, 6), (27, 12)]),
                                           disc(23.5, 8.5, 2.6)))
    c.fill(union(segment(4.5, 27.5, 20, 12, 4.8), head), dark)
    c.fill(union(segment(5, 27, 19.5, 12.5, 3.0), minus(disc(23.5, 8.5, 4.8),
           union(polygon([(23.5, 8.5), (31, 0), (33, 6), (27, 12)]), disc(23.5, 8.5, 3.8)))), steel)
    return c


def null():
    """The empty bitmap of the unused button."""
    return Canvas()


def ende():
    """End: an open door with a red arrow leading out."""
    c = Canvas()
    c.fill(rect(4, 3, 19, 29), (90, 60, 30))
    c.fill(rect(6, 5, 17, 29), (40, 40, 40))
    c.fill(polygon([(6, 5), (13, 8), (13, 31), (6, 29)]), (190, 120, 50))
    c.fill(disc(11.5, 18, 1.1), (250, 220, 90))
    c.fill(rect(15, 14.5, 24, 19.5), (200, 30, 30))
    c.fill(polygon([(23, 9.5), (31, 17), (23, 24.5)]), (200, 30, 30))
    return c


BITMAPS = (("AKTUALIS_5", aktualis), ("INFO_5", info), ("SERVICE_5", service), ("NULL_5", null),
           ("ENDE_5", ende))


def write_preview(canvases, path, scale=6):
    """All bitmaps side by side, enlarged, as one PNG for looking at them."""
    import zlib
    width, height = len(canvases) * (SIZE + 4) * scale, SIZE * scale
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            i, xx = divmod(x // scale, SIZE + 4)
            raw += bytes(canvases[i].px[y // scale][xx] if xx < SIZE else (255, 255, 255))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def main():
    import sys
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmaps")
    os.makedirs(out, exist_ok=True)
    canvases = []
    for name, draw in BITMAPS:
        canvases.append(draw())
        canvases[-1].write_bmp(os.path.join(out, name + ".bmp"))
    if len(sys.argv) > 2 and sys.argv[1] == "--preview":
        write_preview(canvases, sys.argv[2])


if __name__ == "__main__":
    main()
