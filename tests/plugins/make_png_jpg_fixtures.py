#!/usr/bin/python3
"""Writes the PNG and JPEG test files into a folder: PNG files written by ImageMagick
(convert) and Pillow in every colour type, bit depth and interlace, with tRNS and pHYs,
and JPEG files written by cjpeg, Pillow and ImageMagick (baseline, progressive,
arithmetic, grey, CMYK with and without the Adobe marker, JFIF resolutions).

Beside each file NAME it writes NAME.rgba, the pixels the file holds, in the format of
make_fixtures.py (width, height, then red, green, blue, alpha bytes, top row first):
for PNG, the writing tool's decoding (ImageMagick's rounds 16-bit samples to 8 bits, the
plug-in keeps the high byte: tolerance 1); for JPEG, djpeg's decoding (the same
libjpeg-turbo with the same settings as the plug-in: tolerance 0), and for CMYK the ink
formula of the plug-in over Pillow's CMYK samples.  info.txt lists
"NAME TOLERANCE DEPTH SUBFORMAT XDPI YDPI": the largest difference per channel a reader
may show, and the depth, subformat and resolution the plug-in must report.

Usage: make_png_jpg_fixtures.py FOLDER
"""
import os
import struct
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 37, 21  # odd, so rows have padding at every depth; more than one 16x16 MCU


