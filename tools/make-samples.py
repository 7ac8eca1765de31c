#!/usr/bin/env python3
"""Writes the bundled sample images (samples/*.bmp) the main job converts.

Plain BMP written by hand, so the samples need no library to exist: a 24-bit colour
picture, and the same picture reduced to an 8-bit palette for formats that hold only
palette images (GIF).  Run again to reproduce them byte for byte.
"""
import math
import os
import struct

WIDTH, HEIGHT = 160, 120


def colour(x, y):
    # Soft gradients, a ring and a diagonal stripe: edges and smooth areas both show.
    r = int(255 * x / (WIDTH - 1))
    g = int(255 * y / (HEIGHT - 1))
    b = 160
    d = math.hypot(x - WIDTH * 0.62, y - HEIGHT * 0.5)
    if 22 <= d <= 34:
        r, g, b = 250, 250, 245
    if abs((x - y) - 20) < 6:
        r, g, b = 30, 40, 90
    return r, g, b


def bmp(bits, rows, palette=b""):
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, bits, 0, len(rows), 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + 40 + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + palette + rows


def pad(row):
    return row + b"\0" * ((4 - len(row) % 4) % 4)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
    os.makedirs(here, exist_ok=True)
    pixels = [[colour(x, y) for x in range(WIDTH)] for y in reversed(range(HEIGHT))]
    rgb = b"".join(pad(b"".join(bytes((b, g, r)) for r, g, b in row)) for row in pixels)
    with open(os.path.join(here, "sample-24bit.bmp"), "wb") as f:
        f.write(bmp(24, rgb))
    # 6 x 7 x 6 colour cube: 252 entries.
    levels = (6, 7, 6)
    palette = b"".join(bytes((int(b * 255 / 5), int(g * 255 / 6), int(r * 255 / 5), 0))
                       for r in range(6) for g in range(7) for b in range(6))

    def index(r, g, b):
        q = [round(v * (n - 1) / 255) for v, n in zip((r, g, b), levels)]
        return (q[0] * 7 + q[1]) * 6 + q[2]

    indexed = b"".join(pad(bytes(index(*p) for p in row)) for row in pixels)
    with open(os.path.join(here, "sample-8bit.bmp"), "wb") as f:
        f.write(bmp(8, indexed, palette + b"\0" * (1024 - len(palette))))


if __name__ == "__main__":
    main()
