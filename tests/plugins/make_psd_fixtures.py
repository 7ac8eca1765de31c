#!/usr/bin/python3
"""Writes the Photoshop plug-in's test files into a folder: PSD files written by
ImageMagick (convert) and psd-tools in every colour mode, depth and compression those
tools write (Pillow reads PSD but does not write it: psd-tools' bitmap files, its
16-bit documents, ImageMagick's CMYK with alpha among them), and files built here byte by
byte for the variants neither writes the way a reader must meet them (bitmap mode,
16-bit CMYK, PackBits rows longer than one literal or run, several extra channels,
resources of odd names and odd lengths, sections the reader must step over).

Beside each file NAME it writes NAME.rgba, as make_fixtures.py does: for a tool's file
that tool's own decoding of the merged image, for a built file the pixels it was built
from (held to ImageMagick's decoding of it here, so the CMYK and 16-bit conversions
are ImageMagick's).  manifest.txt lists "NAME TOLERANCE".  refused/ holds what the
tools write and the plug-in does not read, listed in refused/manifest.txt as "NAME ERROR".

ImageMagick writes the straight colours of a picture with alpha into the merged image,
and reads them back as such only with psd:alpha-unblend=off (by default it takes them
for colours matted over white when the file has layers, which its own files have, and
un-mattes them); psd-tools always un-mattes RGBA.  Its references are decoded so, and
the psd-tools RGBA file's reference is Pillow's reading, which takes the colours as
stored.

Usage: make_psd_fixtures.py FOLDER
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image
from psd_tools import PSDImage

import make_fixtures
from make_png_jpg_fixtures import HEIGHT, WIDTH, source_image  # 37 x 21: DIB rows padded at every depth


class Fixtures(make_fixtures.Fixtures):
    def decoded_by_magick(self, name):
        raw = subprocess.run(["convert", "-define", "psd:alpha-unblend=off", f"{self.path(name)}[0]", "-depth", "8",
                              "rgba:-"], check=True, capture_output=True).stdout
        size = subprocess.run(["identify", "-format", "%w %h\n", f"{self.path(name)}[0]"], check=True, capture_output=True,
                              text=True).stdout.split()
        return int(size[0]), int(size[1]), raw

    def magick(self, name, arguments, tolerance=0, source="source.png", reader="ImageMagick"):
        subprocess.run(["convert", self.path(source), *arguments, self.path(name)], check=True)
        if reader.startswith("ImageMagick"):
            width, height, raw = self.decoded_by_magick(name)
            if reader == "ImageMagick opaque":
                raw = bytes(255 if i % 4 == 3 else b for i, b in enumerate(raw))
            self.reference(name, width, height, raw, tolerance)
        else:
            opened = PSDImage.open(self.path(name)).topil() if reader == "psd-tools" else Image.open(self.path(name))
            decoded = opened.convert("RGBA")
            self.reference(name, decoded.width, decoded.height, decoded.tobytes(), tolerance)

    def psd_tools(self, name, image, compression, reader="psd-tools", tolerance=0):
        PSDImage.frompil(image, compression=compression).save(self.path(name))
        self.psd_tools_reference(name, reader, tolerance)

    def psd_tools_reference(self, name, reader="psd-tools", tolerance=0):
        if reader == "ImageMagick":
            self.reference(name, *self.decoded_by_magick(name), tolerance)
            return
        if reader == "psd-tools":
            decoded = PSDImage.open(self.path(name)).topil().convert("RGBA")
        else:
            decoded = Image.open(self.path(name)).convert("RGBA")
        self.reference(name, decoded.width, decoded.height, decoded.tobytes(), tolerance)

    def built(self, name, data, pixels, width=WIDTH, height=HEIGHT, tolerance=0, magick_agrees=True,
              pillow_reads=False):
        super().built(name, data, pixels, width, height)
        self.lines[-1] = f"{name} {tolerance}"
        if not magick_agrees:
            return
        want = bytes(c for p in pixels for c in p)
        if pillow_reads:
            decoded = Image.open(self.path(name)).convert("RGBA")
            got = decoded.width, decoded.height, decoded.tobytes()
        else:
            got = self.decoded_by_magick(name)
        assert got[:2] == (width, height), name
        assert max(abs(a - b) for a, b in zip(want, got[2])) <= tolerance, f"{name}: ImageMagick decodes it otherwise"


def tool_files(f):
    source = source_image()
    source.convert("RGB").save(f.path("source.png"))
    source.save(f.path("source-alpha.png"))
    for compression, suffix in (("RLE", ""), ("None", "-raw")):
        c = ["-compress", compression]
        f.magick(f"im-rgb{suffix}.psd", c)
        f.magick(f"im-rgba{suffix}.psd", c, source="source-alpha.png")
        f.magick(f"im-grey{suffix}.psd", ["-colorspace", "Gray", *c])
        # ImageMagick 6.9.11 reads the alpha of its own grey files shifted in places, and
        # Pillow drops it: psd-tools reads them.
        f.magick(f"im-grey-alpha{suffix}.psd", ["-colorspace", "Gray", *c], source="source-alpha.png",
                 reader="psd-tools")
        # ImageMagick 6.9.11 refuses its own indexed files of this size ("improper image
        # header", in the layer it adds): Pillow reads them.
        f.magick(f"im-indexed{suffix}.psd", ["-colors", "50", "-type", "Palette", *c], reader="Pillow")
        f.magick(f"im-bitmap{suffix}.psd", ["-monochrome", "-depth", "1", *c])
        f.magick(f"im-cmyk{suffix}.psd", ["-colorspace", "CMYK", *c])
        f.magick(f"im-rgb16{suffix}.psd", ["-depth", "16", *c])
        # ImageMagick narrows 16-bit grey a step lower than 16-bit colour at times.
        f.magick(f"im-grey16{suffix}.psd", ["-colorspace", "Gray", "-depth", "16", *c], tolerance=1)
        # ImageMagick's 16-bit CMYK to RGB rounds a step higher than the 8-bit one at times.
        f.magick(f"im-cmyk16{suffix}.psd", ["-colorspace", "CMYK", "-depth", "16", *c], tolerance=1)
    f.magick("im-rgb-300dpi.psd", ["-units", "PixelsPerInch", "-density", "300x150"])

    from psd_tools.constants import Compression
    for compression, suffix in ((Compression.RLE, ""), (Compression.RAW, "-raw")):
        f.psd_tools(f"pt-rgb{suffix}.psd", source.convert("RGB"), compression)
        f.psd_tools(f"pt-grey{suffix}.psd", source.convert("L"), compression)
        f.psd_tools(f"pt-grey-alpha{suffix}.psd", source.convert("LA"), compression)
        f.psd_tools(f"pt-rgba{suffix}.psd", source, compression, reader="Pillow")
        # psd-tools and Pillow take CMYK to RGB without the black's product.
        f.psd_tools(f"pt-cmyk{suffix}.psd", source.convert("CMYK"), compression, reader="ImageMagick")
        for mode, name in (("RGB", "rgb16"), ("L", "grey16")):
            psd_tools_16_bits(f, f"pt-{name}{suffix}.psd", mode, compression)
    psd_tools_bitmaps(f, source)
    # ImageMagick writes the alpha of CMYK as a fifth channel, which is not read here (nor
    # by psd-tools and Pillow): its colours are the reference.
    f.magick("im-cmyk-alpha.psd", ["-colorspace", "CMYK"], source="source-alpha.png", reader="ImageMagick opaque")


def psd_tools_16_bits(f, name, mode, compression):
    """psd-tools writes 16 bits only into a new document: its samples are set here."""
    document = PSDImage.new(mode, (WIDTH, HEIGHT), depth=16, compression=compression)
    header = document._record.header
    planes = [b"".join(be16(((x * 1771 + y * 97 + c * 20011) * 13) % 65536) for y in range(HEIGHT) for x in range(WIDTH))
              for c in range(header.channels)]
    document._record.image_data.set_data(planes, header)
    document.save(f.path(name))
    f.psd_tools_reference(name, tolerance=1)  # psd-tools narrows 16 bits by dropping the low byte


def psd_tools_bitmaps(f, source):
    """psd-tools' bitmap files: 8 in the depth field over rows of 1 bit a pixel, as
    Pillow's "1" images hold them (1 white, where the format's 1 is black), PackBits-coded
    in pieces of the width in bytes.  No reader reads them as they are; with the depth
    field made 1 the raw file's rows are a plain bitmap, which psd-tools and ImageMagick
    both decode: that is the reference of both files (the same bits), and psd-tools' own
    unpacking of the coded pieces must give the raw file's rows."""
    from psd_tools.compression import rle
    from psd_tools.constants import Compression
    bits = source.convert("1")
    for compression, suffix in ((Compression.RLE, ""), (Compression.RAW, "-raw")):
        PSDImage.frompil(bits, compression=compression).save(f.path(f"pt-bitmap{suffix}.psd"))
    with open(f.path("pt-bitmap-raw.psd"), "rb") as raw:
        data = bytearray(raw.read())
    assert data[22:26] == be16(8) + be16(0)
    rows = bits.tobytes()
    assert data.endswith(rows)
    data[22:24] = be16(1)
    with tempfile.TemporaryDirectory() as folder:
        depth1 = os.path.join(folder, "depth-1.psd")
        with open(depth1, "wb") as out:
            out.write(data)
        decoded = PSDImage.open(depth1).topil().convert("RGBA")
        magick = subprocess.run(["convert", depth1 + "[0]", "-depth", "8", "rgba:-"], check=True,
                                capture_output=True).stdout
    assert decoded.tobytes() == magick, "psd-tools and ImageMagick decode the bitmap otherwise"
    with open(f.path("pt-bitmap.psd"), "rb") as coded:
        packed = coded.read()
    table_at = len(data) - len(rows) - 2  # the sections before are the raw file's
    assert packed[table_at:table_at + 2] == be16(1)
    counts = struct.unpack(f">{HEIGHT}H", packed[table_at + 2:table_at + 2 + 2 * HEIGHT])
    at, unpacked = table_at + 2 + 2 * HEIGHT, b""
    for count in counts:
        unpacked += rle.decode(packed[at:at + count], min(WIDTH, len(rows) - len(unpacked))) if count else b""
        at += count
    assert unpacked == rows, "psd-tools' coded pieces are not the raw file's rows"
    for name in ("pt-bitmap.psd", "pt-bitmap-raw.psd"):
        f.reference(name, decoded.width, decoded.height, decoded.tobytes())


