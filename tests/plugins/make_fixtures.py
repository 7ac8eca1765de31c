#!/usr/bin/python3
"""Writes the plug-ins' test files into a folder: BMP, PCX and TGA files written by
ImageMagick (convert) and Pillow in every variant those tools produce, and files
built here byte by byte for the variants neither tool writes (RLE4, deltas, OS/2 2.x
and V4 headers, odd bit fields, planar PCX, TGA 16-bit, right-to-left, offset colour
maps, packets across rows, ...).

Beside each file NAME it writes NAME.rgba, the pixels the file holds: for a tool's
file that tool's own decoding of it, for a built file the pixels it was built from.
An .rgba file is the width and height (32-bit little-endian) and then the pixels as
red, green, blue, alpha bytes, top row first.  manifest.txt lists "NAME TOLERANCE",
the largest difference per channel a reader may show (decoders round 5- and 6-bit
channels to 8 bits in slightly different ways).

Usage: make_fixtures.py FOLDER
"""
import os
import struct
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 13, 7  # an odd width, so rows have padding at every depth


def source_pixel(x, y):
    return ((x * 19) % 256, (y * 36) % 256, (x * y * 7 + 40) % 256, 255)


def source_image(mode="RGB"):
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r, g, b, _ = source_pixel(x, y)
            image.putpixel((x, y), (r, g, b, (x * 255) // (WIDTH - 1)))
    return image if mode == "RGBA" else image.convert(mode)


class Fixtures:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []
        os.makedirs(folder, exist_ok=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def reference(self, name, width, height, rgba, tolerance=0):
        assert len(rgba) == width * height * 4, name
        with open(self.path(name) + ".rgba", "wb") as out:
            out.write(struct.pack("<II", width, height) + bytes(rgba))
        self.lines.append(f"{name} {tolerance}")

    def pillow(self, name, image, tolerance=0, given=False, **options):
        """`given`: the reference is the image Pillow wrote, not what its reader makes of it."""
        image.save(self.path(name), **options)
        decoded = image.convert("RGBA") if given else Image.open(self.path(name)).convert("RGBA")
        self.reference(name, decoded.width, decoded.height, decoded.tobytes(), tolerance)

    def magick(self, name, arguments, tolerance=0, source="source.png"):
        subprocess.run(["convert", self.path(source), *arguments, self.path(name)], check=True)
        size = subprocess.run(["identify", "-format", "%w %h", self.path(name)], check=True,
                              capture_output=True, text=True).stdout.split()
        # -auto-orient: ImageMagick tags a TGA's origin rather than turning its rows.
        raw = subprocess.run(["convert", self.path(name), "-auto-orient", "-depth", "8", "rgba:-"], check=True,
                             capture_output=True).stdout
        self.reference(name, int(size[0]), int(size[1]), raw, tolerance)

    def built(self, name, data, pixels, width=WIDTH, height=HEIGHT):
        """A file made here; `pixels` are its (r, g, b, a) tuples, top row first."""
        with open(self.path(name), "wb") as out:
            out.write(data)
        self.reference(name, width, height, bytes(c for p in pixels for c in p))

    def held_against(self, name, tools, tolerance=0, widths=(8, 8, 8, 8)):
        """Asserts that each of `tools` ("pillow", "magick") decodes the built file `name`
        to its reference: a built file's second decoder.  A channel narrower than 8 bits
        (`widths`: red, green, blue, alpha as stored) is compared at its own width, as
        ImageMagick widens such channels by shifting (4 bits: 9 as 144, not 153); the
        others within `tolerance`."""
        with open(self.path(name) + ".rgba", "rb") as reference:
            expected = reference.read()[8:]
        drop = [8 - w if 0 < w < 8 else 0 for w in widths] * (len(expected) // 4)
        for tool in tools:
            if tool == "pillow":
                got = Image.open(self.path(name)).convert("RGBA").tobytes()
            else:
                got = subprocess.run(["convert", self.path(name), "-depth", "8", "rgba:-"], check=True,
                                     capture_output=True).stdout
            assert len(got) == len(expected), (name, tool)
            worst = max(abs((a >> d) - (b >> d)) for a, b, d in zip(got, expected, drop))
            assert worst <= tolerance, f"{tool} reads {name} {worst} away from its pixels"

    def finish(self):
        with open(self.path("manifest.txt"), "w") as out:
            out.write("\n".join(self.lines) + "\n")


def tool_files(f):
    source_image().save(f.path("source.png"))
    source_image("RGBA").save(f.path("source-alpha.png"))
    rgb, rgba = source_image(), source_image("RGBA")

    f.magick("im-1.bmp", ["-monochrome"])
    f.magick("im-4.bmp", ["-colors", "16"])
    f.magick("im-8.bmp", ["-colors", "100", "-compress", "None"])
    f.magick("im-8-rle.bmp", ["-colors", "100"])
    f.magick("im-16-565.bmp", ["-define", "bmp:subtype=RGB565"], tolerance=4)
    f.magick("im-16-555.bmp", ["-define", "bmp:subtype=RGB555"], tolerance=4)
    f.magick("im-24-v5.bmp", ["-type", "TrueColor"])
    f.magick("im-24-v3.bmp", ["-type", "TrueColor", "-define", "bmp:format=bmp3"])
    f.magick("im-32-argb.bmp", ["-define", "bmp:subtype=ARGB8888"], source="source-alpha.png")
    f.magick("im-os2-24.bmp", ["-type", "TrueColor", "-define", "bmp:format=bmp2"])
    f.magick("im-os2-4.bmp", ["-colors", "16", "-define", "bmp:format=bmp2"])
    f.pillow("pil-1.bmp", rgb.convert("1"))
    f.pillow("pil-8-grey.bmp", rgb.convert("L"))
    f.pillow("pil-8.bmp", rgb.convert("P", palette=Image.ADAPTIVE, colors=100))
    f.pillow("pil-24.bmp", rgb)
    # Pillow writes the alpha into the fourth bytes of BI_RGB (and reads them as padding):
    # a fourth byte other than 0 is alpha.
    f.pillow("pil-32.bmp", rgba, given=True)

    f.magick("im-8.pcx", ["-colors", "100"])
    f.magick("im-24.pcx", ["-type", "TrueColor"])
    f.magick("im-32.pcx", [], source="source-alpha.png")
    f.pillow("pil-1.pcx", rgb.convert("1"))
    f.pillow("pil-8-grey.pcx", rgb.convert("L"))
    f.pillow("pil-8.pcx", rgb.convert("P", palette=Image.ADAPTIVE, colors=100))
    f.pillow("pil-24.pcx", rgb)

    f.magick("im-24.tga", ["-type", "TrueColor"])
    f.magick("im-24-rle.tga", ["-type", "TrueColor", "-compress", "RLE"])
    f.magick("im-32.tga", [], source="source-alpha.png")
    f.magick("im-32-rle.tga", ["-compress", "RLE"], source="source-alpha.png")
    f.magick("im-8-mapped.tga", ["-colors", "100", "-type", "Palette"])
    f.magick("im-8-grey.tga", ["-colorspace", "Gray"])
    f.pillow("pil-24.tga", rgb)
    f.pillow("pil-24-top.tga", rgb, orientation=1)
    f.pillow("pil-32-rle.tga", rgba, compression="tga_rle")
    f.pillow("pil-8-grey.tga", rgb.convert("L"))
    f.pillow("pil-8-grey-rle.tga", rgb.convert("L"), compression="tga_rle")
    f.pillow("pil-8-mapped.tga", rgb.convert("P", palette=Image.ADAPTIVE, colors=100))
    # Grey with alpha (image types 3 and 11, 16 bits): Pillow writes it (ImageMagick
    # writes grey with alpha as 32-bit colour).
    grey_alpha = rgba.convert("LA")
    f.pillow("pil-16-grey-alpha.tga", grey_alpha)
    f.pillow("pil-16-grey-alpha-rle.tga", grey_alpha, compression="tga_rle")
    f.pillow("pil-16-grey-alpha-top.tga", grey_alpha, orientation=1)
    f.pillow("pil-16-grey-alpha-rle-top.tga", grey_alpha, compression="tga_rle", orientation=1)


# --- Files built byte by byte -------------------------------------------------------

def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def palette_colours(count):
    return [((i * 53) % 256, (i * 97) % 256, (i * 31 + 7) % 256) for i in range(count)]


def index_grid(colours):
    return [[(x * 3 + y * 5) % colours for x in range(WIDTH)] for y in range(HEIGHT)]


def indexed_pixels(grid, colours):
    return [(*colours[i], 255) for row in grid for i in row]


def pack_indices(row, bits):
    out = bytearray()
    per_byte = 8 // bits
    for start in range(0, len(row), per_byte):
        value = 0
        for k, index in enumerate(row[start:start + per_byte]):
            value |= index << (8 - bits * (k + 1))
        out.append(value)
    return out


def pad4(data):
    return bytes(data) + bytes(-len(data) % 4)


def bmp_file(info, table, pixels):
    offset = 14 + len(info) + len(table)
    return b"BM" + le32(offset + len(pixels)) + le32(0) + le32(offset) + info + table + pixels


def bmp_info(size, width, height, bits, compression=0, colours_used=0, masks=b""):
    info = (le32(size) + le32(width) + le32(height) + le16(1) + le16(bits) + le32(compression) + le32(0) +
            le32(2835) + le32(2835) + le32(colours_used) + le32(0) + masks)
    return info + bytes(size - len(info))


def quad_table(colours):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours)


def bmp_rle(grid, bits, rows_to_skip=()):
    """RLE8 or RLE4 data for `grid`: runs, odd literal runs, and a delta over the
    rows in rows_to_skip (whose pixels must be index 0)."""
    out = bytearray()
    y = 0
    rows = list(reversed(grid))  # bottom-up
    while y < len(rows):
        if y in rows_to_skip:
            out += bytes((0, 2, 0, 1))  # delta: one row up, same column
            y += 1
            continue
        row = rows[y]
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            if run >= 2:
                out += bytes((run, row[x] if bits == 8 else row[x] * 17))
                x += run
                continue
            literal = row[x:x + 5]
            if len(literal) < 3:  # a literal needs at least 3 pixels
                out += bytes((1, row[x] if bits == 8 else row[x] * 17))
                x += 1
                continue
            data = bytes(literal) if bits == 8 else pack_indices(literal + [0] * (len(literal) % 2), 4)
            out += bytes((0, len(literal))) + data + bytes(len(data) % 2)
            x += len(literal)
        out += bytes((0, 0))
        y += 1
    return bytes(out) + bytes((0, 1))


def built_bmp(f):
    colours = palette_colours(16)
    grid = index_grid(16)
    grid[2] = [0] * WIDTH  # the row the delta skips
    skip = {HEIGHT - 1 - 2}
    pixels = indexed_pixels(grid, colours)
    f.built("mk-rle4-delta.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 4, 2, 16), quad_table(colours),
                                           bmp_rle(grid, 4, skip)), pixels)
    colours8 = palette_colours(256)
    grid8 = [[(x * 29 + y * 11) % 256 if x % 4 else 7 for x in range(WIDTH)] for y in range(HEIGHT)]
    grid8[4] = [0] * WIDTH
    f.built("mk-rle8-delta.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 8, 1), quad_table(colours8),
                                           bmp_rle(grid8, 8, {HEIGHT - 1 - 4})), indexed_pixels(grid8, colours8))

    rgb = [source_pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    rows24 = [pad4(b"".join(bytes((p[2], p[1], p[0])) for p in rgb[y * WIDTH:(y + 1) * WIDTH]))
              for y in range(HEIGHT)]
    f.built("mk-topdown-24.bmp", bmp_file(bmp_info(40, WIDTH, -HEIGHT, 24), b"", b"".join(rows24)), rgb)
    grid = index_grid(256)
    rows8 = [pad4(bytes(row)) for row in grid]
    f.built("mk-topdown-8.bmp", bmp_file(bmp_info(40, WIDTH, -HEIGHT, 8), quad_table(colours8), b"".join(rows8)),
            indexed_pixels(grid, colours8))
    f.built("mk-os2v2-8.bmp", bmp_file(bmp_info(64, WIDTH, HEIGHT, 8), quad_table(colours8),
                                        b"".join(reversed(rows8))), indexed_pixels(grid, colours8))
    grid3 = index_grid(3)
    f.built("mk-8-three-colours.bmp",
            bmp_file(bmp_info(40, WIDTH, HEIGHT, 8, 0, 3), quad_table(colours8[:3]),
                     b"".join(pad4(bytes(row)) for row in reversed(grid3))), indexed_pixels(grid3, colours8))
    grid2 = index_grid(4)
    f.built("mk-2bit.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 2), quad_table(colours[:4]),
                                     b"".join(pad4(pack_indices(row, 2)) for row in reversed(grid2))),
            indexed_pixels(grid2, colours))

    # 32 bits, red-green-blue-alpha from the top byte down, masks in a V4 header.
    alpha = [(x * 255) // (WIDTH - 1) for y in range(HEIGHT) for x in range(WIDTH)]
    rgba = [(p[0], p[1], p[2], a) for p, a in zip(rgb, alpha)]
    masks = le32(0xFF000000) + le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF)
    words = [pad4(b"".join(le32(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]) for p in rgba[y * WIDTH:(y + 1) * WIDTH]))
             for y in range(HEIGHT)]
    f.built("mk-v4-32-rgba.bmp", bmp_file(bmp_info(108, WIDTH, HEIGHT, 32, 3, masks=masks), b"",
                                           b"".join(reversed(words))), rgba)

    # 32 bits as GDI writes them (GetDIBits, screen grabs): BI_RGB with every fourth byte
    # 0, a 24-bit image; and the same bytes named by masks without an alpha mask.
    gdi = [pad4(b"".join(bytes((p[2], p[1], p[0], 0)) for p in rgb[y * WIDTH:(y + 1) * WIDTH])) for y in range(HEIGHT)]
    f.built("mk-32-gdi.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 32), b"", b"".join(reversed(gdi))), rgb)
    masks8 = le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF)
    f.built("mk-bitfields-32-no-alpha.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 32, 3), masks8, b"".join(reversed(gdi))),
            rgb)

    # 16 bits 4-4-4-4 through BI_ALPHABITFIELDS (the masks after a 40-byte header).
    q = [(r >> 4, g >> 4, b >> 4, a >> 4) for r, g, b, a in rgba]
    masks4 = le32(0x0F00) + le32(0x00F0) + le32(0x000F) + le32(0xF000)
    rows16 = [pad4(b"".join(le16(a << 12 | r << 8 | g << 4 | b) for r, g, b, a in q[y * WIDTH:(y + 1) * WIDTH]))
              for y in range(HEIGHT)]
    f.built("mk-alphabitfields-4444.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 16, 6), masks4, b"".join(reversed(rows16))),
            [tuple(scaled(c, 4) for c in p) for p in q])

    # 32 bits 10-10-10 (no alpha): unpacked to 24 bits.
    ten = [(r * 4 + 3, g * 4 + 1, b * 4) for r, g, b, _ in rgb]
    masks10 = le32(0x3FF00000) + le32(0x000FFC00) + le32(0x000003FF)
    rows10 = [b"".join(le32(r << 20 | g << 10 | b) for r, g, b in ten[y * WIDTH:(y + 1) * WIDTH]) for y in range(HEIGHT)]
    f.built("mk-bitfields-101010.bmp", bmp_file(bmp_info(40, WIDTH, HEIGHT, 32, 3), masks10, b"".join(reversed(rows10))),
            [(scaled(r, 10), scaled(g, 10), scaled(b, 10), 255) for r, g, b in ten])


