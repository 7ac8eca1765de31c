#!/usr/bin/env python3
"""Has libwmf (wmf2gd) render every metafile the codec saved (saved-N.wmf in the folder
named on the command line) at the size of the picture it holds, NAME.rgba beside it,
and compares.  libwmf rounds the size its own way (a pixel less on a side) and scales
the DIB through its own arithmetic, so each of its pixels is compared with the saved
pixel nearest its place, and the share of pixels that differ by more than 8 in a
channel must stay under 15 % (a row or column of libwmf's that lands on the saved
picture's neighbour is 4 to 9 %; a palette read as greys or alpha blended in is all).
check_wmf_recorded.py compares with the same steps.
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

LARGEST_SHARE = 0.15
TOLERANCE = 8


def load_rgba(path):
    with open(path, "rb") as f:
        data = f.read()
    width, height = struct.unpack_from("<II", data)
    return width, height, data[8:]


def libwmf_rendering(path, width, height):
    """libwmf's rendering of `path` fitted to width x height, its aspect kept."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.png")
        subprocess.run(["wmf2gd", "--maxwidth=%d" % width, "--maxheight=%d" % height, "--maxpect", "-o", out, path],
                       check=True, capture_output=True)
        return Image.open(out).convert("RGBA")


def differing_share(image, width, height, expected, tolerance):
    """The share of `image`'s pixels more than `tolerance` from the expected pixel nearest
    their place; None when libwmf's size is off by more than a pixel."""
    w, h = image.size
    if abs(w - width) > 1 or abs(h - height) > 1:
        print("libwmf rendered %dx%d, not %dx%d" % (w, h, width, height))
        return None
    got = image.load()
    differing = 0
    for y in range(h):
        for x in range(w):
            at = ((y * height // h) * width + x * width // w) * 4
            if max(abs(got[x, y][c] - expected[at + c]) for c in range(3)) > tolerance:
                differing += 1
    return differing / (w * h)


def main():
    files = sorted(glob.glob(os.path.join(sys.argv[1], "saved-*.wmf")))
    if not files:
        sys.exit("no saved metafiles in " + sys.argv[1])
    failed = False
    for path in files:
        width, height, expected = load_rgba(path + ".rgba")
        share = differing_share(libwmf_rendering(path, width, height), width, height, expected, TOLERANCE)
        if share is not None:
            print("%s: %.1f %% of the pixels differ by more than %d" % (os.path.basename(path), share * 100, TOLERANCE))
        failed |= share is None or share > LARGEST_SHARE
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
