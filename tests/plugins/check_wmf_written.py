#!/usr/bin/env python3
"""Has libwmf (wmf2gd) render every metafile the codec saved (saved-N.wmf in the folder
named on the command line) at the size of the picture it holds, NAME.rgba beside it,
and compares.  libwmf rounds the size its own way (a pixel less on a side) and scales
the DIB through its own arithmetic, so each of its pixels is compared with the saved
pixel nearest its place, and the share of pixels that differ by more than 8 in a
channel must stay under 15 % (a row or column of libwmf's that lands on the saved
picture's neighbour is 4 to 9 %; a palette read as greys or alpha blended in is all).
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


def main():
    files = sorted(glob.glob(os.path.join(sys.argv[1], "saved-*.wmf")))
    if not files:
        sys.exit("no saved metafiles in " + sys.argv[1])
    failed = False
    for path in files:
        with open(path + ".rgba", "rb") as f:
            data = f.read()
        width, height = struct.unpack_from("<II", data)
        expected = data[8:]
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.png")
            subprocess.run(["wmf2gd", "--maxwidth=%d" % width, "--maxheight=%d" % height, "--maxpect", "-o", out,
                            path], check=True, capture_output=True)
            image = Image.open(out).convert("RGBA")
        if abs(image.size[0] - width) > 1 or abs(image.size[1] - height) > 1:
            print("%s: libwmf rendered %dx%d, not %dx%d" % (path, image.size[0], image.size[1], width, height))
            failed = True
            continue
        got = image.load()
        w, h = image.size
        differing = 0
        for y in range(h):
            for x in range(w):
                at = ((y * height // h) * width + x * width // w) * 4
                if max(abs(got[x, y][c] - expected[at + c]) for c in range(3)) > TOLERANCE:
                    differing += 1
        share = differing / (w * h)
        print("%s: %.1f %% of the pixels differ by more than %d" % (os.path.basename(path), share * 100, TOLERANCE))
        failed |= share > LARGEST_SHARE
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
