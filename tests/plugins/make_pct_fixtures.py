#!/usr/bin/python3
"""Writes the PICT plug-in's test files into a folder: pictures ImageMagick (convert)
writes of every type it offers (true colour with and without alpha, palette with and
without alpha, greyscale with and without alpha, bilevel, monochrome), packed and with
-compress none, at the widths where its row counts are of the other size than
QuickDraw's, and pictures built here byte by byte for what ImageMagick does not
write: 2- and 4-bit pixel maps, 16-bit direct pixels (word-wise PackBits and plain),
32-bit pixels stored plain, without the pad byte and as four components, rows of 2-byte
counts and short unpacked rows, pictures without the 512-byte header, version 1
bitmaps, opcodes of every kind before the raster, the region variants, a raster placed
inside a frame that does not start at 0, 0, and a second raster after the first.

Beside each file NAME it writes NAME.rgba (the format of make_fixtures.py: width,
height, then red, green, blue, alpha bytes, top row first): ImageMagick's decoding
for its own files, the pixels it was built from for a built one.  manifest.txt lists
"NAME TOLERANCE DEPTH XDPI YDPI": the largest difference per channel a reader may show,
and the DIB depth and resolution the plug-in must report.

refused/ holds pictures the plug-in must not read (ImageMagick's -compress JPEG, a
QuickTime picture, and pictures built damaged after a whole header and version opcode
among them), each with the error it must give,
listed in refused/manifest.txt as "NAME ERROR" (20 not a picture, 21 a variant it does
not read, 22 a damaged or cut file, 26 a frame too large for one DIB block).

Usage: make_pct_fixtures.py FOLDER
"""
import os
import struct
import subprocess
import sys

from PIL import Image

import make_fixtures

WIDTH, HEIGHT = 37, 21  # odd, so rows have padding; rows of 8 bits and more are packed
NOT_RECOGNISED, UNSUPPORTED, CORRUPT, OUT_OF_MEMORY = 20, 21, 22, 26
WHITE = (255, 255, 255, 255)


def colour_at(x, y):
    return ((x * 7) % 256, (y * 12) % 256, (x * y * 3 + 40) % 256, 255)


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def rect(top, left, bottom, right):
    return b"".join(be16(v) for v in (top, left, bottom, right))


def packbits(data, unit=1):
    """PackBits over units of `unit` bytes: repeats of three or more, else literals."""
    units = [bytes(data[i:i + unit]) for i in range(0, len(data), unit)]
    out, i = bytearray(), 0
    while i < len(units):
        run = 1
        while i + run < len(units) and run < 128 and units[i + run] == units[i]:
            run += 1
        if run >= 3:
            out += bytes((257 - run,)) + units[i]
            i += run
            continue
        start = i
        while i < len(units) and i - start < 128:
            if i + 2 < len(units) and units[i] == units[i + 1] == units[i + 2]:
                break
            i += 1
        out += bytes((i - start - 1,)) + b"".join(units[start:i])
    return bytes(out)


def packed_rows(rows, row_bytes, unit=1, split=1):
    """Each row packed after its byte count (2 bytes when rowBytes > 250); `split`
    parts of a row (the components of 32-bit pixels) packed one by one."""
    out = bytearray()
    for row in rows:
        part = len(row) // split
        data = b"".join(packbits(row[k * part:(k + 1) * part], unit) for k in range(split))
        out += (be16(len(data)) if row_bytes > 250 else bytes((len(data),))) + data
    return bytes(out)


def pad_even(data):
    return data + bytes(len(data) % 2)


def opcode(code, data=b""):
    """A version 2 opcode and its data, padded so the next starts at an even offset."""
    return pad_even(be16(code) + data)


def header_op(frame, dpi):
    return opcode(0x0C00, be16(0xFFFE) + be16(0) + be32(dpi << 16) + be32(dpi << 16) + rect(*frame) + be32(0))


