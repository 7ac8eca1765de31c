#!/usr/bin/python3
"""Has other tools read the TIFF and GIF files the codec tests wrote: ImageMagick
decodes every page of each to the pixels the test saved (NAME.rgba, or NAME.PAGE.rgba
for pages), tiffinfo -D reads every TIFF's strips without a complaint, and Pillow opens
each GIF and counts its frames.

Usage: check_tif_gif_written.py FOLDER
"""
import glob
import os
import struct
import subprocess
import sys

from PIL import Image

CONVERT = "/usr/bin/convert"


def decoded(path, page):
    size = subprocess.run(["identify", "-format", "%w %h", f"{path}[{page}]"], check=True, capture_output=True,
                          text=True).stdout.split()
    raw = subprocess.run([CONVERT, f"{path}[{page}]", "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    failures, checked = [], 0
    for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.tif")) + glob.glob(os.path.join(sys.argv[1], "*.gif"))):
        references = sorted(glob.glob(glob.escape(path) + ".*rgba"))
        for reference in references:
            page = int(reference.split(".")[-2]) if reference.count(".") > 2 and reference.split(".")[-2].isdigit() else 0
            with open(reference, "rb") as f:
                data = f.read()
            width, height = struct.unpack("<II", data[:8])
            got = decoded(path, page)
            if got != (width, height, data[8:]):
                failures.append(f"{os.path.basename(reference)}: ImageMagick decodes it differently")
            checked += 1
        if path.endswith(".tif"):
            info = subprocess.run(["tiffinfo", "-D", path], capture_output=True, text=True)
            if info.returncode != 0 or "rror" in info.stderr:
                failures.append(f"{os.path.basename(path)}: tiffinfo: {info.stderr.strip()}")
        else:
            with Image.open(path) as image:
                image.seek(getattr(image, "n_frames", 1) - 1)
                image.load()
    if checked == 0:
        failures.append("no written files to check")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
