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


def add_gif(f, name):
    """Records the GIF NAME with ImageMagick's coalesced pages: each frame drawn over
    the page before as the earlier frames' disposal says, on the logical screen, the
    background transparent, as a browser shows it.  Pillow's composition of every page
    must agree wherever ImageMagick's page is opaque (Pillow shows the colour of index
    0, or of the transparent index, where nothing is drawn)."""
    sizes = subprocess.run(["identify", "-format", "%W %H\n", f.path(name)], check=True, capture_output=True,
                           text=True).stdout.split()
    pages = len(sizes) // 2
    width, height = int(sizes[0]), int(sizes[1])
    raw = subprocess.run([CONVERT, f.path(name), "-alpha", "set", "-set", "background", "none", "-coalesce",
                          "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    page_bytes = width * height * 4
    assert len(raw) == pages * page_bytes, name
    composed = Image.open(f.path(name))
    for page in range(pages):
        pixels = raw[page * page_bytes:(page + 1) * page_bytes]
        composed.seek(page)
        theirs = composed.convert("RGBA").tobytes()
        assert len(theirs) == len(pixels), (name, page)
        for i in range(0, len(pixels), 4):
            magick, pillow = pixels[i:i + 4], theirs[i:i + 4]
            agree = magick[3] == 0 or magick == pillow
            assert agree, f"Pillow composes page {page} of {name} otherwise at pixel {i // 4}: {pillow} {magick}"
        with open(f"{f.path(name)}.{page}.rgba", "wb") as out:
            out.write(struct.pack("<II", width, height) + pixels)
    f.lines.append(f"{name} 0 {pages}")


def gif_files(f):
    frames = [colour_image(seed).convert("P", palette=Image.ADAPTIVE, colors=colours)
              for seed, colours in ((0, 256), (1, 16), (2, 2))]
    for number, frame in enumerate(frames):
        frame.save(f.path(f"frame{number}.png"))
    f.run(CONVERT, f.path("frame0.png"), f.path("im-256.gif"))
    add_gif(f, "im-256.gif")
    f.run(CONVERT, f.path("frame1.png"), "-interlace", "GIF", f.path("im-interlaced.gif"))
    add_gif(f, "im-interlaced.gif")
    f.run(CONVERT, "-delay", "10", *[f.path(f"frame{n}.png") for n in range(3)], f.path("im-animation.gif"))
    add_gif(f, "im-animation.gif")
    frames[1].save(f.path("pil-16.gif"))
    add_gif(f, "pil-16.gif")
    transparent = frames[1].copy()
    transparent.info["transparency"] = 3
    transparent.save(f.path("pil-transparent.gif"), transparency=3)
    add_gif(f, "pil-transparent.gif")
    frames[2].save(f.path("pil-2.gif"))
    add_gif(f, "pil-2.gif")
    frames[0].save(f.path("pil-animation.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0,
                   optimize=False)
    add_gif(f, "pil-animation.gif")
    # giflib's own tools: gifbuild writes the file its text dump of im-256.gif describes.
    dump = subprocess.run(["gifbuild", "-d", f.path("im-256.gif")], check=True, capture_output=True).stdout
    built = subprocess.run(["gifbuild"], input=dump, check=True, capture_output=True).stdout
    with open(f.path("giflib-built.gif"), "wb") as out:
        out.write(built)
    add_gif(f, "giflib-built.gif")


# --- GIF files of frames smaller than the screen, disposals and odd extensions -------
# Written by giflib's gifbuild from its text form: frames at offsets, every disposal,
# transparent indexes shared or not, local tables alike or not, and extensions of every
# kind; and by ImageMagick's frame optimisation, which cuts later frames to what changed.

GIF_MAP4 = """screen map
	rgb 200 30 30 is a
	rgb 30 200 30 is b
	rgb 30 30 200 is c
	rgb 250 250 0 is d
end
"""


def gif_frame(left, top, rows, disposal=None, transparent=None, local_map=None):
    """One image block of gifbuild's text: its graphic control (when disposal or
    transparent is given), offset, rows of key characters and optional local map."""
    text = ""
    if disposal is not None or transparent is not None:
        text += "graphics control\n"
        if disposal is not None:
            text += f"\tdisposal mode {disposal}\n"
        if transparent is not None:
            text += f"\ttransparent index {transparent}\n"
        text += "end\n"
    text += f"image\nimage left {left}\nimage top {top}\n"
    if local_map:
        text += "image map\n" + "".join(f"\trgb {r} {g} {b} is {k}\n" for k, (r, g, b) in local_map) + "end\n"
    return text + f"image bits {len(rows[0])} by {len(rows)}\n" + "\n".join(rows) + "\n"


def gifbuild(f, name, width, height, body, screen_map=GIF_MAP4):
    text = f"screen width {width}\nscreen height {height}\nscreen colors 4\n" + screen_map + body
    built = subprocess.run(["gifbuild"], input=text.encode(), check=True, capture_output=True).stdout
    with open(f.path(name), "wb") as out:
        out.write(built)
    add_gif(f, name)


def composed_gif_files(f):
    board = ["abababababab", "babababababa"] * 4
    # A full first frame, then frames at offsets: one cleared to transparent (2) with a
    # transparent index, one restored (3), one kept (1): the page mixes transparency
    # (32 bits from page 1 on).  Each frame after a disposal has its own graphic control:
    # ImageMagick and Pillow carry a disposal on to later frames that have none.
    gifbuild(f, "gb-disposals.gif", 12, 8,
             gif_frame(0, 0, board, disposal=1) + gif_frame(2, 1, ["ccdcc", "cdddc", "ccccc"], 2, 3) +
             gif_frame(6, 3, ["cccc", "cddc", "cddc", "cccc"], 3) + gif_frame(1, 5, ["ddd", "ddd"], 1) +
             gif_frame(7, 0, ["aa", "aa"]))
    # One table and one transparent index throughout: palette pages, the first frame at
    # an offset on a transparent screen.
    gifbuild(f, "gb-offsets-palette.gif", 10, 6,
             gif_frame(3, 2, ["abca", "bcab", "cabc"], 1, 3) + gif_frame(0, 0, ["dd", "ab"], 2, 3) +
             gif_frame(6, 1, ["ab", "ba", "ab"], 0, 3))
    # A 16-colour table, no transparent index, frames that leave the screen uncovered:
    # the entry after the table is the transparent one (8-bit palette pages).
    keys = "abcdefghijklmnop"
    map16 = "screen map\n" + "".join(f"\trgb {i * 15} {255 - i * 13} {i * 7} is {k}\n" for i, k in enumerate(keys)) + "end\n"
    gifbuild(f, "gb-spare-index.gif", 9, 5,
             gif_frame(1, 1, ["abcdefg", "hijklmn"]) + gif_frame(2, 2, ["op", "po", "op"], 2),
             screen_map=map16)
    # Local tables: frames whose tables differ (32 bits), a full frame that starts the
    # pages after it anew, then a frame with a table alike it (a palette page again).
    red = [("a", (255, 0, 0)), ("b", (128, 0, 0))]
    green = [("a", (0, 255, 0)), ("b", (0, 128, 0))]
    gifbuild(f, "gb-local-tables.gif", 6, 4,
             gif_frame(0, 0, ["abab", "baba"], local_map=red) + gif_frame(2, 1, ["ab", "ba"], local_map=green) +
             gif_frame(0, 0, ["aabbaa", "bbaabb", "aabbaa", "bbaabb"], 1, local_map=green) +
             gif_frame(1, 1, ["bb"], local_map=green))
    # Extensions of every kind before the image: a comment of several sub-blocks, plain
    # text, a label no reader knows (0x7f), an application extension of 5 bytes.
    gifbuild(f, "gb-odd-extensions.gif", 8, 5,
             "comment\nfirst line of a comment\nsecond line\nthird line\nend\n"
             "plaintext\n\\x0c\\x00\\x00\\x00\\x08\\x00\\x05\\x00\\x01\\x01\\x00\\x01\nhello\nend\n"
             "extension 7f\n\\x01\\x02\\x03\nodd\nend\n"
             "extension ff\nABCDE\n\\x01\\x00\nend\n" +
             gif_frame(0, 0, ["abcdabcd", "bcdabcda", "cdabcdab", "dabcdabc", "abcdabcd"]))

    # ImageMagick's frame optimisation: later frames only the rectangle that changed,
    # at its offset, over the page before.
    base = f.path("frame0.png")
    frames = [base]
    for n, box in enumerate(("5,3 12,9", "20,10 30,18")):
        frames.append(f.path(f"frame0-box{n}.png"))
        f.run(CONVERT, base, "-fill", "#c03020", "-draw", f"rectangle {box}", frames[-1])
    frames.append(base)
    f.run(CONVERT, "-delay", "10", *frames, "-layers", "OptimizeFrame", f.path("im-optimized.gif"))
    add_gif(f, "im-optimized.gif")
    f.run(CONVERT, "-delay", "10", *frames, "-layers", "OptimizePlus", f.path("im-optimized-plus.gif"))
    add_gif(f, "im-optimized-plus.gif")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    f = Fixtures(sys.argv[1])
    os.makedirs(f.path("written-tifgif"), exist_ok=True)  # where the codec tests save
    tiff_files(f)
    gif_files(f)
    composed_gif_files(f)
    f.finish()


if __name__ == "__main__":
    main()