def picture(frame, body, mac_header=True, dpi=72):
    """A version 2 picture of `frame` whose opcodes after HeaderOp are `body`."""
    data = be16(0) + rect(*frame) + be16(0x0011) + be16(0x02FF) + header_op(frame, dpi) + body + be16(0x00FF)
    return (bytes(512) if mac_header else b"") + data


def picture1(frame, body, mac_header=True):
    """A version 1 picture: one-byte opcodes, no alignment."""
    return (bytes(512) if mac_header else b"") + be16(0) + rect(*frame) + b"\x11\x01" + body + b"\xff"


def pixmap(row_bytes, bounds, pixel_size, pack_type=0, cmp_count=1, dpi=72):
    cmp_size = 8 if pixel_size == 32 else 5 if pixel_size == 16 else pixel_size
    pixel_type = 16 if pixel_size > 8 else 0
    return (be16(0x8000 | row_bytes) + rect(*bounds) + be16(0) + be16(pack_type) + be32(0) + be32(dpi << 16) +
            be32(dpi << 16) + be16(pixel_type) + be16(pixel_size) + be16(cmp_count) + be16(cmp_size) + be32(0) * 3)


def colour_table(colours, device=False):
    entries = b"".join(be16(0 if device else i) + b"".join(be16(c * 257) for c in colour[:3])
                       for i, colour in enumerate(colours))
    return be32(0) + be16(0x8000 if device else 0) + be16(len(colours) - 1) + entries


def region(top=0, left=0, bottom=HEIGHT, right=WIDTH, extra=b""):
    """A region: its size word (counting itself), bounding box and inversion points."""
    return be16(10 + len(extra)) + rect(top, left, bottom, right) + extra


# A region that is not a rectangle: its inversion points, rows and columns, ending in 0x7FFF.
NOT_RECTANGULAR = (be16(0) + be16(0) + be16(10) + be16(0x7FFF) + be16(5) + be16(10) + be16(20) + be16(0x7FFF) +
                   be16(0x7FFF))

FRAME = (0, 0, HEIGHT, WIDTH)
SRC_DST = rect(*FRAME) * 2 + be16(0)  # srcRect, dstRect, srcCopy


def index_rows(grid, bits, row_bytes):
    return [bytes(make_fixtures.pack_indices(row, bits)).ljust(row_bytes, b"\0") for row in grid]


def indexed(grid, colours):
    return [colours[i] for row in grid for i in row]


def palette(count):
    return [(*c, 255) for c in make_fixtures.palette_colours(count)]


def grid_of(width, height, colours):
    return [[(x * 3 + y * 5) % colours for x in range(width)] for y in range(height)]


def packbits_rect(grid, colours, bits, code=0x0098, mask=b"", width=WIDTH, device=False, src_dst=None, bounds=None):
    """Rows of indices; the source and destination rectangles the bounds unless given."""
    row_bytes = (width * bits + 7) // 8
    row_bytes += row_bytes % 2
    rows = index_rows(grid, bits, row_bytes)
    data = b"".join(rows) if code in (0x0090, 0x0091) or row_bytes < 8 else packed_rows(rows, row_bytes)
    bounds = bounds or (0, 0, len(grid), width)
    src_dst = src_dst or rect(*bounds) * 2 + be16(0)
    return opcode(code, pixmap(row_bytes, bounds, bits) + colour_table(colours, device) + src_dst + mask + data)


