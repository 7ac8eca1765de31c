#!/usr/bin/python3
"""Writes the inputs of the page benchmark (tools/bench-pages.sh): a GIF animation and
a multi-page TIFF of COUNT small pages each, written by Pillow, every page different
(Pillow would merge equal GIF frames), 8-bit palette pages so that both formats keep
them as they are.

Usage: make_paged_files.py FOLDER COUNT [SIZE]
"""
import os
import sys

from PIL import Image


def page(index, size):
    image = Image.new("P", (size, size))
    image.putpalette([(i * 7 + index) % 256 for i in range(768)])
    image.putdata([(x * 3 + y * 5 + index) % 256 for y in range(size) for x in range(size)])
    return image


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    os.makedirs(folder, exist_ok=True)
    pages = [page(i, size) for i in range(count)]
    # Unoptimised GIF frames keep their 256 colours, as the TIFF pages do.
    for extension, options in (("gif", {"optimize": False}), ("tif", {})):
        path = os.path.join(folder, "pages-%d.%s" % (count, extension))
        pages[0].save(path, save_all=True, append_images=pages[1:], **options)


if __name__ == "__main__":
    main()
