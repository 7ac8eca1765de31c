#!/usr/bin/python3
"""Writes the Photo CD plug-in's test files into a folder.

ImageMagick writes Image Pacs with the three stored resolutions (Base/16, Base/4,
Base) and turns a portrait picture a quarter turn, saying so in the attributes byte;
its own decoding of each resolution ('NAME[1]' to 'NAME[3]') is the reference.  Copies
with the other rotation values set show the turns.  No tool writes the Huffman-coded
4Base and 16Base residuals, so two files are built here on a flat grey Base whose
pixels are known exactly: mk-4base.pcd with luma rows of residuals (and a row with
padding after its codes, a row given twice, rows left out), and mk-16base.pcd with
those and 16Base residuals in all three planes, its tables 12 sectors past the sector
in which the 4Base residuals end.  Their references are computed here from the
format's definition (the doubling, the residuals, PhotoYCC to RGB).

Beside each file NAME, NAME.RES.rgba is the picture at resolution RES (1 Base/16 ...
5 16Base: the width and height as 32-bit little-endian numbers, then red, green,
blue, alpha bytes, top row first).  manifest.txt lists "NAME TOLERANCE RES...", the
resolutions recorded, the tolerance being the largest difference per channel a
reader may show.

Usage: make_pcd_fixtures.py FOLDER
"""
import math
import os
import struct
import subprocess
import sys

from PIL import Image

import make_fixtures

CONVERT = "/usr/bin/convert"
SECTOR = 0x800
ATTRIBUTES = SECTOR + 0x602
STORED = {1: (4, 192, 128), 2: (23, 384, 256), 3: (96, 768, 512)}
TABLE_4BASE = 388
# The plug-in converts PhotoYCC as ImageMagick does and interpolates chroma the same
# way: ImageMagick's decoding is met exactly.
MAGICK_TOLERANCE = 0


