#!/usr/bin/env python3
"""Writes the sample metafiles of libwmf's Debian source package (its examples/*.wmf:
drawings made by other programs, placeable and plain, some with a mirrored window)
into the folder named on the command line, each with NAME.wmf.rgba beside it: libwmf's
own rendering of it (wmf2gd) fitted to the metafile codec's default box, 600 x 480 with
the aspect kept, in the .rgba layout of make_fixtures.py.  libwmf and GDI draw text,
pens and fills each their own way, so the tests hold a rendering to it loosely.

The source package is fetched with apt-get source (deb-src, as the codec libraries
are) and unpacked with dpkg-source; a folder that already holds the examples of the
version apt offers is left as it is.

Usage: make_wmf_examples.py FOLDER
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

PACKAGE = "libwmf"
BOX = (600, 480)
STAMP = "SOURCE"


def offered_version():
    out = subprocess.run(["apt-cache", "showsrc", PACKAGE], check=True, capture_output=True, text=True).stdout
    versions = [line.split(":", 1)[1].strip() for line in out.splitlines() if line.startswith("Version:")]
    if not versions:
        sys.exit("no source package %s (is deb-src enabled?)" % PACKAGE)
    return versions[0]


def fetch_examples(folder, version):
    """Copies examples/*.wmf of the source package into `folder`."""
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["apt-get", "source", "-qq", "--download-only", "%s=%s" % (PACKAGE, version)], cwd=work,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dsc = glob.glob(os.path.join(work, PACKAGE + "_*.dsc"))[0]
        subprocess.run(["dpkg-source", "-x", dsc, "source"], cwd=work, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for path in sorted(glob.glob(os.path.join(work, "source", "examples", "*.wmf"))):
            shutil.copy(path, folder)


def libwmf_rgba(path):
    """wmf2gd's rendering of `path` in the box, as .rgba bytes."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.png")
        subprocess.run(["wmf2gd", "--maxwidth=%d" % BOX[0], "--maxheight=%d" % BOX[1], "--maxpect", "-o", out, path],
                       check=True, capture_output=True)
        image = Image.open(out).convert("RGBA")
        return struct.pack("<II", *image.size) + image.tobytes()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    version = offered_version()
    stamp = os.path.join(folder, STAMP)
    if not os.path.exists(stamp) or open(stamp).read().strip() != version:
        for old in glob.glob(os.path.join(folder, "*.wmf*")):
            os.remove(old)
        fetch_examples(folder, version)
        with open(stamp, "w") as out:
            out.write(version + "\n")
    examples = sorted(glob.glob(os.path.join(folder, "*.wmf")))
    if not examples:
        sys.exit("no examples in %s %s" % (PACKAGE, version))
    for path in examples:
        with open(path + ".rgba", "wb") as out:
            out.write(libwmf_rgba(path))


if __name__ == "__main__":
    main()