def refused_files(folder):
    """Files the tools write that are not read, with the error they must give, listed in
    refused/manifest.txt as "NAME ERROR": psd-tools' ZIP-coded merged images (Photoshop
    codes the merged image raw or with PackBits only, and ImageMagick writes PackBits when
    asked for ZIP; psd-tools codes every channel in one stream) and its Lab files."""
    from psd_tools.constants import Compression
    os.makedirs(folder, exist_ok=True)
    source = source_image()
    cases = [
        ("pt-rgb-zip.psd", source.convert("RGB"), Compression.ZIP),
        ("pt-rgb-zip-predicted.psd", source.convert("RGB"), Compression.ZIP_WITH_PREDICTION),
        ("pt-grey-alpha-zip.psd", source.convert("LA"), Compression.ZIP),
        ("pt-bitmap-zip.psd", source.convert("1"), Compression.ZIP),
        ("pt-lab.psd", source.convert("RGB").convert("LAB"), Compression.RLE),
    ]
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        for name, image, compression in cases:
            PSDImage.frompil(image, compression=compression).save(os.path.join(folder, name))
            manifest.write(f"{name} 21\n")


def be16(value):
    return struct.pack(">H", value)


def be32(value):
    return struct.pack(">I", value)


def psd_file(width, height, depth, mode, planes, colour_data=b"", resources=b"", layers=b"", packed=False):
    """A PSD file of `planes` (each channel's rows, stored bytes), raw or PackBits-coded."""
    data = b"8BPS" + be16(1) + bytes(6) + be16(len(planes)) + be32(height) + be32(width) + be16(depth) + be16(mode)
    data += be32(len(colour_data)) + colour_data + be32(len(resources)) + resources + be32(len(layers)) + layers
    row_bytes = (width * depth + 7) // 8
    if not packed:
        return data + be16(0) + b"".join(planes)
    rows = [packbits(plane[y * row_bytes:(y + 1) * row_bytes]) for plane in planes for y in range(height)]
    return data + be16(1) + b"".join(be16(len(row)) for row in rows) + b"".join(rows)


