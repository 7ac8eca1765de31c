#!/usr/bin/python3
"""Writes the files of the reduced reads and the orientation tag into a folder:

- orient-N.jpg and orient-N.tif (N = 1..8): ImageMagick's -orient over one small
  picture (the JPEG from one that already holds an EXIF block, which ImageMagick then
  rewrites); orient-N.png: Pillow's exif= with the tag;
- pages.tif: a 203x157 colour page followed by pages of 50%, 25% (both marked as reduced
  resolution, NewSubfileType 1), 12% in grey (marked so too, but not the colour page's
  kind) and 10% (an ordinary page, NewSubfileType 2);
- photo.jpg, photo-progressive.jpg, photo-grey.jpg: 203x157 JPEGs of Pillow, for the
  DCT scales;
- adam7-*.png: 203x157 interlaced PNGs of ImageMagick (RGBA, 8-bit palette, 2- and 1-bit grey),
  whose early passes the reduced reads take.

info.txt lists "NAME ORIENTATION" for every orient-* file.

Usage: make_reduced_fixtures.py FOLDER
"""
import os
import subprocess
import sys

from PIL import Image

ORIENTATIONS = ["TopLeft", "TopRight", "BottomRight", "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                "LeftBottom"]
BIG = (203, 157)  # no side a multiple of 8, so every DCT scale and pass has an edge


def picture(width, height, alpha=False):
    image = Image.new("RGBA", (width, height))
    for y in range(height):
        for x in range(width):
            image.putpixel((x, y), ((x * 5 + y) % 256, (y * 9) % 256, (x * y) % 256,
                                    (x * 255) // (width - 1) if alpha else 255))
    return image


def run(*arguments):
    subprocess.run(arguments, check=True)


def magick_orientation(path):
    return subprocess.run(["identify", "-format", "%[orientation]", path], check=True, capture_output=True,
                          text=True).stdout


def write_orientations(folder, info):
    small = picture(40, 30).convert("RGB")
    source_png = os.path.join(folder, "orient-source.png")
    source_jpg = os.path.join(folder, "orient-source.jpg")
    small.save(source_png)
    exif = Image.Exif()
    exif[0x0112] = 1
    small.save(source_jpg, exif=exif.tobytes(), quality=95)
    for number, name in enumerate(ORIENTATIONS, 1):
        for source, extension in ((source_jpg, "jpg"), (source_png, "tif")):
            out = os.path.join(folder, f"orient-{number}.{extension}")
            run("convert", source, "-orient", name, out)
            assert magick_orientation(out) == name, (out, magick_orientation(out))
            info.append(f"orient-{number}.{extension} {number}")
        exif = Image.Exif()
        exif[0x0112] = number
        small.save(os.path.join(folder, f"orient-{number}.png"), exif=exif.tobytes())
        info.append(f"orient-{number}.png {number}")
    os.remove(source_png)
    os.remove(source_jpg)


def write_pages(folder):
    big = os.path.join(folder, "pages-source.png")
    picture(*BIG).convert("RGB").save(big)
    out = os.path.join(folder, "pages.tif")
    run("convert", big, "(", "-clone", "0", "-resize", "50%", ")", "(", "-clone", "0", "-resize", "25%", ")",
        "(", "-clone", "0", "-resize", "12%", "-colorspace", "Gray", ")", "(", "-clone", "0", "-resize", "10%", ")",
        "-compress", "lzw", out)
    run("tiffset", "-d", "1", "-s", "254", "1", out)
    run("tiffset", "-d", "2", "-s", "254", "1", out)
    run("tiffset", "-d", "3", "-s", "254", "1", out)
    os.remove(big)


def write_jpegs(folder):
    image = picture(*BIG).convert("RGB")
    image.save(os.path.join(folder, "photo.jpg"), quality=90)
    image.save(os.path.join(folder, "photo-progressive.jpg"), quality=90, progressive=True)
    image.convert("L").save(os.path.join(folder, "photo-grey.jpg"), quality=90)


def write_interlaced(folder):
    source = os.path.join(folder, "adam7-source.png")
    picture(*BIG, alpha=True).save(source)
    for name, colour_type, bit_depth, arguments in (("adam7-rgba.png", 6, 8, []),
                                                    ("adam7-palette8.png", 3, 8, ["-alpha", "off", "-colors", "200"]),
                                                    ("adam7-grey1.png", 0, 1,
                                                     ["-alpha", "off", "-colorspace", "Gray", "-threshold", "50%"]),
                                                    ("adam7-grey2.png", 0, 2, ["-alpha", "off", "-colorspace", "Gray"])):
        run("convert", source, *arguments, "-define", f"png:color-type={colour_type}",
            "-define", f"png:bit-depth={bit_depth}", "-interlace", "PNG", "PNG:" + os.path.join(folder, name))
        with open(os.path.join(folder, name), "rb") as data:
            head = data.read(29)
        assert (head[24], head[25], head[28]) == (bit_depth, colour_type, 1), (name, head[24:29])
    os.remove(source)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    info = []
    write_orientations(folder, info)
    write_pages(folder)
    write_jpegs(folder)
    write_interlaced(folder)
    with open(os.path.join(folder, "info.txt"), "w") as out:
        out.write("\n".join(info) + "\n")
    print(f"wrote the reduced-read fixtures into {folder}")


if __name__ == "__main__":
    main()
