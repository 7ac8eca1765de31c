#!/usr/bin/env python3
"""Writes the metafile fixtures, byte by byte, into the folder named on the command line.

Each NAME.wmf draws DIBs with META_STRETCHDIB only (what both players draw, so both
builds read every fixture), in the variants a metafile reader meets: placeable and plain
(the frame from the window records, one of them mirrored), a bounding box away from the
origin, 1, 4, 8, 24 and 32 bits, a short colour table, top-down rows, a DIB stretched to
twice its size, two DIBs side by side, and records after the end record.  Beside each, NAME.wmf.rgba holds
the picture it renders to (the .rgba layout of make_fixtures.py: width, height, then red,
green, blue, alpha rows from the top) at a box of exactly that size, on white.
"""
import os
import struct
import sys

PLACEABLE_KEY = 0x9AC6CDD7
SRCCOPY = 0x00CC0020


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def record(function, params):
    return struct.pack("<IH", 3 + len(params) // 2, function) + params


def words(*values):
    return b"".join(le16(v) for v in values)


def placeable(left, top, right, bottom, inch):
    head = struct.pack("<IHhhhhHI", PLACEABLE_KEY, 0, left, top, right, bottom, inch, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from("<H", head, i)[0]
    return head + le16(checksum)


def metafile(records, prefix=b"", trailer=b""):
    body = b"".join(records) + record(0, b"")
    largest = max(struct.unpack_from("<I", r)[0] for r in records)
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 0, largest, 0)
    return prefix + header + body + trailer


class Picture:
    """A DIB: pixels as (r, g, b) rows from the top, stored at `bits` bits."""

    def __init__(self, width, height, bits, colour, palette=None, top_down=False, used=0):
        self.width, self.height, self.bits = width, height, bits
        self.palette, self.top_down, self.used = palette, top_down, used
        self.index = [[colour(x, y) for x in range(width)] for y in range(height)]

    def rgb(self, x, y):
        value = self.index[y][x]
        if self.bits > 8:
            return value
        return self.palette[value] if value < len(self.palette) else (0, 0, 0)

    def row_bytes(self, y):
        out = bytearray()
        if self.bits <= 8:
            acc, count = 0, 0
            for x in range(self.width):
                acc = acc << self.bits | self.index[y][x]
                count += self.bits
                if count == 8:
                    out.append(acc)
                    acc, count = 0, 0
            if count:
                out.append(acc << (8 - count))
        else:
            for x in range(self.width):
                r, g, b = self.index[y][x]
                out += bytes((b, g, r)) + (b"\x00" if self.bits == 32 else b"")
        while len(out) % 4:
            out.append(0)
        return bytes(out)

    def dib(self):
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in (self.palette or [])[: self.used or None])
        rows = range(self.height) if self.top_down else reversed(range(self.height))
        bits = b"".join(self.row_bytes(y) for y in rows)
        height = -self.height if self.top_down else self.height
        info = struct.pack("<IiiHHIIiiII", 40, self.width, height, 1, self.bits, 0, len(bits), 3780, 3780,
                           self.used, 0)
        return info + table + bits


def stretch_dib(picture, x, y, width, height):
    params = struct.pack("<I", SRCCOPY) + words(0, picture.height, picture.width, 0, 0, height, width, y, x)
    return record(0x0F43, params + picture.dib())


def window(left, top, width, height):
    return [record(0x020B, words(top, left)), record(0x020C, words(height, width))]


def ramp(count):
    return [((i * 255) // (count - 1), 255 - (i * 255) // (count - 1), 90) for i in range(count)]


def rendered(width, height, draws):
    """The picture on white with each (picture, x, y, scale) drawn, in pixels."""
    out = [[(255, 255, 255)] * width for _ in range(height)]
    for picture, x0, y0, scale in draws:
        for y in range(picture.height * scale):
            for x in range(picture.width * scale):
                out[y0 + y][x0 + x] = picture.rgb(x // scale, y // scale)
    return b"".join(bytes((r, g, b, 255)) for row in out for r, g, b in row)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    def write(name, data, width, height, draws):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        with open(os.path.join(folder, name + ".rgba"), "wb") as out:
            out.write(struct.pack("<II", width, height) + rendered(width, height, draws))

    colour24 = lambda x, y: ((x * 9) % 256, (y * 13) % 256, (x * y) % 256)
    for bits in (1, 4, 8):
        count = 1 << bits
        p = Picture(13, 7, bits, lambda x, y, c=count: (x + 3 * y) % c, ramp(count))
        write("stretchdib-%db-placeable.wmf" % bits,
              metafile(window(0, 0, 13, 7) + [stretch_dib(p, 0, 0, 13, 7)], placeable(0, 0, 13, 7, 96)),
              13, 7, [(p, 0, 0, 1)])
    for bits in (24, 32):
        p = Picture(11, 9, bits, colour24)
        write("stretchdib-%db-plain-window.wmf" % bits,
              metafile(window(0, 0, 11, 9) + [stretch_dib(p, 0, 0, 11, 9)]), 11, 9, [(p, 0, 0, 1)])

    short = Picture(9, 5, 8, lambda x, y: (x + y) % 6, ramp(6) + [(0, 0, 0)] * 250, used=6)
    write("stretchdib-8b-six-colours.wmf", metafile(window(0, 0, 9, 5) + [stretch_dib(short, 0, 0, 9, 5)]),
          9, 5, [(short, 0, 0, 1)])
    down = Picture(10, 6, 24, colour24, top_down=True)
    write("stretchdib-24b-top-down.wmf",
          metafile([stretch_dib(down, 100, 50, 10, 6)], placeable(100, 50, 110, 56, 1440)), 10, 6,
          [(down, 0, 0, 1)])
    # A window in y-up units (a negative extent, as drawings measured up the page set):
    # the DIB placed from its top left at y 6, 6 units down, is drawn upright.
    upright = Picture(10, 6, 24, colour24)
    write("stretchdib-24b-mirrored-window.wmf",
          metafile(window(0, 6, 10, -6) + [stretch_dib(upright, 0, 6, 10, -6)]), 10, 6, [(upright, 0, 0, 1)])
    # A DIB drawn at twice its size, inside a frame that leaves white around it.
    twice = Picture(5, 4, 24, colour24)
    write("stretchdib-24b-twice-in-frame.wmf",
          metafile(window(-3, -2, 16, 12) + [stretch_dib(twice, -1, 0, 10, 8)]), 16, 12, [(twice, 2, 2, 2)])
    left = Picture(6, 6, 24, lambda x, y: (200, x * 40, y * 40))
    right = Picture(6, 6, 4, lambda x, y: (x + y) % 16, ramp(16))
    write("stretchdib-two-side-by-side.wmf",
          metafile(window(0, 0, 12, 6) + [stretch_dib(left, 0, 0, 6, 6), stretch_dib(right, 6, 0, 6, 6)],
                   placeable(0, 0, 12, 6, 72), trailer=b"\xff" * 10), 12, 6, [(left, 0, 0, 1), (right, 6, 0, 1)])


if __name__ == "__main__":
    main()
