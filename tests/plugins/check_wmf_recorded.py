#!/usr/bin/env python3
"""Compares the plug-in's renderings of the metafiles GDI recorded (NAME.wmf and its
NAME.wmf.WxH.rgba files in the folder named on the command line) with libwmf's
(wmf2gd) at the same size.  The two draw fonts, line ends and anti-aliasing each their
own way, so the measure is the share of pixels whose colours differ by more than 64 in
a channel: under 6 % (shapes in the wrong place, a missing fill, a white or black
picture are well over it).
"""
import glob
import os
import sys

from check_wmf_written import differing_share, libwmf_rendering, load_rgba

LARGEST_SHARE = 0.06
TOLERANCE = 64


def main():
    renders = sorted(glob.glob(os.path.join(sys.argv[1], "*.wmf.*.rgba")))
    if not renders:
        sys.exit("no renderings in " + sys.argv[1])
    failed = False
    for path in renders:
        metafile = path[: path.index(".wmf.") + 4]
        width, height, expected = load_rgba(path)
        image = libwmf_rendering(metafile, width, height)
        share = differing_share(image, width, height, expected, TOLERANCE)
        print("%s: %.1f %% of the pixels differ by more than %d" % (os.path.basename(path), share * 100, TOLERANCE))
        failed |= share is None or share > LARGEST_SHARE
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
