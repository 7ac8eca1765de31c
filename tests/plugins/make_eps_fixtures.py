#!/usr/bin/python3
"""Writes the EPS and DCS plug-ins' test files into a folder: ImageMagick's EPT (DOS EPS
binary files with a TIFF preview) and EPSI files, and files built here around previews
other tools wrote: binary files with a TIFF preview of ImageMagick or Pillow in either
order, with a metafile preview (make_wmf_fixtures.py's META_STRETCHDIB) or both, EPSI
previews of 1, 2, 4 and 8 bits (lines broken anywhere, CR LF, stray blanks), a binary
file whose PostScript carries the hexadecimal preview, binary files whose PostScript
runs past the file's end (ImageMagick's EPT with its length grown, files cut inside
it) with their previews whole, and DCS 1 and DCS 2 (plates appended) files with a
composite TIFF preview.

Beside each file NAME it writes NAME.rgba, the pixels of its preview: ImageMagick's
decoding of the TIFF preview, the picture a metafile's DIB draws, or the pixels an EPSI
preview was built from (0 white, as EPSI has it; for ImageMagick's EPSI, the black and
white picture it was given).  manifest.txt lists "NAME TOLERANCE SUBFORMAT", SUBFORMAT
being what vykGetSubformat gives (1 TIFF preview, 2 metafile, 3 hexadecimal).

Usage: make_eps_fixtures.py FOLDER
"""
import os
import struct
import subprocess
import sys

from PIL import Image

import make_fixtures
import make_wmf_fixtures as wmf

WIDTH, HEIGHT = 37, 21  # odd, so rows have padding at every depth
CONVERT = "/usr/bin/convert"
TIFF_PREVIEW, WMF_PREVIEW, HEX_PREVIEW = 1, 2, 3
PALETTE_TOLERANCE = 1


