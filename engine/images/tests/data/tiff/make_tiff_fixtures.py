#!/usr/bin/python3
"""Writes the small TIFF fixtures of the TIFF tests into this folder.

Pictures come from Pillow; tiffcp gives the compressions, byte orders,
tiles and fill orders Pillow does not write. Run it again after changing it:
    /usr/bin/python3 make_tiff_fixtures.py
"""
import os
import subprocess
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def rgb(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 7 + y) % 256, (y * 11) % 256, (x * y) % 256) for y in range(h) for x in range(w)])
    return im


def bilevel(w, h):
    im = Image.new("1", (w, h))
    im.putdata([255 if ((x // 3 + y // 2) % 3) else 0 for y in range(h) for x in range(w)])
    return im


def tiffcp(args, src, dst):
    subprocess.run(["tiffcp"] + args + [src, dst], check=True)


def main():
    tmp = tempfile.mkdtemp()
    base = os.path.join(tmp, "rgb.tif")
    # 37 x 23 RGB, 10 rows per strip (three strips, the last one short), 300 dpi.
    rgb(37, 23).save(base, dpi=(300, 300))
    tiffcp(["-c", "none", "-r", "10"], base, path("rgb_ii.tif"))
    tiffcp(["-B", "-c", "none", "-r", "10"], base, path("rgb_mm.tif"))
    tiffcp(["-c", "lzw:2", "-r", "10"], base, path("rgb_lzw_pred.tif"))
    tiffcp(["-c", "zip", "-r", "10"], base, path("rgb_deflate.tif"))
    tiffcp(["-c", "jpeg:90", "-r", "16"], base, path("rgb_jpeg.tif"))
    tiffcp(["-c", "none", "-t", "-w", "16", "-l", "16"], base, path("rgb_tiled.tif"))

    # Resolution in centimetres: 118.11 per cm is 300 dpi.
    rgb(8, 8).save(path("res_cm.tif"), resolution=118.11, resolution_unit=3)

    # Palette pages, uncompressed and LZW.
    pal = rgb(21, 9).quantize(colors=16)
    pal.save(os.path.join(tmp, "pal.tif"))
    tiffcp(["-c", "none"], os.path.join(tmp, "pal.tif"), path("palette.tif"))
    tiffcp(["-c", "lzw"], os.path.join(tmp, "pal.tif"), path("palette_lzw.tif"))

    # White-is-zero grey (8-bit) and bilevel pages.
    grey = Image.new("L", (13, 5))
    grey.putdata([(x * 19 + y * 40) % 256 for y in range(5) for x in range(13)])
    grey.save(os.path.join(tmp, "grey.tif"))
    subprocess.run(["tiffcp", "-c", "none", os.path.join(tmp, "grey.tif"), os.path.join(tmp, "grey2.tif")], check=True)
    # Flip the photometric to white-is-zero and invert the samples so the
    # picture stays the same.
    inv = Image.eval(grey, lambda v: 255 - v)
    inv.save(os.path.join(tmp, "inv.tif"))
    subprocess.run(["tiffset", "-s", "262", "0", os.path.join(tmp, "inv.tif")], check=True)
    tiffcp(["-c", "none"], os.path.join(tmp, "inv.tif"), path("grey_miniswhite.tif"))

    bw = bilevel(45, 31)
    bw.save(os.path.join(tmp, "bw.tif"), dpi=(200, 100))
    tiffcp(["-c", "g4"], os.path.join(tmp, "bw.tif"), path("bilevel_g4.tif"))
    tiffcp(["-c", "g3:2d:fill", "-f", "lsb2msb"], os.path.join(tmp, "bw.tif"), path("bilevel_g3_fill2.tif"))
    tiffcp(["-c", "none"], os.path.join(tmp, "bw.tif"), path("bilevel_none.tif"))

    # Three pages of different sizes and kinds.
    rgb(30, 20).save(os.path.join(tmp, "p1.tif"), dpi=(100, 100))
    pal.save(os.path.join(tmp, "p2.tif"))
    bw.save(os.path.join(tmp, "p3.tif"), dpi=(200, 100))
    subprocess.run(["tiffcp", "-c", "lzw", os.path.join(tmp, "p1.tif"), os.path.join(tmp, "p2.tif"),
                    os.path.join(tmp, "p3.tif"), path("three_pages.tif")], check=True)


if __name__ == "__main__":
    main()