def picture(width, height):
    """Smooth colours with a few hard edges (chroma at half resolution shows there)."""
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            edge = 60 if (x // 96 + y // 64) % 2 else 0
            pixels[x, y] = ((x * 255 // width + edge) % 256, (y * 255 // height) % 256,
                            (128 + (x - y) // 4 + edge) % 256)
    return image


class Fixtures(make_fixtures.Fixtures):
    """The folder, manifest and paths of make_fixtures.py, with a picture a resolution."""

    def at_resolution(self, name, resolution, width, height, rgba):
        assert len(rgba) == width * height * 4, name
        with open(f"{self.path(name)}.{resolution}.rgba", "wb") as out:
            out.write(struct.pack("<II", width, height) + bytes(rgba))

    def magick_resolutions(self, name, resolutions=(1, 2, 3), turn=None):
        """ImageMagick's decoding of each resolution of NAME (turned further by `turn`)."""
        for resolution in resolutions:
            turned = ["-rotate", str(turn)] if turn else []
            size = subprocess.run(["identify", "-format", "%w %h", f"{self.path(name)}[{resolution}]"],
                                  check=True, capture_output=True, text=True).stdout.split()
            width, height = int(size[0]), int(size[1])
            raw = subprocess.run([CONVERT, f"{self.path(name)}[{resolution}]", *turned, "-depth", "8", "rgba:-"],
                                 check=True, capture_output=True).stdout
            self.at_resolution(name, resolution, width, height, raw)
        self.lines.append(f"{name} {MAGICK_TOLERANCE} {' '.join(map(str, resolutions))}")


def with_attributes(data, attributes):
    data = bytearray(data)
    data[ATTRIBUTES] = attributes
    return bytes(data)


def magick_files(f):
    picture(768, 512).save(f.path("landscape.png"))
    picture(400, 600).save(f.path("portrait.png"))
    for name, source in (("im-landscape.pcd", "landscape.png"), ("im-portrait.pcd", "portrait.png")):
        subprocess.run([CONVERT, f.path(source), f.path(name)], check=True)
        f.magick_resolutions(name)
    with open(f.path("im-landscape.pcd"), "rb") as image_pac:
        landscape = image_pac.read()
    # ImageMagick turns values 1 and 3 itself, and leaves 2 (a half turn) as it is.
    for rotation, turn in ((1, None), (2, 180), (3, None)):
        name = f"mk-rotation-{rotation}.pcd"
        with open(f.path(name), "wb") as out:
            out.write(with_attributes(landscape, rotation))
        f.magick_resolutions(name, turn=turn)


class Bits:
    """Bits, most significant first."""

    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)

    def bytes(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


# (code, length, residual): a prefix code, no run of ones near the sync's 23.
CODES = [(0b0, 1, 0), (0b10, 2, 5), (0b110, 3, -7), (0b1110, 4, 100), (0b11110, 5, -128), (0b11111, 5, 1)]


def table(codes):
    out = bytes([len(codes) - 1])
    for code, length, residual in codes:
        out += bytes([length - 1]) + struct.pack(">H", code << (16 - length)) + bytes([residual & 0xFF])
    return out


def residual_rows(bits, codes, rows):
    """Rows of (plane, row, residuals, padding bits), each opened by the sync and its header."""
    by_residual = {residual: (code, length) for code, length, residual in codes}
    for plane, row, residuals, padding in rows:
        bits.align()
        bits.put(0xFFFFFE, 24)
        bits.put(plane << 14 | row << 1, 16)
        for residual in residuals:
            bits.put(*by_residual[residual])
        bits.put(0, padding)


def end_marker(bits, rows):
    bits.align()
    bits.put(0xFFFFFE, 24)
    bits.put(rows << 1, 16)


def doubled(plane, width, height):
    """The plane at twice its size, as the format interpolates it."""
    out = [[0] * (2 * width) for _ in range(2 * height)]
    for y in range(height):
        below = plane[min(y + 1, height - 1)]
        for x in range(width):
            nxt = min(x + 1, width - 1)
            p = plane[y]
            out[2 * y][2 * x] = p[x]
            out[2 * y][2 * x + 1] = (p[x] + p[nxt] + 1) >> 1
            out[2 * y + 1][2 * x] = (p[x] + below[x] + 1) >> 1
            out[2 * y + 1][2 * x + 1] = ((p[x] + below[x] + 1) >> 1 if nxt == x else
                                         (p[x] + p[nxt] + below[x] + below[nxt] + 2) >> 2)
        if y == height - 1:
            out[2 * y + 1] = list(out[2 * y])
    return out


def apply(plane, row, residuals):
    for x, residual in enumerate(residuals):
        plane[row][x] = max(0, min(255, plane[row][x] + residual))


def from_range(value):
    """R'G'B' (in units of luma) as ImageMagick maps it: 1389 steps from 0 to 1388/1024 of
    luma 255, spread evenly over 0..255."""
    step = max(0, min(1388, math.floor(value * 1024 / 255 + 0.5)))
    return (510 * step + 1388) // 2776


def to_rgba(luma, c1, c2):
    """PhotoYCC to RGB over the whole range of the format, as ImageMagick reads it."""
    out = bytearray()
    for y, row in enumerate(luma):
        for x, value in enumerate(row):
            b, r = c1[y][x] - 156, c2[y][x] - 137
            lum = 1.3584 * value
            for channel in (lum + 1.8215 * r, lum - 0.194 * 2.2179 * b - 0.509 * 1.8215 * r, lum + 2.2179 * b):
                out.append(from_range(channel))
            out.append(255)
    return out


GREY = (100, 156, 137)  # luma, chroma 1, chroma 2 of the flat Base
FOUR_BASE_ROWS = [  # plane, row, residuals, zero bits after them
    (0, 0, [5, -7, 100, 0, 1] * 307 + [5], 0),
    (0, 1, [-128] * 1536, 0),
    (0, 7, [100, 100, 5] + [0] * 1533, 11),  # padding after a whole row
    (0, 7, [1] * 20, 0),  # a row given again adds to it; the rest of it stays
    (0, 1023, [5] * 1536, 0),
]
SIXTEEN_BASE_ROWS = [
    (0, 3, [5, -7] * 1536, 0),
    (2, 10, [100] * 64 + [-7] * 1472, 0),  # chroma 1 of rows 10 and 11 (chroma row 5)
    (3, 2047, [-128] * 1536, 0),
]


def base_pac(attributes):
    """Sectors 0 to 383: the IPI header and the three stored resolutions, flat grey."""
    data = bytearray(b"\xff" * SECTOR + b"PCD_IPI" + bytes(SECTOR - 7) + bytes(2 * SECTOR))
    data[ATTRIBUTES] = attributes
    for sector, width, height in STORED.values():
        data += bytes((sector * SECTOR) - len(data))
        for _ in range(height // 2):
            data += bytes([GREY[0]]) * (2 * width) + bytes([GREY[1]]) * (width // 2) + bytes([GREY[2]]) * (width // 2)
    return data


def residual_sectors(data, table_sector, tables, rows, end):
    """The code tables at `table_sector`, the rows from the next sector on and the end
    marker; the sector in which the residuals end."""
    data += bytes(table_sector * SECTOR - len(data))
    data += b"".join(tables)
    data += bytes((table_sector + 1) * SECTOR - len(data))
    bits = Bits()
    residual_rows(bits, CODES, rows)
    end_marker(bits, end)
    start = len(data)
    data += bits.bytes()
    end_sector = (len(data) - 1) // SECTOR
    data += bytes(-len(data) % SECTOR)
    assert (start + len(bits.bits) // 8) % SECTOR < SECTOR - 8  # the marker well inside its sector
    return end_sector


def built_references():
    grey = [[GREY[0]] * 768 for _ in range(512)]
    c1 = [[GREY[1]] * 384 for _ in range(256)]
    c2 = [[GREY[2]] * 384 for _ in range(256)]
    planes = [doubled(grey, 768, 512), doubled(c1, 384, 256), doubled(c2, 384, 256)]
    for plane, row, residuals, _ in FOUR_BASE_ROWS:
        apply(planes[0 if plane == 0 else plane - 1], row if plane == 0 else row // 2, residuals)
    four_base = [list(map(list, plane)) for plane in planes]
    planes = [doubled(four_base[0], 1536, 1024), doubled(four_base[1], 768, 512), doubled(four_base[2], 768, 512)]
    for plane, row, residuals, _ in SIXTEEN_BASE_ROWS:
        apply(planes[0 if plane == 0 else plane - 1], row if plane == 0 else row // 2, residuals)
    sixteen_base = planes

    for resolution, (_, width, height) in STORED.items():
        flat = to_rgba([[GREY[0]] * width] * height, [[GREY[1]] * width] * height, [[GREY[2]] * width] * height)
        yield resolution, width, height, flat
    chroma = [doubled(p, len(p[0]), len(p)) for p in four_base[1:]]
    yield 4, 1536, 1024, to_rgba(four_base[0], *chroma)
    chroma = [doubled(p, len(p[0]), len(p)) for p in sixteen_base[1:]]
    yield 5, 3072, 2048, to_rgba(sixteen_base[0], *chroma)


def write_built(f):
    references = {resolution: (width, height, rgba) for resolution, width, height, rgba in built_references()}
    four = base_pac(1 << 2)
    residual_sectors(four, TABLE_4BASE, [table(CODES)], FOUR_BASE_ROWS, 1024)
    sixteen = base_pac(2 << 2)
    end = residual_sectors(sixteen, TABLE_4BASE, [table(CODES)], FOUR_BASE_ROWS, 1024)
    residual_sectors(sixteen, end + 13, [table(CODES)] * 3, SIXTEEN_BASE_ROWS, 2048)
    for name, data, top in (("mk-4base.pcd", four, 4), ("mk-16base.pcd", sixteen, 5)):
        with open(f.path(name), "wb") as out:
            out.write(data)
        for resolution in range(1, top + 1):
            f.at_resolution(name, resolution, *references[resolution])
        if name == "mk-4base.pcd":  # ImageMagick looks for the 16Base tables elsewhere
            for resolution in range(1, top + 1):
                width, height, rgba = references[resolution]
                raw = subprocess.run([CONVERT, f"{f.path(name)}[{resolution}]", "-depth", "8", "rgba:-"], check=True,
                                     capture_output=True).stdout
                assert raw == bytes(rgba), f"{name}: ImageMagick decodes resolution {resolution} otherwise"
        f.lines.append(f"{name} 0 {' '.join(map(str, range(1, top + 1)))}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    f = Fixtures(sys.argv[1])
    magick_files(f)
    write_built(f)
    f.finish()


if __name__ == "__main__":
    main()
