#!/usr/bin/python3
"""Checks that the PSD files the Photoshop codec wrote open in other tools: the checks
of check_written.py (Pillow and ImageMagick must show exactly the pixels of each
file's .rgba, over FOLDER/manifest.txt), and psd-tools as a third reader of the
merged image.

Usage: check_psd_written.py FOLDER
"""
import sys

from psd_tools import PSDImage

import check_written


def psd_tools(path):
    image = PSDImage.open(path).topil().convert("RGBA")
    return image.width, image.height, image.tobytes()


if __name__ == "__main__":
    check_written.READERS.append(("psd-tools", psd_tools))
    sys.exit(check_written.main())