def scaled(v, bits):
    """A channel of `bits` bits scaled to 8, rounded to nearest."""
    top = (1 << bits) - 1
    return (v * 255 + top // 2) // top


def mask_channel(mask):
    """(shift, bits) of a contiguous mask."""
    shift = (mask & -mask).bit_length() - 1
    return shift, bin(mask).count("1")


def mask_pixels(masks, bits, values):
    """Bottom-up BMP rows of `values` ((r, g, b, a) in each mask's own width, top row
    first) packed into words of `bits` through `masks` (red, green, blue, alpha), and
    the 8-bit pixels they hold (alpha 255 without an alpha mask)."""
    channels = [mask_channel(m) if m else (0, 0) for m in masks]
    rows = []
    for y in range(HEIGHT):
        row = b""
        for v in values[y * WIDTH:(y + 1) * WIDTH]:
            word = sum(c << shift for c, (shift, width) in zip(v, channels) if width)
            row += word.to_bytes(bits // 8, "little")
        rows.append(pad4(row))
    pixels = [tuple(scaled(c, width) if width else 255 for c, (_, width) in zip(v, channels)) for v in values]
    return b"".join(reversed(rows)), pixels


def bmp_at(info, table, pixels, gap=b"", off_bits=None):
    """A BMP file whose pixels follow `gap`, with bfOffBits `off_bits` when given."""
    start = 14 + len(info) + len(table) + len(gap)
    offset = start if off_bits is None else off_bits
    return b"BM" + le32(start + len(pixels)) + le32(0) + le32(offset) + info + table + gap + pixels


def built_bmp_offsets(f):
    """Pixels where bfOffBits puts them: after a gap, after an embedded colour profile,
    inside a header larger than the writer filled in, and after the colour table when
    bfOffBits is 0."""
    rgb = [source_pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    rows24 = b"".join(reversed([pad4(b"".join(bytes((p[2], p[1], p[0])) for p in rgb[y * WIDTH:(y + 1) * WIDTH]))
                                for y in range(HEIGHT)]))
    f.built("mk-offset-gap-24.bmp", bmp_at(bmp_info(40, WIDTH, HEIGHT, 24), b"", rows24, gap=bytes([0xAB] * 9)), rgb)
    f.held_against("mk-offset-gap-24.bmp", ["pillow", "magick"])

    colours = palette_colours(3)
    grid = index_grid(3)
    rows8 = b"".join(pad4(bytes(row)) for row in reversed(grid))
    f.built("mk-offset-gap-8.bmp", bmp_at(bmp_info(40, WIDTH, HEIGHT, 8, 0, 3), quad_table(colours), rows8,
                                          gap=bytes([0x55] * 20)), indexed_pixels(grid, colours))
    f.held_against("mk-offset-gap-8.bmp", ["pillow", "magick"])

    # A V5 header naming an embedded profile (bV5CSType 'MBED') that sits between the
    # header and the pixels (ImageMagick 6.9.11 takes profiles only after the pixels).
    v5 = bytearray(bmp_info(124, WIDTH, HEIGHT, 24))
    v5[56:60] = le32(0x4D424544)
    v5[112:116] = le32(124)
    v5[116:120] = le32(48)
    f.built("mk-v5-profile-24.bmp", bmp_at(bytes(v5), b"", rows24, gap=bytes(range(48))), rgb)
    f.held_against("mk-v5-profile-24.bmp", ["pillow"])

    # A V4 header's size with the pixels at 14 + 40, where a BITMAPINFOHEADER would end:
    # the fields past it are the first pixels' bytes (ImageMagick refuses the file).
    v4 = bmp_info(108, WIDTH, HEIGHT, 24)[:40]
    f.built("mk-offset-inside-header-24.bmp", bmp_at(v4, b"", rows24), rgb)
    f.held_against("mk-offset-inside-header-24.bmp", ["pillow"])

    # bfOffBits 0: the pixels follow the colour table (ImageMagick refuses the file).
    f.built("mk-offset-zero-8.bmp", bmp_at(bmp_info(40, WIDTH, HEIGHT, 8, 0, 3), quad_table(colours), rows8,
                                           off_bits=0), indexed_pixels(grid, colours))
    f.held_against("mk-offset-zero-8.bmp", ["pillow"])


def built_bmp_masks(f):
    """Bit fields of every kind: alpha masks in 16 and 32 bits, channels of 1, 2, 4, 10
    and 11 bits, masks in V3, V4 and V5 headers and after a 40-byte one."""
    def values(widths):
        return [tuple(((x * 7 + y * 3 + k * 5) * 37) % (1 << w) for k, w in enumerate(widths))
                for y in range(HEIGHT) for x in range(WIDTH)]

    rows = [  # name, header size, bits, compression, masks (r, g, b, a), widths, peers and tolerance
        ("mk-v5-32-rgba-masks.bmp", 124, 32, 3, (0xFF, 0xFF00, 0xFF0000, 0xFF000000), (8, 8, 8, 8), ["pillow", "magick"], 0),
        ("mk-v4-16-4444.bmp", 108, 16, 3, (0x0F00, 0x00F0, 0x000F, 0xF000), (4, 4, 4, 4), ["magick"], 0),
        ("mk-v5-16-1555.bmp", 124, 16, 3, (0x7C00, 0x03E0, 0x001F, 0x8000), (5, 5, 5, 1), ["magick"], 0),
        ("mk-v3-32-2101010.bmp", 56, 32, 3, (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000), (10, 10, 10, 2), ["magick"], 1),
        ("mk-bitfields-32-111110.bmp", 40, 32, 3, (0xFFE00000, 0x001FFC00, 0x000003FF, 0), (11, 11, 10, 0), ["magick"], 1),
        ("mk-v4-16-2222.bmp", 108, 16, 3, (0x0030, 0x000C, 0x0003, 0x00C0), (2, 2, 2, 2), ["magick"], 0),
        ("mk-bitfields-24.bmp", 40, 24, 3, (0xFF0000, 0xFF00, 0xFF, 0), (8, 8, 8, 0), ["pillow"], 0),
    ]
    for name, size, bits, compression, masks, widths, peers, tolerance in rows:
        data, pixels = mask_pixels(masks, bits, values(widths))
        words = b"".join(le32(m) for m in masks)
        after = {40: words[:12] if compression == 3 else words}.get(size, b"")
        info = bmp_info(size, WIDTH, HEIGHT, bits, compression, masks=words if size > 40 else b"")
        f.built(name, bmp_file(info, after, data), pixels)
        f.held_against(name, peers, tolerance, widths)


def pcx_rle(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 63:
            run += 1
        if run > 1 or data[i] >= 0xC0:
            out.append(0xC0 | run)
        out.append(data[i])
        i += run
    return bytes(out)


def pcx_header(bits, planes, bytes_per_line, palette=b"", version=5, encoding=1):
    header = (bytes((0x0A, version, encoding, bits)) + le16(0) + le16(0) + le16(WIDTH - 1) + le16(HEIGHT - 1) + le16(150) +
              le16(150) + (palette + bytes(48))[:48] + bytes(1) + bytes((planes,)) + le16(bytes_per_line) + le16(1))
    return header + bytes(128 - len(header))


def built_pcx(f):
    colours = palette_colours(16)
    header_palette = b"".join(bytes(c) for c in colours)
    for planes in (3, 4):
        grid = index_grid(1 << planes)
        lines = b""
        for row in grid:
            for k in range(planes):
                lines += pack_indices([(i >> k) & 1 for i in row], 1)
        bpl = (WIDTH + 7) // 8
        f.built(f"mk-{planes}planes.pcx", pcx_header(1, planes, bpl, header_palette) + pcx_rle(lines),
                indexed_pixels(grid, colours))
    grid = index_grid(4)
    bpl = 4  # 13 pixels of 2 bits take 4 bytes
    f.built("mk-2bit.pcx", pcx_header(2, 1, bpl, header_palette) + pcx_rle(b"".join(pack_indices(r, 2) for r in grid)),
            indexed_pixels(grid, colours))
    # 8 bits whose runs carry on from one scan line into the next.
    grid = [[(x + y * WIDTH) // 20 for x in range(WIDTH)] for y in range(HEIGHT)]
    colours8 = palette_colours(256)
    f.built("mk-runs-across-lines.pcx",
            pcx_header(8, 1, WIDTH) + pcx_rle(bytes(i for row in grid for i in row)) + b"\x0c" +
            b"".join(bytes(c) for c in colours8), indexed_pixels(grid, colours8))
    grid = index_grid(256)
    f.built("mk-8-v3-grey.pcx", pcx_header(8, 1, WIDTH, version=3) + b"".join(pcx_rle(bytes(r)) for r in grid),
            [(i, i, i, 255) for row in grid for i in row])
    # Scan lines stored as they are (encoding 0), padded to an even length; ImageMagick
    # reads them so too.
    bpl = WIDTH + 1
    f.built("mk-8-unencoded.pcx", pcx_header(8, 1, bpl, encoding=0) + b"".join(bytes(r) + b"\0" for r in grid) +
            b"\x0c" + b"".join(bytes(c) for c in colours8), indexed_pixels(grid, colours8))
    rgb = [source_pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    lines = b"".join(bytes(rgb[y * WIDTH + x][c] for x in range(WIDTH)) + b"\0" for y in range(HEIGHT) for c in range(3))
    f.built("mk-24-unencoded.pcx", pcx_header(8, 3, bpl, encoding=0) + lines, rgb)
    for name in ("mk-8-unencoded.pcx", "mk-24-unencoded.pcx"):
        decoded = subprocess.run(["convert", f.path(name), "-depth", "8", "rgba:-"], check=True, capture_output=True)
        with open(f.path(name) + ".rgba", "rb") as reference:
            assert decoded.stdout == reference.read()[8:], name + ": ImageMagick reads other pixels"


def tga_header(image_type, bits, descriptor=0, map_first=0, map_length=0, map_bits=0, id_length=0):
    return (bytes((id_length, 1 if map_length else 0, image_type)) + le16(map_first) + le16(map_length) +
            bytes((map_bits,)) + le16(0) + le16(0) + le16(WIDTH) + le16(HEIGHT) + bytes((bits, descriptor)))


def tga_rle_across_rows(pixel_bytes):
    """Run packets of up to 128 pixels over the whole image, ignoring row ends."""
    out = bytearray()
    for i in range(0, len(pixel_bytes), 3 * 20):
        chunk = pixel_bytes[i:i + 3 * 20]
        out += bytes((0x80 | (len(chunk) // 3 - 1),)) + chunk[:3]
    return bytes(out)


def built_tga(f):
    rgb = [source_pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    bottom_up = [rgb[y * WIDTH:(y + 1) * WIDTH] for y in reversed(range(HEIGHT))]
    five = [tuple(c >> 3 for c in p[:3]) for p in rgb]

    def scale5(v):
        return (v * 255 + 15) // 31

    words = {p: le16(p[0] << 10 | p[1] << 5 | p[2]) for p in five}
    rows = [b"".join(words[tuple(c >> 3 for c in p[:3])] for p in row) for row in bottom_up]
    f.built("mk-16.tga", tga_header(2, 16) + b"".join(rows), [(*(scale5(c) for c in p), 255) for p in five])

    rows = [b"".join(bytes((p[2], p[1], p[0])) for p in reversed(row)) for row in bottom_up]
    f.built("mk-right-to-left.tga", tga_header(2, 24, 0x10) + b"".join(rows), rgb)

    # A colour map of 15-bit entries starting at index 5, after a 3-byte image id.
    entries = [((i * 7) % 32, (i * 11) % 32, (i * 13) % 32) for i in range(20)]
    colour_map = b"".join(le16(r << 10 | g << 5 | b) for r, g, b in entries)
    grid = [[5 + (x + 2 * y) % 20 for x in range(WIDTH)] for y in range(HEIGHT)]
    data = b"".join(bytes(row) for row in reversed(grid))
    f.built("mk-map-offset-15.tga", tga_header(1, 8, 0, 5, 20, 15, 3) + b"id!" + colour_map + data,
            [(*(scale5(c) for c in entries[i - 5]), 255) for row in grid for i in row])

    # Constant colours in runs of 20 pixels that run on across rows, top-left origin.
    flat = [((i // 20) * 40 % 256, (i // 20) * 90 % 256, 200) for i in range(WIDTH * HEIGHT)]
    pixel_bytes = b"".join(bytes((b, g, r)) for r, g, b in flat)
    f.built("mk-rle-across-rows-top.tga", tga_header(10, 24, 0x20) + tga_rle_across_rows(pixel_bytes),
            [(*p, 255) for p in flat])

    rows = [b"".join(bytes((p[2], p[1], p[0], 0x5A)) for p in row) for row in bottom_up]
    f.built("mk-32-no-alpha-bits.tga", tga_header(2, 32, 0) + b"".join(rows), rgb)

    # Grey and alpha in RLE packets that run on across rows, top-left origin, and the
    # header's alpha bits left 0 (the second byte is alpha all the same, as Pillow reads it).
    grey = [(p[0] * 3 // 4 + (i // 9) * 7) % 256 for i, p in enumerate(rgb)]
    alpha = [(i // 5 * 37) % 256 for i in range(len(rgb))]
    pairs = list(zip(grey, alpha))
    packets = bytearray()
    for i in range(0, len(pairs), 5):  # a run where the pair repeats, else raw
        chunk = pairs[i:i + 5]
        if all(c == chunk[0] for c in chunk):
            packets += bytes((0x80 | (len(chunk) - 1), *chunk[0]))
        else:
            packets += bytes((len(chunk) - 1,)) + bytes(c for pair in chunk for c in pair)
    f.built("mk-16-grey-alpha-rle-top.tga", tga_header(11, 16, 0x20) + bytes(packets),
            [(g, g, g, a) for g, a in pairs])
    f.held_against("mk-16-grey-alpha-rle-top.tga", ["pillow"])

    entries = [(i * 9 % 256, i * 17 % 256, i * 5 % 256, i * 8 % 256) for i in range(32)]
    colour_map = b"".join(bytes((b, g, r, a)) for r, g, b, a in entries)
    grid = [[(x + y) % 32 for x in range(WIDTH)] for y in range(HEIGHT)]
    f.built("mk-map32-alpha.tga", tga_header(1, 8, 8, 0, 32, 32) + colour_map + b"".join(bytes(r) for r in reversed(grid)),
            [entries[i] for row in grid for i in row])


def main():
    fixtures = Fixtures(sys.argv[1])
    tool_files(fixtures)
    built_bmp(fixtures)
    built_bmp_offsets(fixtures)
    built_bmp_masks(fixtures)
    built_pcx(fixtures)
    built_tga(fixtures)
    fixtures.finish()


if __name__ == "__main__":
    main()