def direct_rows(pixels, width, layout):
    """Rows of 32-bit pixels: 'xrgb' (plain), 'rgb' (no pad byte), 'argb' or 'rgb-planes'
    (a component after another)."""
    rows = []
    for y in range(len(pixels) // width):
        row = pixels[y * width:(y + 1) * width]
        if layout == "xrgb":
            rows.append(b"".join(bytes((0, r, g, b)) for r, g, b, _ in row))
        elif layout == "rgb":
            rows.append(b"".join(bytes((r, g, b)) for r, g, b, _ in row))
        else:
            planes = [bytes(p[c] for p in row) for c in range(3)]
            if layout == "argb":
                planes.insert(0, bytes((x * 9) % 256 for x in range(width)))  # alpha, never drawn
            rows.append(b"".join(planes))
    return rows


def direct_rect(pixels, layout, width=WIDTH, code=0x009A, mask=b"", dpi=72):
    row_bytes = width * 4
    pack_type = {"xrgb": 1, "rgb": 2, "rgb-planes": 4, "argb": 4}[layout]
    cmp_count = 4 if layout == "argb" else 3
    if row_bytes < 8:  # short rows are stored plain, whatever the packing
        data = b"".join(direct_rows(pixels, width, "xrgb"))
    elif layout in ("argb", "rgb-planes"):
        data = packed_rows(direct_rows(pixels, width, layout), row_bytes, split=cmp_count)
    else:
        data = b"".join(direct_rows(pixels, width, layout))
    height = len(pixels) // width
    return opcode(code, be32(0xFF) + pixmap(row_bytes, (0, 0, height, width), 32, pack_type, cmp_count, dpi) +
                  rect(0, 0, height, width) * 2 + be16(0) + mask + data)


def scale5(v):
    return (v * 255 + 15) // 31


def word_pixels():
    """16-bit words (5-5-5) of the picture and the colours they hold."""
    words = [[((x % 32) << 10) | ((y * 3 % 32) << 5) | ((x + y) % 32) for x in range(WIDTH)] for y in range(HEIGHT)]
    # A run of equal words, so the word-wise packing repeats as well as copies.
    for x in range(10, 20):
        words[4][x] = 0x7FFF
    colours = [(scale5(w >> 10 & 31), scale5(w >> 5 & 31), scale5(w & 31), 255) for row in words for w in row]
    return words, colours


def direct16(words, pack_type, dpi):
    row_bytes = WIDTH * 2
    rows = [b"".join(be16(w) for w in row) for row in words]
    data = b"".join(rows) if pack_type == 1 else packed_rows(rows, row_bytes, unit=2)
    return opcode(0x009A, be32(0xFF) + pixmap(row_bytes, FRAME, 16, pack_type, 3, dpi) + SRC_DST + data)


def skipped_opcodes():
    """Opcodes of every kind a reader passes over before the raster, odd lengths among them."""
    pattern_rows = [bytes((i * 17 + y) % 256 for i in range(8)) for y in range(8)]
    pix_pattern = (be16(1) + bytes(8) + pixmap(8, (0, 0, 8, 8), 8) + colour_table(palette(3)) +
                   packed_rows(pattern_rows, 8))
    text = b"Tiny"
    return b"".join((
        opcode(0x0001, region(extra=NOT_RECTANGULAR)),      # Clip, a region of inversion points
        opcode(0x0004, b"\x01"),                            # TxFace: one byte, then the pad
        opcode(0x001A, bytes(6)), opcode(0x001E),           # RGBFgCol, DefHilite
        opcode(0x0009, bytes(8)),                           # PnPat
        opcode(0x0012, be16(2) + bytes(8) + bytes(6)),      # BkPixPat: a dither pattern
        opcode(0x0014, pix_pattern),                        # FillPixPat: a pixel map pattern
        opcode(0x0028, be32(0x00100010) + bytes((len(text),)) + text),  # LongText
        opcode(0x002B, b"\x02\x03" + bytes((3,)) + b"abc"),  # DHDVText
        opcode(0x002C, be16(7) + be16(3) + b"\x04Mono"),     # fontName
        opcode(0x0031, rect(1, 1, 5, 5)), opcode(0x0038),   # paintRect, frameSameRect
        opcode(0x0061, rect(1, 1, 9, 9) + be16(0) + be16(90)),  # paintArc
        opcode(0x0070, be16(18) + rect(0, 0, 5, 5) + be16(0) + be16(0) + be16(5) + be16(5)),  # framePoly
        opcode(0x0081, region(1, 1, 4, 4)),                 # paintRgn
        opcode(0x00A0, be16(130)),                          # ShortComment
        opcode(0x00A1, be16(100) + be16(5) + b"notes"),     # LongComment, odd
        opcode(0x0024, be16(3) + b"xyz"),                   # reserved: a word length
        opcode(0x0093, be16(1) + b"q"),                     # reserved among the rasters
        opcode(0x00B7),                                     # reserved: no data
        opcode(0x00D5, be32(5) + b"12345"),                 # reserved: a long length
        opcode(0x0203, bytes(4)),                           # reserved: twice the high byte
        opcode(0x7F00, bytes(254)),
        opcode(0x8012),                                     # reserved: no data
        opcode(0x8300, be32(3) + b"abc"),                   # reserved: a long length
    ))


def built_files(f):
    grid100, colours100 = grid_of(WIDTH, HEIGHT, 100), palette(100)
    grid4, colours4 = grid_of(WIDTH, HEIGHT, 4), palette(4)
    grid16, colours16 = grid_of(WIDTH, HEIGHT, 16), palette(16)
    colour = [colour_at(x, y) for y in range(HEIGHT) for x in range(WIDTH)]

    def add(name, data, pixels, depth, dpi=72, width=WIDTH, height=HEIGHT):
        f.built(name, data, pixels, width, height)
        f.lines[-1] += f" {depth} {dpi} {dpi}"

    add("mk-2bit.pct", picture(FRAME, packbits_rect(grid4, colours4, 2)), indexed(grid4, colours4), 4)
    add("mk-4bit-device.pct", picture(FRAME, packbits_rect(grid16, colours16, 4, device=True)),
        indexed(grid16, colours16), 4)
    add("mk-8-bitsrect.pct", picture(FRAME, packbits_rect(grid100, colours100, 8, code=0x0090)),
        indexed(grid100, colours100), 8)
    add("mk-8-noheader.pct", picture(FRAME, packbits_rect(grid100, colours100, 8), mac_header=False),
        indexed(grid100, colours100), 8)
    add("mk-8-opcodes.pct", picture(FRAME, skipped_opcodes() + packbits_rect(grid100, colours100, 8)),
        indexed(grid100, colours100), 8)
    add("mk-8-region.pct", picture(FRAME, packbits_rect(grid100, colours100, 8, code=0x0099,
                                                        mask=region(extra=NOT_RECTANGULAR))),
        indexed(grid100, colours100), 8)
    wide = grid_of(300, 3, 100)
    add("mk-8-wide-counts.pct", picture((0, 0, 3, 300), packbits_rect(wide, colours100, 8, width=300)),
        indexed(wide, colours100), 8, width=300, height=3)
    narrow = grid_of(5, 4, 100)
    add("mk-8-narrow-plain.pct", picture((0, 0, 4, 5), packbits_rect(narrow, colours100, 8, width=5)),
        indexed(narrow, colours100), 8, width=5, height=4)
    # The raster's bounds start at (5, 5); its source rectangle (6, 7)-(16, 27) is drawn at
    # (103, 206) in a frame from (100, 200): white around it, in an entry the table leaves free.
    placed = grid_of(30, 14, 100)
    src_dst = rect(6, 7, 16, 27) + rect(103, 206, 113, 226) + be16(0)
    frame = (100, 200, 121, 237)
    pixels = [colours100[placed[y - 3 + 1][x - 6 + 2]] if 3 <= y < 13 and 6 <= x < 26 else WHITE
              for y in range(HEIGHT) for x in range(WIDTH)]
    add("mk-8-placed.pct", picture(frame, packbits_rect(placed, colours100, 8, width=30, src_dst=src_dst,
                                                        bounds=(5, 5, 19, 35))), pixels, 8)
    # A full palette without white: the picture comes at 24 bits.
    pixels = [colours16[placed[y - 3 + 1][x - 6 + 2] % 16] if 3 <= y < 13 and 6 <= x < 26 else WHITE
              for y in range(HEIGHT) for x in range(WIDTH)]
    add("mk-4bit-placed-full.pct", picture(frame, packbits_rect([[i % 16 for i in row] for row in placed], colours16,
                                                                4, width=30, src_dst=src_dst,
                                                                bounds=(5, 5, 19, 35))), pixels, 24)
    # Two rasters: the first is the picture.
    add("mk-8-two-rasters.pct", picture(FRAME, packbits_rect(grid100, colours100, 8) +
                                        direct_rect(colour, "rgb-planes")), indexed(grid100, colours100), 8)

    words, colours = word_pixels()
    add("mk-16-packed.pct", picture(FRAME, direct16(words, 3, 150), dpi=150), colours, 24, dpi=150)
    add("mk-16-plain.pct", picture(FRAME, direct16(words, 1, 96)), colours, 24, dpi=96)
    for layout in ("xrgb", "rgb", "argb"):
        add(f"mk-32-{layout}.pct", picture(FRAME, direct_rect(colour, layout)), colour, 24)
    add("mk-32-region-noheader.pct", picture(FRAME, direct_rect(colour, "rgb-planes", code=0x009B,
                                                               mask=region()), mac_header=False), colour, 24)
    column = [colour_at(0, y) for y in range(HEIGHT)]
    add("mk-32-one-column.pct", picture((0, 0, HEIGHT, 1), direct_rect(column, "rgb-planes", width=1)), column, 24,
        width=1)
    wide = [colour_at(x, y) for y in range(3) for x in range(70)]
    add("mk-32-wide-counts.pct", picture((0, 0, 3, 70), direct_rect(wide, "rgb-planes", width=70)), wide, 24,
        width=70, height=3)

    # At the widths where ImageMagick's counts differ from QuickDraw's, QuickDraw's still
    # read: 2-byte counts for 63 pixels of 32 bits, 1-byte ones for 201 indices.
    wide = [colour_at(x, y) for y in range(4) for x in range(63)]
    add("mk-32-w63-quickdraw-counts.pct", picture((0, 0, 4, 63), direct_rect(wide, "rgb-planes", width=63)), wide, 24,
        width=63, height=4)
    wide = grid_of(201, 4, 100)
    add("mk-8-w201-quickdraw-counts.pct", picture((0, 0, 4, 201), packbits_rect(wide, colours100, 8, width=201)),
        indexed(wide, colours100), 8, width=201, height=4)

    # Version 1: bitmaps (0 white, 1 black), one-byte opcodes.
    bits = [[(x * y + x // 3) % 2 for x in range(WIDTH)] for y in range(HEIGHT)]
    black_white = [WHITE, (0, 0, 0, 255)]
    bitmap = be16(6) + rect(*FRAME) + SRC_DST + b"".join(index_rows(bits, 1, 6))
    body = b"\x01" + region() + b"\xa0" + be16(12) + b"\x04\x01" + b"\x90" + bitmap
    add("mk-pict1-bitsrect.pct", picture1(FRAME, body), indexed(bits, black_white), 1, dpi=0)
    wide_bits = [[(x // 5 + y) % 2 for x in range(100)] for y in range(40)]
    rows = index_rows(wide_bits, 1, 14)
    bitmap = be16(14) + rect(0, 0, 40, 100) + rect(0, 0, 40, 100) * 2 + be16(0) + packed_rows(rows, 14)
    add("mk-pict1-packed-noheader.pct", picture1((0, 0, 40, 100), b"\x28" + be32(0) + b"\x01A" + b"\x98" + bitmap,
                                                 mac_header=False),
        indexed(wide_bits, black_white), 1, dpi=0, width=100, height=40)


def magick_files(f):
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            image.putpixel((x, y), colour_at(x, y)[:3] + ((x * 255) // (WIDTH - 1),))
    image.convert("RGB").save(f.path("source.png"))
    image.save(f.path("source-alpha.png"))
    for name, arguments, depth, dpi in (
            ("im-24.pct", ["-type", "TrueColor"], 24, 0),
            ("im-24-none.pct", ["-type", "TrueColor", "-compress", "none"], 24, 0),
            ("im-24-150dpi.pct", ["-type", "TrueColor", "-density", "150", "-units", "PixelsPerInch"], 24, 150),
            ("im-8.pct", ["-colors", "100", "-type", "Palette"], 8, 0),
            ("im-8-none.pct", ["-colors", "100", "-type", "Palette", "-compress", "none"], 8, 0),
            ("im-1.pct", ["-monochrome"], 8, 0),  # ImageMagick writes two colours at 8 bits
            ("im-bilevel.pct", ["-type", "Bilevel"], 8, 0),
            ("im-grey.pct", ["-type", "Grayscale"], 24, 0),  # as direct pixels
            # ImageMagick's counts are 2 bytes when the row it packs is over 200 bytes,
            # QuickDraw's when rowBytes is over 250: at these widths they differ.
            ("im-24-w63.pct", ["-resize", "63x21!", "-type", "TrueColor"], 24, 0),
            ("im-24-w66.pct", ["-resize", "66x21!", "-type", "TrueColor"], 24, 0),
            ("im-8-w201.pct", ["-resize", "201x21!", "-colors", "100", "-type", "Palette"], 8, 0),
            ("im-8-w250.pct", ["-resize", "250x21!", "-colors", "100", "-type", "Palette"], 8, 0),
    ):
        f.magick(name, arguments)
        f.lines[-1] += f" {depth} {dpi} {dpi}"
    for name, arguments in (("im-32.pct", []), ("im-32-w51.pct", ["-resize", "51x21!"]),
                            ("im-32-w62.pct", ["-resize", "62x21!"]), ("im-grey-alpha.pct", ["-type", "GrayscaleAlpha"]),
                            ("im-8-alpha.pct", ["-colors", "100", "-type", "PaletteAlpha"])):
        f.magick(name, arguments, source="source-alpha.png")
        f.lines[-1] += f" {8 if 'Palette' in ''.join(arguments) else 24} 0 0"


def refused_files(folder):
    os.makedirs(folder, exist_ok=True)
    grid, colours = grid_of(WIDTH, HEIGHT, 100), palette(100)
    good = packbits_rect(grid, colours, 8)
    vector = opcode(0x0030, rect(1, 1, 9, 9)) + opcode(0x0020, rect(0, 0, 5, 5))
    cases = [
        ("vector-only.pct", picture(FRAME, vector), UNSUPPORTED),
        ("quicktime.pct", picture(FRAME, opcode(0x8200, be32(4) + bytes(4)) + good), UNSUPPORTED),
        ("pixel-size-3.pct", picture(FRAME, opcode(0x0098, pixmap(14, FRAME, 3) + colour_table(colours[:8]) +
                                                   SRC_DST)), UNSUPPORTED),
        ("direct-16-pack-type-4.pct", picture(FRAME, opcode(0x009A, be32(0xFF) + pixmap(74, FRAME, 16, 4, 3) +
                                                            SRC_DST)), UNSUPPORTED),
        ("direct-32-two-components.pct", picture(FRAME, opcode(0x009A, be32(0xFF) + pixmap(148, FRAME, 32, 4, 2) +
                                                               SRC_DST)), UNSUPPORTED),
        ("direct-on-bitmap.pct", picture(FRAME, opcode(0x009A, be32(0xFF) + be16(148) + rect(*FRAME) + SRC_DST)),
         CORRUPT),
        ("vector-no-end.pct", picture(FRAME, vector)[:-2], CORRUPT),
        ("empty-frame.pct", picture((5, 5, 5, 40), good), CORRUPT),
        ("empty-bounds.pct", picture(FRAME, opcode(0x0098, pixmap(38, (0, 0, 0, 37), 8) + colour_table(colours) +
                                                   SRC_DST)), CORRUPT),
        ("row-bytes-short.pct", picture(FRAME, opcode(0x0098, pixmap(36, FRAME, 8) + colour_table(colours) +
                                                      SRC_DST)), CORRUPT),
        ("colour-table-count.pct", picture(FRAME, opcode(0x0098, pixmap(38, FRAME, 8) + be32(0) + be16(0) +
                                                         be16(0xFFFF) + bytes(64))), CORRUPT),
        ("region-too-small.pct", picture(FRAME, opcode(0x0001, be16(4) + bytes(8)) + good), CORRUPT),
        ("region-past-end.pct", picture(FRAME, opcode(0x0081, be16(0xFFF0) + rect(*FRAME))), CORRUPT),
        ("comment-past-end.pct", picture(FRAME, opcode(0x00A1, be16(1) + be16(0xFFFF) + b"x")), CORRUPT),
        ("long-length-past-end.pct", picture(FRAME, opcode(0x8100, be32(0xFFFFFFF0))), CORRUPT),
        ("pixpat-unknown-type.pct", picture(FRAME, opcode(0x0012, be16(7) + bytes(8)) + good), CORRUPT),
        ("rows-past-end.pct", picture((0, 0, 30000, 37), opcode(0x0098, pixmap(38, (0, 0, 30000, 37), 8) +
                                                                colour_table(colours) + SRC_DST + b"\x01\x00")),
         CORRUPT),
        ("frame-beyond-a-block.pct", picture((0, 0, 30000, 30000), direct_rect(
            [colour_at(x, 0) for x in range(3)], "rgb-planes", width=3)), OUT_OF_MEMORY),
        ("not-a-picture.pct", bytes(600), NOT_RECOGNISED),
    ]
    # The last row's count runs past the file's end; a run that overruns its row.
    head = opcode(0x0098, pixmap(38, FRAME, 8) + colour_table(colours) + SRC_DST)
    rows = packed_rows(index_rows(grid[:-1], 8, 38), 38)
    cases.append(("count-past-end.pct", picture(FRAME, head + rows + b"\xc8" + bytes(10))[:-2], CORRUPT))
    cases.append(("run-overruns-row.pct", picture(FRAME, head + b"\x03\xc0\x07\x00" * HEIGHT), CORRUPT))
    # Recognised (the picture's header and version opcode are whole), then damaged.
    whole = picture(FRAME, good)
    version_end = 512 + 10 + 4
    cases += [
        ("cut-after-version.pct", whole[:version_end], CORRUPT),
        ("cut-in-header-op.pct", whole[:version_end + 12], CORRUPT),
        ("cut-in-pixel-map.pct", whole[:version_end + 26 + 2 + 20], CORRUPT),
        ("opcode-length-cut.pct", whole[:version_end + 26] + be16(0x00A1) + be16(100) + b"\x7f", CORRUPT),
        ("raster-cut.pct", whole[:-200], CORRUPT),
    ]
    # A first row whose count is 0 at a width where the two count sizes are both tried.
    ambiguous = bytearray(picture((0, 0, 4, 63), direct_rect([colour_at(x, y) for y in range(4) for x in range(63)],
                                                              "rgb-planes", width=63)))
    first_row = ambiguous.index(rect(0, 0, 4, 63) * 2 + be16(0)) + 18
    ambiguous[first_row:first_row + 2] = bytes(2)
    cases.append(("ambiguous-width-row-count-0.pct", bytes(ambiguous), CORRUPT))
    # ImageMagick's JPEG compression: a QuickTime picture.
    subprocess.run(["convert", os.path.join(folder, "..", "source.png"), "-compress", "JPEG",
                    "PICT:" + os.path.join(folder, "im-jpeg.pct")], check=True)
    cases.append(("im-jpeg.pct", None, UNSUPPORTED))
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        for name, data, error in cases:
            if data is not None:
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(data)
            manifest.write(f"{name} {error}\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    f = make_fixtures.Fixtures(sys.argv[1])
    os.makedirs(f.path("written"), exist_ok=True)  # where the codec tests save
    magick_files(f)
    built_files(f)
    refused_files(f.path("refused"))
    f.finish()


if __name__ == "__main__":
    main()
