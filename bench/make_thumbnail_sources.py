#!/usr/bin/env python3
"""Sources for tools/bench-thumbnails.sh: photograph-like pictures (smooth gradients,
noise, edges) of each WIDTHxHEIGHT as JPEG (quality 90), PNG and LZW TIFF, and an
800 x 800 zone plate (rings whose frequency grows to half the sampling rate at the
edge), the picture that shows aliasing.

Usage: make_thumbnail_sources.py FOLDER WIDTHxHEIGHT...
"""
import math
import sys

from PIL import Image, ImageDraw, ImageFilter


def photo(width, height):
    small = (max(2, width // 16), max(2, height // 16))
    red = Image.linear_gradient("L").resize(small).resize((width, height), Image.BILINEAR)
    green = Image.radial_gradient("L").resize(small).resize((width, height), Image.BILINEAR)
    blue = Image.effect_noise((width, height), 40).filter(ImageFilter.BoxBlur(1))
    picture = Image.merge("RGB", (red, green, blue))
    draw = ImageDraw.Draw(picture)
    for k in range(0, width, max(1, width // 40)):  # thin lines and edges
        draw.line([(k, 0), (width - 1 - k, height - 1)], fill=(255, 255, 255), width=1)
    return picture


def zone_plate(size):
    plate = Image.new("L", (size, size))
    centre = size / 2
    plate.putdata([int(127.5 + 127.5 * math.cos(math.pi * ((x - centre) ** 2 + (y - centre) ** 2) / size))
                   for y in range(size) for x in range(size)])
    return plate.convert("RGB")


def main():
    folder, sizes = sys.argv[1], sys.argv[2:]
    for size in sizes:
        width, height = (int(side) for side in size.split("x"))
        picture = photo(width, height)
        picture.save(f"{folder}/photo-{size}.jpg", quality=90)
        picture.save(f"{folder}/photo-{size}.png", compress_level=1)
        picture.save(f"{folder}/photo-{size}.tif", compression="tiff_lzw")
    zone_plate(800).save(f"{folder}/zoneplate.png")


if __name__ == "__main__":
    main()