def colour_image():
    image = Image.new("RGB", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            image.putpixel((x, y), ((x * 7) % 256, (y * 12) % 256, (x * y * 3 + 40) % 256))
    return image


def postscript(comments=(), body="0 0 moveto 37 21 lineto stroke\n", box=(WIDTH, HEIGHT)):
    """A small EPS body: the header comments (with `comments` among them), then code."""
    lines = ["%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: make_eps_fixtures.py", f"%%BoundingBox: 0 0 {box[0]} {box[1]}",
             *comments, "%%EndComments"]
    return ("\n".join(lines) + "\n").encode() + body.encode() + b"showpage\n%%EOF\n"


def binary_eps(ps, tiff=b"", wmf=b"", preview_first=False):
    """A DOS EPS binary file: the 30-byte header, then the sections (the previews first
    when `preview_first`), the checksum FFFF (none)."""
    sections = [("tiff", tiff), ("wmf", wmf), ("ps", ps)] if preview_first else [("ps", ps), ("wmf", wmf),
                                                                                   ("tiff", tiff)]
    at, places, data = 30, {}, b""
    for name, section in sections:
        places[name] = (at if section else 0, len(section))
        at += len(section)
        data += section
    return struct.pack("<4s6IH", b"\xc5\xd0\xd3\xc6", *places["ps"], *places["wmf"], *places["tiff"], 0xFFFF) + data


def hex_lines(data, digits_per_line, prefix="%"):
    text = data.hex().upper()
    return [prefix + text[i:i + digits_per_line] for i in range(0, len(text), digits_per_line)]


def packed_rows(values, depth):
    """Rows of `values` (top first) packed at `depth` bits, most significant first, each
    row starting on a byte."""
    out = bytearray()
    for row in values:
        bits = "".join(format(v, f"0{depth}b") for v in row)
        bits += "0" * (-len(bits) % 8)
        out += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return bytes(out)


def epsi(values, depth, digits_per_line=64, newline="\n", prefix="%", comments=()):
    """An EPSI file of the preview `values` (0 white), its data lines `digits_per_line`
    digits long (an even number), starting with `prefix`."""
    height, width = len(values), len(values[0])
    lines = hex_lines(packed_rows(values, depth), digits_per_line, prefix)
    preview = [f"%%BeginPreview: {width} {height} {depth} {len(lines)}", *lines, "%%EndPreview"]
    text = postscript(comments).decode()
    head, _, rest = text.partition("%%EndComments\n")
    return (head + "%%EndComments\n" + "\n".join(preview) + "\n" + rest).replace("\n", newline).encode()


def preview_values(depth, width=WIDTH, height=HEIGHT):
    top = (1 << depth) - 1
    return [[(x * 5 + y * 3) % (top + 1) if depth > 1 else (x + y // 2) % 2 for x in range(width)]
            for y in range(height)]


def epsi_pixels(values, depth):
    """The preview as EPSI means it: 0 white, the largest value black."""
    top = (1 << depth) - 1
    return [(g, g, g, 255) for row in values for g in (255 - v * 255 // top for v in row)]


class Fixtures(make_fixtures.Fixtures):
    """The folder and .rgba files of make_fixtures.py, with each file's subformat."""

    def run(self, *command):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def decoded(self, path):
        """ImageMagick's decoding of a picture file: width, height and RGBA bytes."""
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                              text=True).stdout.split()
        raw = subprocess.run([CONVERT, path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        return int(size[0]), int(size[1]), raw

    def write(self, name, data):
        with open(self.path(name), "wb") as out:
            out.write(data)

    def add(self, name, width, height, rgba, subformat, tolerance=0):
        self.reference(name, width, height, rgba, tolerance)
        self.lines[-1] += f" {subformat}"

    def with_tiff(self, name, data, tiff_path, tolerance=0):
        """A file whose preview is the TIFF file at `tiff_path`."""
        self.write(name, data)
        self.add(name, *self.decoded(tiff_path), TIFF_PREVIEW, tolerance)

    def with_metafile(self, name, data, width, height, draws):
        """A file whose preview is a metafile drawing `draws` (make_wmf_fixtures.py's),
        rendered at width x height."""
        self.write(name, data)
        self.add(name, width, height, wmf.rendered(width, height, draws), WMF_PREVIEW)

    def built_epsi(self, name, data, values, depth):
        self.write(name, data)
        self.add(name, WIDTH if not values else len(values[0]), len(values), bytes(
            c for p in epsi_pixels(values, depth) for c in p), HEX_PREVIEW)


def tiff_previews(f):
    """TIFF files to carry as previews: ImageMagick's LZW RGB, Pillow's palette and
    bilevel ones.  A palette TIFF's colour map is 16 bits a channel, which readers
    round to 8 bits differently (PALETTE_TOLERANCE)."""
    colour = colour_image()
    colour.save(f.path("colour.png"))
    f.run(CONVERT, f.path("colour.png"), "-compress", "lzw", f.path("preview-rgb.tif"))
    colour.convert("P", palette=Image.ADAPTIVE, colors=16).save(f.path("preview-palette.tif"))
    colour.convert("1").save(f.path("preview-bilevel.tif"))
    return {kind: open(f.path(f"preview-{kind}.tif"), "rb").read() for kind in ("rgb", "palette", "bilevel")}


def eps_files(f, tiffs):
    ps = postscript()
    # ImageMagick's EPT (level 2 and 3 PostScript; its plain "ept" needs the EPS coder,
    # which Debian's policy forbids): its own PostScript and TIFF preview; the expected
    # pixels are its decoding of that TIFF, cut out of the file by the header's offsets.
    for coder in ("ept2", "ept3"):
        name = f"im-{coder}.eps"
        f.run(CONVERT, f.path("colour.png"), f"{coder}:{f.path(name)}")
        data = open(f.path(name), "rb").read()
        offset, length = struct.unpack_from("<II", data, 20)
        f.write(f"{name}-preview.tif", data[offset:offset + length])
        f.add(name, *f.decoded(f.path(f"{name}-preview.tif")), TIFF_PREVIEW, PALETTE_TOLERANCE)  # a palette TIFF
    for kind, tiff in tiffs.items():
        f.with_tiff(f"mk-tiff-{kind}.eps", binary_eps(ps, tiff), f.path(f"preview-{kind}.tif"),
                    PALETTE_TOLERANCE if kind == "palette" else 0)
    f.with_tiff("mk-tiff-first.eps", binary_eps(ps, tiffs["rgb"], preview_first=True), f.path("preview-rgb.tif"))

    # Metafile previews of one META_STRETCHDIB, rendered into the bounding box, a point a
    # pixel: at the DIB's size, and with a box and a drawing twice as large.
    dib = wmf.Picture(WIDTH, HEIGHT, 24, lambda x, y: ((x * 7) % 256, (y * 12) % 256, (x * y * 3 + 40) % 256))

    def metafile_of(scale):
        w, h = WIDTH * scale, HEIGHT * scale
        return wmf.metafile(wmf.window(0, 0, w, h) + [wmf.stretch_dib(dib, 0, 0, w, h)], wmf.placeable(0, 0, w, h, 72))

    f.with_metafile("mk-wmf.eps", binary_eps(ps, wmf=metafile_of(1)), WIDTH, HEIGHT, [(dib, 0, 0, 1)])
    f.with_metafile("mk-wmf-twice.eps", binary_eps(postscript(box=(2 * WIDTH, 2 * HEIGHT)), wmf=metafile_of(2)),
                    2 * WIDTH, 2 * HEIGHT, [(dib, 0, 0, 2)])
    # Both previews: the TIFF one is read.
    f.with_tiff("mk-tiff-and-wmf.eps", binary_eps(ps, tiffs["rgb"], metafile_of(1)), f.path("preview-rgb.tif"))

    # PostScript that runs past the file's end, the preview whole: ImageMagick's EPT
    # with its PostScript length counting to 1000 bytes past the file's end (over the
    # TIFF after it), and files with the previews first cut inside the end of their
    # PostScript.
    ept = bytearray(open(f.path("im-ept2.eps"), "rb").read())
    struct.pack_into("<I", ept, 8, len(ept) - struct.unpack_from("<I", ept, 4)[0] + 1000)
    f.with_tiff("im-ept2-postscript-past-end.eps", bytes(ept), f.path("im-ept2.eps-preview.tif"), PALETTE_TOLERANCE)
    first = binary_eps(ps, tiffs["rgb"], preview_first=True)
    f.with_tiff("mk-tiff-first-cut.eps", first[:-20], f.path("preview-rgb.tif"))
    first = binary_eps(ps, wmf=metafile_of(1), preview_first=True)
    f.with_metafile("mk-wmf-first-cut.eps", first[:-20], WIDTH, HEIGHT, [(dib, 0, 0, 1)])

    # ImageMagick's EPSI of a black and white picture, which its 1-bit preview holds
    # exactly (its 1 is white: a white picture's preview is all 1).  It writes 1-bit
    # previews only, whatever -depth says, and ImageMagick 6 fills each row of the
    # preview with the row's first pixel, so the picture's stripes run across.
    pattern = Image.new("RGB", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            pattern.putpixel((x, y), (255, 255, 255) if (y // 2) % 2 else (0, 0, 0))
    pattern.save(f.path("pattern.png"))
    f.run(CONVERT, f.path("pattern.png"), f"epsi:{f.path('im-epsi.eps')}")
    f.add("im-epsi.eps", WIDTH, HEIGHT, pattern.convert("RGBA").tobytes(), HEX_PREVIEW)
    # Its lines hold 36 bytes; when the data fill the last one, it writes an empty data
    # line ("%  ") after them, which its line count leaves out: 32 x 18 is 72 bytes.
    stripes = Image.new("RGB", (32, 18))
    for y in range(18):
        for x in range(32):
            stripes.putpixel((x, y), (255, 255, 255) if (y // 3) % 2 else (0, 0, 0))
    stripes.save(f.path("stripes.png"))
    f.run(CONVERT, f.path("stripes.png"), f"epsi:{f.path('im-epsi-full-lines.eps')}")
    f.add("im-epsi-full-lines.eps", 32, 18, stripes.convert("RGBA").tobytes(), HEX_PREVIEW)

    for depth in (1, 2, 4, 8):
        values = preview_values(depth)
        f.built_epsi(f"mk-epsi-{depth}.eps", epsi(values, depth), values, depth)
    values = preview_values(4)
    # Lines of 6 digits (rows run across lines), CR LF, blanks and tabs among the digits.
    f.built_epsi("mk-epsi-short-lines.eps", epsi(values, 4, digits_per_line=6), values, 4)
    f.built_epsi("mk-epsi-crlf.eps", epsi(values, 4, newline="\r\n"), values, 4)
    f.built_epsi("mk-epsi-blanks.eps", epsi(values, 4, prefix="% \t"), values, 4)
    # The widest row one line can hold, 1 bit a pixel, and a one-pixel preview.
    wide = preview_values(1, width=1000, height=2)
    f.built_epsi("mk-epsi-wide.eps", epsi(wide, 1, digits_per_line=250), wide, 1)
    one = [[1]]
    f.built_epsi("mk-epsi-one-pixel.eps", epsi(one, 1), one, 1)
    # A binary file whose only preview is the hexadecimal one of its PostScript.
    values = preview_values(8)
    f.built_epsi("mk-binary-epsi.eps", binary_eps(epsi(values, 8)), values, 8)


def dcs_files(f, tiffs):
    # DCS 1: the plates are files of their own, named in the header comments.
    plates = [f"%%{colour}Plate: (picture.{colour[0]})" for colour in ("Cyan", "Magenta", "Yellow", "Black")]
    f.with_tiff("mk-dcs1.dcs", binary_eps(postscript(plates), tiffs["rgb"]), f.path("preview-rgb.tif"))
    # DCS 2, one file: the plates appended after the main file, at the offsets the
    # %%PlateFile comments give (counted from the file's start).
    plate = postscript(body="% a plate's image data\n")
    names = ("Cyan", "Magenta", "Yellow", "Black")

    def main_file(offsets):
        comments = ["%%DocumentProcessColors: Cyan Magenta Yellow Black"]
        comments += [f"%%PlateFile: ({n}) EPS #{o:010d} {len(plate):010d}" for n, o in zip(names, offsets)]
        return binary_eps(postscript(comments), tiffs["palette"])

    size = len(main_file([0] * 4))  # the offsets' digits are fixed, so the size is known first
    data = main_file([size + i * len(plate) for i in range(4)]) + plate * 4
    f.with_tiff("mk-dcs2.dcs", data, f.path("preview-palette.tif"), PALETTE_TOLERANCE)
    # DCS 2 with the plates in other files, and a hexadecimal composite preview.
    comments = [f"%%PlateFile: ({n}) EPS Local picture.{n[0]}" for n in names]
    values = preview_values(2)
    f.built_epsi("mk-dcs2-epsi.dcs", binary_eps(epsi(values, 2, comments=comments)), values, 2)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    f = Fixtures(sys.argv[1])
    tiffs = tiff_previews(f)
    eps_files(f, tiffs)
    dcs_files(f, tiffs)
    f.finish()


if __name__ == "__main__":
    main()