def source_image():
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            image.putpixel((x, y), ((x * 7) % 256, (y * 12) % 256, (x * y * 3 + 40) % 256,
                                    (x * 255) // (WIDTH - 1)))
    return image


def png_ihdr(path):
    with open(path, "rb") as data:
        head = data.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return head[24], head[25], head[28]  # bit depth, colour type, interlace


class Fixtures:
    def __init__(self, folder):
        self.folder = folder
        self.tolerances = {}
        self.info = []
        os.makedirs(folder, exist_ok=True)
        self.source = self.path("source.png")
        source_image().save(self.source)
        self.ppm = self.path("source.ppm")
        source_image().convert("RGB").save(self.ppm)

    def path(self, name):
        return os.path.join(self.folder, name)

    def reference(self, name, width, height, rgba, tolerance):
        assert len(rgba) == width * height * 4, name
        with open(self.path(name) + ".rgba", "wb") as out:
            out.write(struct.pack("<II", width, height) + bytes(rgba))
        self.tolerances[name] = tolerance

    def expect(self, name, depth, subformat=0, dpi=(0, 0)):
        self.info.append(f"{name} {self.tolerances[name]} {depth} {subformat} {dpi[0]} {dpi[1]}")

    def pillow_reference(self, name, tolerance=0):
        decoded = Image.open(self.path(name)).convert("RGBA")
        self.reference(name, decoded.width, decoded.height, decoded.tobytes(), tolerance)

    def magick_reference(self, name, tolerance=0):
        raw = subprocess.run(["convert", self.path(name), "-depth", "8", "rgba:-"], check=True,
                             capture_output=True).stdout
        self.reference(name, WIDTH, HEIGHT, raw, tolerance)

    def magick_png(self, name, colour_type, bit_depth, depth, arguments=(), interlaced=False):
        out = self.path(name)
        subprocess.run(["convert", self.source, *arguments,
                        "-define", f"png:color-type={colour_type}", "-define", f"png:bit-depth={bit_depth}",
                        "-interlace", "PNG" if interlaced else "None", "PNG:" + out], check=True)
        assert png_ihdr(out) == (bit_depth, colour_type, 1 if interlaced else 0), (name, png_ihdr(out))
        self.magick_reference(name, 1 if bit_depth == 16 else 0)
        self.expect(name, depth, 1 if interlaced else 0)

    def pillow_png(self, name, image, colour_type, bit_depth, depth, dpi=(0, 0), **options):
        if dpi != (0, 0):
            options["dpi"] = dpi
        image.save(self.path(name), **options)
        assert png_ihdr(self.path(name))[:2] == (bit_depth, colour_type), (name, png_ihdr(self.path(name)))
        self.pillow_reference(name)
        self.expect(name, depth, 0, dpi)

    def djpeg_reference(self, name):
        pnm = subprocess.run(["djpeg", "-pnm", self.path(name)], check=True, capture_output=True).stdout
        decoded = Image.open(__import__("io").BytesIO(pnm)).convert("RGBA")
        self.reference(name, decoded.width, decoded.height, decoded.tobytes(), 0)

    def cjpeg(self, name, arguments, depth, subformat):
        with open(self.path(name), "wb") as out:
            subprocess.run(["cjpeg", *arguments, self.ppm], check=True, stdout=out)
        self.djpeg_reference(name)
        self.expect(name, depth, subformat)


def without_adobe_marker(jpeg):
    """The JPEG file with its APP14 ("Adobe") segment removed."""
    at = 2
    while jpeg[at] == 0xFF and jpeg[at + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] == 0xEE and jpeg[at + 4:at + 9] == b"Adobe":
            return jpeg[:at] + jpeg[at + 2 + length:]
        at += 2 + length
    raise AssertionError("no Adobe marker")


def cmyk_reference(fixtures, name, adobe_file, adobe):
    """The plug-in's ink formula over the samples of `adobe_file` (a CMYK file with the
    Adobe marker), which Pillow reads as ink: for `adobe` false the same samples are
    read as stored ink, that is inverted."""
    cmyk = Image.open(fixtures.path(adobe_file))
    assert cmyk.mode == "CMYK"
    rgba = bytearray()
    for c, m, y, k in cmyk.getdata():
        if not adobe:
            c, m, y, k = 255 - c, 255 - m, 255 - y, 255 - k
        paper = [(255 - ink) * (255 - k) for ink in (c, m, y)]
        rgba += bytes([(p + 127) // 255 for p in paper] + [255])
    fixtures.reference(name, cmyk.width, cmyk.height, rgba, 1)
    fixtures.expect(name, 24)


GREY = ["-alpha", "off", "-colorspace", "Gray"]


def write_png(fixtures):
    for depth in (1, 2, 4, 8):
        fixtures.magick_png(f"im-grey-{depth}.png", 0, depth, 4 if depth == 2 else depth, GREY)
    fixtures.magick_png("im-grey-16.png", 0, 16, 8, GREY)
    fixtures.magick_png("im-palette-8.png", 3, 8, 8, ["-alpha", "off", "-colors", "200"])
    fixtures.magick_png("im-grey-alpha-8.png", 4, 8, 32, ["-colorspace", "Gray"])
    fixtures.magick_png("im-grey-alpha-16.png", 4, 16, 32, ["-colorspace", "Gray"])
    fixtures.magick_png("im-rgb-8.png", 2, 8, 24, ["-alpha", "off"])
    fixtures.magick_png("im-rgb-16.png", 2, 16, 24, ["-alpha", "off"])
    fixtures.magick_png("im-rgba-8.png", 6, 8, 32)
    fixtures.magick_png("im-rgba-16.png", 6, 16, 32)
    fixtures.magick_png("im-rgb-8-interlaced.png", 2, 8, 24, ["-alpha", "off"], interlaced=True)
    fixtures.magick_png("im-rgba-16-interlaced.png", 6, 16, 32, interlaced=True)
    fixtures.magick_png("im-grey-2-interlaced.png", 0, 2, 4, GREY, interlaced=True)
    fixtures.magick_png("im-palette-8-interlaced.png", 3, 8, 8, ["-alpha", "off", "-colors", "200"],
                        interlaced=True)

    rgb = source_image().convert("RGB")
    fixtures.pillow_png("pil-palette-1.png", rgb.quantize(2), 3, 1, 1, bits=1)
    fixtures.pillow_png("pil-palette-2.png", rgb.quantize(4), 3, 2, 4, bits=2)
    fixtures.pillow_png("pil-palette-4.png", rgb.quantize(16), 3, 4, 4, bits=4)
    palette = rgb.quantize(16)
    # A tRNS chunk that makes some pixel values transparent gives 32 bits with alpha;
    # one that leaves every entry opaque changes nothing.
    fixtures.pillow_png("pil-palette-4-trns.png", palette, 3, 4, 32, bits=4,
                        transparency=bytes([0, 64, 128, 255, 200]))
    fixtures.pillow_png("pil-palette-4-opaque-trns.png", palette, 3, 4, 4, bits=4, transparency=bytes([255] * 6))
    fixtures.pillow_png("pil-palette-8-trns.png", rgb.quantize(100), 3, 8, 32, transparency=3)
    fixtures.pillow_png("pil-grey-8-trns.png", rgb.convert("L"), 0, 8, 32, transparency=84)
    fixtures.pillow_png("pil-grey-1-trns.png", rgb.convert("1"), 0, 1, 32, transparency=0)
    subprocess.run(["convert", fixtures.source, "-alpha", "off", "-colors", "60", "-fill", "#102030", "-draw",
                    "rectangle 2,2 9,6", "-transparent", "#102030", "PNG8:" + fixtures.path("im-palette-8-trns.png")],
                   check=True)
    assert png_ihdr(fixtures.path("im-palette-8-trns.png")) == (8, 3, 0)
    fixtures.magick_reference("im-palette-8-trns.png")
    fixtures.expect("im-palette-8-trns.png", 32)
    fixtures.pillow_png("pil-rgb-8-trns.png", rgb, 2, 8, 32, transparency=rgb.getpixel((3, 2)))
    fixtures.pillow_png("pil-rgb-8-300x150dpi.png", rgb, 2, 8, 24, dpi=(300, 150))


def write_jpeg(fixtures):
    fixtures.cjpeg("cj-baseline.jpg", ["-quality", "85"], 24, 0)
    fixtures.cjpeg("cj-progressive.jpg", ["-quality", "85", "-progressive"], 24, 1)
    fixtures.cjpeg("cj-arithmetic.jpg", ["-quality", "85", "-arithmetic"], 24, 2)
    fixtures.cjpeg("cj-grey.jpg", ["-grayscale"], 8, 0)
    fixtures.cjpeg("cj-grey-progressive.jpg", ["-grayscale", "-progressive"], 8, 1)
    fixtures.cjpeg("cj-444-optimised.jpg", ["-sample", "1x1", "-optimize", "-restart", "1"], 24, 0)
    fixtures.cjpeg("cj-rgb.jpg", ["-rgb"], 24, 0)

    rgb = source_image().convert("RGB")
    rgb.save(fixtures.path("pil-300dpi.jpg"), quality=90, dpi=(300, 300))
    fixtures.djpeg_reference("pil-300dpi.jpg")
    fixtures.expect("pil-300dpi.jpg", 24, 0, (300, 300))
    subprocess.run(["convert", fixtures.ppm, "-units", "PixelsPerCentimeter", "-density", "40",
                    fixtures.path("im-40dpcm.jpg")], check=True)
    fixtures.djpeg_reference("im-40dpcm.jpg")
    fixtures.expect("im-40dpcm.jpg", 24, 0, (102, 102))

    rgb.convert("CMYK").save(fixtures.path("pil-cmyk-adobe.jpg"), quality=95)
    cmyk_reference(fixtures, "pil-cmyk-adobe.jpg", "pil-cmyk-adobe.jpg", True)
    with open(fixtures.path("pil-cmyk-adobe.jpg"), "rb") as data:
        plain = without_adobe_marker(data.read())
    with open(fixtures.path("mk-cmyk-plain.jpg"), "wb") as out:
        out.write(plain)
    cmyk_reference(fixtures, "mk-cmyk-plain.jpg", "pil-cmyk-adobe.jpg", False)


def exif_segment(thumbnail):
    """An APP1 EXIF segment: a TIFF directory (orientation 1) and, after it, a JPEG
    thumbnail as cameras embed one."""
    tiff = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHII", 274, 3, 1, 1) + struct.pack("<I", 0)
    body = b"Exif\0\0" + tiff + b"\0" * 6 + thumbnail
    return b"\xFF\xE1" + struct.pack(">H", 2 + len(body)) + body


def with_length(jpeg, at, length):
    return jpeg[:at + 2] + struct.pack(">H", length) + jpeg[at + 4:]


def write_damaged_segments(fixtures):
    """cj-baseline.jpg with application and comment segments whose lengths writers
    damaged: the image data are whole, so each reads as djpeg reads the undamaged file."""
    with open(fixtures.path("cj-baseline.jpg"), "rb") as data:
        whole = data.read()
    with open(fixtures.path("cj-grey.jpg"), "rb") as data:
        thumbnail = data.read()
    exif = exif_segment(thumbnail)
    assert whole[2:4] == b"\xFF\xE0"  # cjpeg's JFIF segment, then the tables
    at = 4 + struct.unpack(">H", whole[4:6])[0]
    with_exif = whole[:at] + exif + whole[at:]
    comment = b"\xFF\xFE\0\x10" + b"made by hand\0\0"
    cases = {
        "mk-exif-whole.jpg": with_exif,
        # Past its end into the quantisation table that follows.
        "mk-exif-length-too-long.jpg": with_length(with_exif, at, len(exif) - 2 + 9),
        # Into its own directory, before the thumbnail, whose markers are not the file's.
        "mk-exif-length-too-short.jpg": with_length(with_exif, at, 40),
        "mk-exif-length-zero.jpg": with_length(with_exif, at, 0),
        "mk-comment-length-past-the-end.jpg": with_length(whole[:at] + comment + whole[at:], at, 0xFFF0),
    }
    for name, data in cases.items():
        with open(fixtures.path(name), "wb") as out:
            out.write(data)
        reference = fixtures.path("cj-baseline.jpg") + ".rgba"
        with open(reference, "rb") as source, open(fixtures.path(name) + ".rgba", "wb") as out:
            out.write(source.read())
        fixtures.tolerances[name] = 0
        fixtures.expect(name, 24)


def main():
    fixtures = Fixtures(sys.argv[1])
    write_png(fixtures)
    write_jpeg(fixtures)
    write_damaged_segments(fixtures)
    os.remove(fixtures.source)
    os.remove(fixtures.ppm)
    with open(fixtures.path("info.txt"), "w") as info:
        info.write("\n".join(fixtures.info) + "\n")
    print(f"wrote {len(fixtures.info)} fixtures into {fixtures.folder}")


if __name__ == "__main__":
    main()
