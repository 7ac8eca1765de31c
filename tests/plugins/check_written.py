#!/usr/bin/python3
"""Checks that the files the plug-ins' codecs wrote open in other tools: Pillow and
ImageMagick decode every file that the codec tests listed in FOLDER/manifest.txt and
must show exactly the pixels of its .rgba file.  A manifest line is "NAME rgba", or
"NAME rgb" where the format leaves the fourth byte unused (32-bit BMP), so tools may
read it either way and only red, green and blue are compared, optionally followed by
the one tool to ask: ImageMagick 6 reads 1-bit PCX files inverted (Pillow's own ones
too), so those are held to Pillow, which reads them as the format has them.

Usage: check_written.py FOLDER
"""
import os
import struct
import subprocess
import sys

from PIL import Image


def expected(path):
    with open(path + ".rgba", "rb") as data:
        width, height = struct.unpack("<II", data.read(8))
        return width, height, data.read()


def pillow(path):
    image = Image.open(path).convert("RGBA")
    return image.width, image.height, image.tobytes()


def magick(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                          text=True).stdout.split()
    raw = subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


# The tools every written file is read with; check_psd_written.py adds psd-tools.
READERS = [("Pillow", pillow), ("ImageMagick", magick)]


def differs(want, got, rgb_only):
    if want[:2] != got[:2] or len(want[2]) != len(got[2]):
        return f"size {got[0]}x{got[1]}, expected {want[0]}x{want[1]}"
    for i, (a, b) in enumerate(zip(want[2], got[2])):
        if a != b and not (rgb_only and i % 4 == 3):
            pixel = i // 4
            return f"pixel ({pixel % want[0]}, {pixel // want[0]}) channel {i % 4}: {b}, expected {a}"
    return None


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "manifest.txt")) as manifest:
        rows = [line.split() for line in manifest if line.strip()]
    failures = 0
    checks = 0
    for name, compare, *only in rows:
        path = os.path.join(folder, name)
        want = expected(path)
        for tool, decode in READERS:
            if only and tool not in only:
                continue
            checks += 1
            try:
                problem = differs(want, decode(path), compare == "rgb")
            except Exception as error:  # a tool that cannot open the file at all
                problem = f"cannot open it: {error}"
            if problem:
                failures += 1
                print(f"{name}: {tool}: {problem}")
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