def packbits(row):
    """Runs of three or more as repeats (at most 128), the rest as literals (at most 128)."""
    out, i = b"", 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, row[i]])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128 and not (i + 2 < len(row) and row[i] == row[i + 1] == row[i + 2]):
            i += 1
        out += bytes([i - start - 1]) + row[start:i]
    return out


def resource(signature, identifier, name, payload):
    name_field = bytes([len(name)]) + name
    if len(name_field) % 2:
        name_field += b"\0"
    padded = payload + (b"\0" if len(payload) % 2 else b"")
    return signature + be16(identifier) + name_field + be32(len(payload)) + padded


def narrow(sample16):
    return (sample16 * 255 + 32767) // 65535


def built_files(f):
    w, h = WIDTH, HEIGHT
    # Bitmap mode: a set bit is black; rows padded to whole bytes.
    bits = [[(x * 3 + y * 5) % 7 < 3 for x in range(w)] for y in range(h)]
    plane = b"".join(bytes(sum(1 << (7 - i) for i in range(8) if x + i < w and row[x + i]) for x in range(0, w, 8))
                     for row in bits)
    pixels = [(0, 0, 0, 255) if b else (255, 255, 255, 255) for row in bits for b in row]
    for packed in (False, True):
        f.built(f"built-bitmap{'-rle' if packed else ''}.psd", psd_file(w, h, 1, 0, [plane], packed=packed), pixels)

    # 16-bit CMYK, inverted as PSD keeps it, with every channel moving.
    cmyk = [[((x * 1771 + y * 97 + c * 20011) * 13) % 65536 for y in range(h) for x in range(w)] for c in range(4)]
    planes = [b"".join(be16(v) for v in channel) for channel in cmyk]
    pixels = []
    for i in range(w * h):
        k = cmyk[3][i]
        rgb = [narrow((cmyk[c][i] * k + 32767) // 65535) for c in range(3)]
        pixels.append((*rgb, 255))
    f.built("built-cmyk16.psd", psd_file(w, h, 16, 4, planes), pixels, tolerance=1)
    f.built("built-cmyk16-rle.psd", psd_file(w, h, 16, 4, planes, packed=True), pixels, tolerance=1)

    # Rows of 300 grey samples: literals and runs longer than one packet, runs of two.
    wide = 300
    row = bytes([7] * 200 + [(x * 37) % 251 for x in range(140)][:100])
    rows = [bytes(row[(x + y * 11) % wide] for x in range(wide)) for y in range(3)]
    rows.append(bytes([9, 9] * 150))
    grey = b"".join(rows)
    f.built("built-grey-long-runs.psd", psd_file(wide, 4, 8, 1, [grey], packed=True),
            [(v, v, v, 255) for v in grey], width=wide, height=4)

    # RGB with alpha and two spot channels after it: the first extra channel is the
    # alpha, as in every file the tools write (which have one extra channel); with more,
    # ImageMagick 6.9.11 takes none as alpha and psd-tools the last, so its reference is
    # what it was built from alone; resources of odd and even names and lengths before the
    # resolution, and a layer section with content, are stepped over.
    channels = [bytes((x * (c + 3) + y * 17 + c * 50) % 256 for y in range(h) for x in range(w)) for c in range(6)]
    resources = (resource(b"8BIM", 0x0400, b"abc", b"\1\2\3") + resource(b"8BIM", 0x0404, b"ab", b"\0" * 5) +
                 resource(b"8BIM", 0x03ED, b"", be32(72 << 16) + be16(1) + be16(1) + be32(200 << 16) + be16(2) +
                          be16(2)))
    layers = be32(2) + be16(0) + be32(0)  # a layer info of no layers, no global mask
    pixels = [(channels[0][i], channels[1][i], channels[2][i], channels[3][i]) for i in range(w * h)]
    f.built("built-rgb-alpha-spots-rle.psd", psd_file(w, h, 8, 3, channels, resources=resources, layers=layers,
                                                      packed=True), pixels, magick_agrees=False)
    # CMYK with an extra channel: spot or selection, not read.
    cmyk8 = channels[:5]
    pixels = []
    for i in range(w * h):
        k = cmyk8[3][i] * 257
        pixels.append((*[narrow((cmyk8[c][i] * 257 * k + 32767) // 65535) for c in range(3)], 255))
    f.built("built-cmyk-extra.psd", psd_file(w, h, 8, 4, cmyk8), pixels)

    # Indexed: the colour data is 768 bytes of reds, greens and blues.
    palette = [((i * 5) % 256, (i * 11) % 256, 255 - i) for i in range(256)]
    colour_data = bytes(p[0] for p in palette) + bytes(p[1] for p in palette) + bytes(p[2] for p in palette)
    indices = bytes((x * 7 + y * 3) % 256 for y in range(h) for x in range(w))
    f.built("built-indexed-rle.psd", psd_file(w, h, 8, 2, [indices], colour_data=colour_data, packed=True),
            [(*palette[i], 255) for i in indices], pillow_reads=True)  # ImageMagick refuses it, as its own


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    f = Fixtures(sys.argv[1])
    tool_files(f)
    built_files(f)
    refused_files(f.path("refused"))
    f.finish()


if __name__ == "__main__":
    main()
