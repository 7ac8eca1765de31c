#!/usr/bin/python3
"""Writes the TIFF and GIF plug-ins' test files into a folder, made by other tools:
ImageMagick (convert), Pillow, libtiff's tiffcp and tiff2bw, and giflib's tools, in
the variants those tools produce (depths, compressions, strips and tiles, planes,
byte orders, several pages, interlaced and transparent GIF frames).

Beside each file NAME it writes NAME.PAGE.rgba for each page: ImageMagick's
decoding of that page (the width and height as 32-bit little-endian numbers, then
red, green, blue, alpha bytes, top row first).  manifest.txt lists
"NAME TOLERANCE PAGES", the tolerance being the largest difference per channel a
reader may show (JPEG inside TIFF, CMYK).

Usage: make_tif_gif_fixtures.py FOLDER
"""
import os
import struct
import subprocess
import sys

from PIL import Image

import make_fixtures

WIDTH, HEIGHT = 37, 21  # odd, so rows have padding at every depth; over one 16-pixel tile
CONVERT = "/usr/bin/convert"


def colour_image(seed=0):
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            image.putpixel((x, y), ((x * 7 + seed * 50) % 256, (y * 12 + seed * 30) % 256, (x * y * 3 + 40) % 256,
                                    64 + (x * 191) // (WIDTH - 1)))
    return image


class Fixtures(make_fixtures.Fixtures):
    """The folder, manifest and paths of make_fixtures.py, with pages."""

    def run(self, *command):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def add(self, name, tolerance=0):
        """Records NAME with ImageMagick's decoding of each of its pages."""
        sizes = subprocess.run(["identify", "-format", "%w %h\n", self.path(name)], check=True,
                               capture_output=True, text=True).stdout.split()
        pages = len(sizes) // 2
        for page in range(pages):
            width, height = int(sizes[2 * page]), int(sizes[2 * page + 1])
            raw = subprocess.run([CONVERT, f"{self.path(name)}[{page}]", "-depth", "8", "rgba:-"], check=True,
                                 capture_output=True).stdout
            assert len(raw) == width * height * 4, name
            with open(f"{self.path(name)}.{page}.rgba", "wb") as out:
                out.write(struct.pack("<II", width, height) + raw)
        self.lines.append(f"{name} {tolerance} {pages}")


def tiff_files(f):
    colour = colour_image()
    colour.convert("RGB").save(f.path("rgb.png"))
    colour.save(f.path("rgba.png"))
    src, src_alpha = f.path("rgb.png"), f.path("rgba.png")

    for compression in ("none", "lzw", "zip", "rle"):  # ImageMagick's RLE is PackBits
        f.run(CONVERT, src, "-compress", compression, f.path(f"im-rgb-{compression}.tif"))
        f.add(f"im-rgb-{compression}.tif")
    f.run(CONVERT, src, "-compress", "jpeg", "-quality", "90", f.path("im-rgb-jpeg.tif"))
    f.add("im-rgb-jpeg.tif", 12)
    f.run(CONVERT, src, "-depth", "16", "-compress", "lzw", f.path("im-rgb16.tif"))
    f.add("im-rgb16.tif", 1)
    f.run(CONVERT, src_alpha, "-compress", "lzw", f.path("im-rgba.tif"))
    f.add("im-rgba.tif")
    f.run(CONVERT, src_alpha, "-define", "tiff:alpha=associated", f.path("im-rgba-associated.tif"))
    f.add("im-rgba-associated.tif", 3)
    for depth in (1, 2, 4, 8, 16):
        name = f"im-grey{depth}.tif"
        f.run(CONVERT, src, "-colorspace", "Gray", "-depth", str(depth), f.path(name))
        f.add(name, 1 if depth == 16 else 0)
    f.run(CONVERT, src_alpha, "-colorspace", "Gray", "-alpha", "on", f.path("im-grey-alpha.tif"))
    f.add("im-grey-alpha.tif")
    f.run(CONVERT, src, "-colors", "50", "-type", "Palette", f.path("im-palette8.tif"))
    f.add("im-palette8.tif", 1)  # a 16-bit colour map: readers round it to 8 bits differently
    f.run(CONVERT, src, "-colors", "12", "-type", "Palette", "-depth", "4", f.path("im-palette4.tif"))
    f.add("im-palette4.tif")
    f.run(CONVERT, src, "-colorspace", "CMYK", f.path("im-cmyk.tif"))
    f.add("im-cmyk.tif", 2)

    colour.convert("1").save(f.path("pil-bilevel.tif"))
    f.add("pil-bilevel.tif")
    colour.convert("L").save(f.path("pil-grey.tif"), compression="tiff_adobe_deflate")
    f.add("pil-grey.tif")
    colour.convert("P", palette=Image.ADAPTIVE, colors=30).save(f.path("pil-palette.tif"))
    f.add("pil-palette.tif", 1)
    colour.save(f.path("pil-rgba.tif"), compression="packbits")
    f.add("pil-rgba.tif")

    base = f.path("im-rgb-none.tif")
    for name, options in (("tiles", ["-t", "-w", "16", "-l", "16"]), ("separate", ["-p", "separate"]),
                          ("tiles-separate", ["-t", "-w", "16", "-l", "16", "-p", "separate"]),
                          ("big-endian", ["-B", "-c", "lzw"]), ("strips-3", ["-r", "3", "-c", "zip"]),
                          ("jpeg-ycbcr", ["-c", "jpeg:90"])):
        f.run("tiffcp", *options, base, f.path(f"tiffcp-{name}.tif"))
        f.add(f"tiffcp-{name}.tif", 12 if name.startswith("jpeg") else 0)
    f.run("tiff2bw", base, f.path("tiff2bw.tif"))
    f.add("tiff2bw.tif")
    bilevel = f.path("pil-bilevel.tif")
    for name, compression in (("g3", "g3"), ("g3-2d", "g3:2d"), ("g4", "g4"), ("tiles-g4", "g4")):
        options = ["-t", "-w", "16", "-l", "16"] if name.startswith("tiles") else []
        f.run("tiffcp", *options, "-c", compression, bilevel, f.path(f"tiffcp-{name}.tif"))
        f.add(f"tiffcp-{name}.tif")

    # Three pages of different kinds, then tiffcp joining files into one.
    colour_image(1).convert("L").save(f.path("page-grey.png"))
    colour_image(2).convert("P", palette=Image.ADAPTIVE, colors=16).save(f.path("page-palette.png"))
    f.run(CONVERT, src, f.path("page-grey.png"), f.path("page-palette.png"), "-compress", "lzw",
          f.path("im-pages.tif"))
    f.add("im-pages.tif")
    f.run("tiffcp", f.path("tiffcp-g4.tif"), base, f.path("im-grey8.tif"), f.path("tiffcp-pages.tif"))
    f.add("tiffcp-pages.tif")


def gif_files(f):
    frames = [colour_image(seed).convert("P", palette=Image.ADAPTIVE, colors=colours)
              for seed, colours in ((0, 256), (1, 16), (2, 2))]
    for number, frame in enumerate(frames):
        frame.save(f.path(f"frame{number}.png"))
    f.run(CONVERT, f.path("frame0.png"), f.path("im-256.gif"))
    f.add("im-256.gif")
    f.run(CONVERT, f.path("frame1.png"), "-interlace", "GIF", f.path("im-interlaced.gif"))
    f.add("im-interlaced.gif")
    f.run(CONVERT, "-delay", "10", *[f.path(f"frame{n}.png") for n in range(3)], f.path("im-animation.gif"))
    f.add("im-animation.gif")
    frames[1].save(f.path("pil-16.gif"))
    f.add("pil-16.gif")
    transparent = frames[1].copy()
    transparent.info["transparency"] = 3
    transparent.save(f.path("pil-transparent.gif"), transparency=3)
    f.add("pil-transparent.gif")
    frames[2].save(f.path("pil-2.gif"))
    f.add("pil-2.gif")
    frames[0].save(f.path("pil-animation.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0,
                   optimize=False)
    f.add("pil-animation.gif")
    # giflib's own tools: gifbuild writes the file its text dump of im-256.gif describes.
    dump = subprocess.run(["gifbuild", "-d", f.path("im-256.gif")], check=True, capture_output=True).stdout
    built = subprocess.run(["gifbuild"], input=dump, check=True, capture_output=True).stdout
    with open(f.path("giflib-built.gif"), "wb") as out:
        out.write(built)
    f.add("giflib-built.gif")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    f = Fixtures(sys.argv[1])
    os.makedirs(f.path("written-tifgif"), exist_ok=True)  # where the codec tests save
    tiff_files(f)
    gif_files(f)
    f.finish()


if __name__ == "__main__":
    main()
