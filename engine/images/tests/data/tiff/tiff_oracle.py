#!/usr/bin/python3
"""Reference facts and pixels of TIFF pages, from Pillow, for the TIFF tests.

    tiff_oracle.py info FILE     one line per page: width height dpiX dpiY
                                 (dpi rounded, 0 when absent)
    tiff_oracle.py batch LIST    lines "TIFF TAB PAGE TAB OURS.pam TAB TOL":
                                 page PAGE (1-based) against our PAM; TOL -1
                                 for identical pixels, else the bound of the
                                 mean absolute difference. One "OK" or "FAIL"
                                 line per case.
"""
import sys

import numpy as np
from PIL import Image


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    w, h, d = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    return np.frombuffer(data[end:end + w * h * d], dtype=np.uint8).reshape(h, w, d)[:, :, :3].astype(np.int32)


def page(path, n):
    im = Image.open(path)
    im.seek(n - 1)
    return im


def info(path):
    im = Image.open(path)
    i = 0
    while True:
        try:
            im.seek(i)
        except EOFError:
            break
        tags = im.tag_v2
        scale = 2.54 if tags.get(296, 2) == 3 else 1.0
        dpi = [round(float(tags[t]) * scale) if t in tags and float(tags[t]) > 0 else 0 for t in (282, 283)]
        print(im.size[0], im.size[1], dpi[0], dpi[1])
        i += 1


def batch(listfile):
    for line in open(listfile):
        tiff, n, ours, tol = line.rstrip("\n").split("\t")
        tol = float(tol)
        try:
            ref = np.asarray(page(tiff, int(n)).convert("RGB"), dtype=np.int32)
            got = read_pam(ours)
            if ref.shape != got.shape:
                print("FAIL\t%s page %s: size %s, reference %s" % (tiff, n, got.shape, ref.shape))
                continue
            diff = np.abs(ref - got)
            bad = diff.max() > 0 if tol < 0 else diff.mean() > tol
            print("%s\t%s page %s: max %d mean %.3f" % ("FAIL" if bad else "OK", tiff, n, diff.max(), diff.mean()))
        except Exception as e:  # noqa: BLE001 - every failure is one result line
            print("FAIL\t%s page %s: %s" % (tiff, n, e))


if __name__ == "__main__":
    if sys.argv[1] == "info":
        info(sys.argv[2])
    else:
        batch(sys.argv[2])
