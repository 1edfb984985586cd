#!/usr/bin/python3
"""Compares a PAM written by `pdfprobe picture` with a reference decode.

    picture_oracle.py OURS.pam REFERENCE [--mean-tol X]
    picture_oracle.py --batch LIST   (lines: OURS.pam TAB REFERENCE TAB TOL,
                                      TOL -1 for exact; one result line each)

The reference is decoded with Pillow (first frame), or with opj_decompress
for JPEG 2000 files. Four-component JPEGs take Pillow's ink samples through
the engine's CMYK formula. Without --mean-tol every pixel must match exactly
(colour is ignored where both alphas are 0); with it the mean absolute
difference over all channels must stay below X. Exit 0 on a match; the
statistics are printed either way.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageFile

# A cut JPEG decodes as far as it goes, as the engine's decoder does.
ImageFile.LOAD_TRUNCATED_IMAGES = True

CORNERS = np.array([
    [1.0000, 1.0000, 1.0000], [0.1373, 0.1216, 0.1255], [1.0000, 0.9490, 0.0000], [0.1098, 0.1020, 0.0000],
    [0.9255, 0.0000, 0.5490], [0.1412, 0.0000, 0.0000], [0.9294, 0.1098, 0.0000], [0.1333, 0.0000, 0.0000],
    [0.0000, 0.6784, 0.9373], [0.0000, 0.0588, 0.1412], [0.0000, 0.6510, 0.4549], [0.0000, 0.0745, 0.0000],
    [0.1804, 0.1922, 0.5725], [0.0000, 0.0000, 0.0078], [0.2118, 0.2119, 0.2235], [0.0000, 0.0000, 0.0000],
])


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    w, h, d = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    a = np.frombuffer(data[end:end + w * h * d], dtype=np.uint8).reshape(h, w, d)
    if d == 3:
        a = np.concatenate([a, np.full((h, w, 1), 255, np.uint8)], axis=2)
    return a.astype(np.int32)


def cmyk_to_rgba(im):
    ink = np.asarray(im, dtype=np.float64) / 255.0
    out = np.zeros(ink.shape[:2] + (3,))
    for corner in range(16):
        w = np.ones(ink.shape[:2])
        for i in range(4):
            bit = (corner >> (3 - i)) & 1
            w = w * (ink[..., i] if bit else 1 - ink[..., i])
        out += w[..., None] * CORNERS[corner]
    rgb = np.clip(np.rint(out * 255), 0, 255).astype(np.int32)
    return np.concatenate([rgb, np.full(rgb.shape[:2] + (1,), 255, np.int32)], axis=2)


def grey_from_pgm(path):
    data = open(path, "rb").read()
    tokens, pos = [], 0
    while len(tokens) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        tokens.append(data[pos:end])
        pos = end
    w, h, maxval = int(tokens[1]), int(tokens[2]), int(tokens[3])
    dtype = ">u2" if maxval > 255 else "u1"
    a = np.frombuffer(data[pos + 1:], dtype=dtype)[:w * h].reshape(h, w).astype(np.int64)
    g = (a * 255 // maxval).astype(np.int32)
    return np.stack([g, g, g, np.full(g.shape, 255, np.int32)], axis=2)


def reference(path):
    head = open(path, "rb").read(8)
    if head.startswith(b"\x00\x00\x00\x0cjP  ") or head.startswith(b"\xff\x4f\xff\x51"):
        ext = ".jp2" if head.startswith(b"\x00\x00\x00\x0c") else ".j2k"
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in" + ext)
            os.symlink(os.path.abspath(path), src)
            dst = os.path.join(tmp, "out.png")
            subprocess.run(["opj_decompress", "-i", src, "-o", dst], check=True, capture_output=True)
            im = Image.open(dst)
            im.load()
            if im.mode.startswith("I"):
                # Deep grey: take the samples as coded and scale them by
                # 255 / maximum in integer arithmetic.
                pgm = os.path.join(tmp, "out.pgm")
                subprocess.run(["opj_decompress", "-i", src, "-o", pgm], check=True, capture_output=True)
                return grey_from_pgm(pgm)
    else:
        im = Image.open(path)
        im.seek(0)
        im.load()
    if im.mode == "CMYK":
        return cmyk_to_rgba(im)
    if im.mode.startswith("I"):
        a = np.asarray(im, dtype=np.int64)
        if a.max() > 255:
            a = a >> 8
        g = a.astype(np.int32)
        return np.stack([g, g, g, np.full(g.shape, 255, np.int32)], axis=2)
    return np.asarray(im.convert("RGBA"), dtype=np.int32)


def compare(ours, ref_path, tol):
    """(matches, statistics text); tol None asks for identical pixels."""
    a = read_pam(ours)
    b = reference(ref_path)
    if a.shape != b.shape:
        return False, "size differs: ours %s, reference %s" % (a.shape, b.shape)
    both_clear = (a[..., 3] == 0) & (b[..., 3] == 0)
    diff = np.abs(a - b)
    diff[both_clear, :3] = 0
    mean = diff.mean()
    text = "max %d mean %.4f" % (diff.max(), mean)
    return (diff.max() == 0 if tol is None else mean <= tol), text


def main():
    if sys.argv[1] == "--batch":
        failed = 0
        for line in open(sys.argv[2]):
            if not line.strip():
                continue
            ours, ref_path, tol = line.rstrip("\n").split("\t")
            tol = None if float(tol) < 0 else float(tol)
            try:
                ok, text = compare(ours, ref_path, tol)
            except Exception as e:  # a reference that cannot be read fails the line
                ok, text = False, "error: %s" % e
            failed += not ok
            print("%s\t%s\t%s" % ("OK" if ok else "FAIL", ref_path, text))
        return 1 if failed else 0
    ours, ref_path = sys.argv[1], sys.argv[2]
    tol = None
    if "--mean-tol" in sys.argv:
        tol = float(sys.argv[sys.argv.index("--mean-tol") + 1])
    ok, text = compare(ours, ref_path, tol)
    print(text)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
