#!/usr/bin/python3
"""Regenerates the picture fixtures in pictures/.

PNG files with Adam7 interlacing, chosen row filters, cut or damaged data
are written by the small encoder below (zlib and the format's own rules);
the others come from Pillow, and JPEG 2000 files from opj_compress.
Run from anywhere: python3 make_picture_fixtures.py
"""
import io
import os
import random
import struct
import subprocess
import tempfile
import zlib

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data, crc=None):
    c = zlib.crc32(kind + data) & 0xFFFFFFFF if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", c)


def pack_row(pixels, depth, spp):
    """pixels: list of tuples of samples."""
    if depth == 16:
        return b"".join(struct.pack(">%dH" % spp, *p) for p in pixels)
    if depth == 8:
        return bytes(s for p in pixels for s in p)
    bits = "".join(format(p[0], "0%db" % depth) for p in pixels)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filter_row(ftype, row, prev, dist):
    out = bytearray([ftype])
    for i, x in enumerate(row):
        a = row[i - dist] if i >= dist else 0
        b = prev[i]
        c = prev[i - dist] if i >= dist else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][ftype]
        out.append((x - pred) & 0xFF)
    return bytes(out)


def png_raw(img, width, height, depth, ctype, interlace):
    """img[y][x] is a tuple of samples. Rows use filters 0..4 in turn."""
    spp = SAMPLES[ctype]
    dist = 1 if ctype == 3 or depth < 8 else spp * depth // 8
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw = bytearray()
    n = 0
    for sx, sy, dx, dy in passes:
        cols = list(range(sx, width, dx))
        rows = list(range(sy, height, dy))
        if not cols or not rows:
            continue
        prev = bytes(len(pack_row([img[0][0]] * len(cols), depth, spp)))
        for y in rows:
            row = pack_row([img[y][x] for x in cols], depth, spp)
            raw += filter_row(n % 5, row, prev, dist)
            prev = row
            n += 1
    return bytes(raw)


def png_file(width, height, depth, ctype, interlace, idat, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + b"".join(chunk(b"IDAT", d) for d in idat) +
            chunk(b"IEND", b""))


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def make_png():
    rnd = random.Random(7)
    # RGB 8-bit, interlaced, every filter type.
    w, h = 9, 7
    img = [[(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(w)] for _ in range(h)]
    write("rgb8_adam7.png", png_file(w, h, 8, 2, True, [zlib.compress(png_raw(img, w, h, 8, 2, True))]))
    # RGB 8-bit, not interlaced: the reader passes the IDAT data through.
    write("rgb8_filters.png", png_file(w, h, 8, 2, False, [zlib.compress(png_raw(img, w, h, 8, 2, False))]))
    # RGBA 16-bit, interlaced.
    w, h = 5, 6
    img = [[tuple(rnd.randrange(65536) for _ in range(4)) for _ in range(w)] for _ in range(h)]
    write("rgba16_adam7.png", png_file(w, h, 16, 6, True, [zlib.compress(png_raw(img, w, h, 16, 6, True))]))
    # Grey and alpha, 8-bit.
    img = [[(rnd.randrange(256), rnd.randrange(256)) for _ in range(w)] for _ in range(h)]
    write("ga8.png", png_file(w, h, 8, 4, False, [zlib.compress(png_raw(img, w, h, 8, 4, False))]))
    # 1-bit grey, interlaced, 3000 pixels wide.
    w, h = 3000, 3
    img = [[((x * 7 + y * 3) % 5 == 0,) for x in range(w)] for y in range(h)]
    img = [[(int(v[0]),) for v in row] for row in img]
    write("grey1_adam7_wide.png", png_file(w, h, 1, 0, True, [zlib.compress(png_raw(img, w, h, 1, 0, True))]))
    # 2-bit grey, interlaced (decoded, bit-packed output).
    w, h = 11, 5
    img = [[((x + y) % 4,) for x in range(w)] for y in range(h)]
    write("grey2_adam7.png", png_file(w, h, 2, 0, True, [zlib.compress(png_raw(img, w, h, 2, 0, True))]))
    # 4-bit palette with binary transparency.
    w, h = 6, 4
    img = [[((x * 3 + y) % 6,) for x in range(w)] for y in range(h)]
    plte = bytes(sum(([i * 40, 255 - i * 40, (i * 90) % 256] for i in range(6)), []))
    trns = bytes([255, 0, 255, 128])
    write("pal4_trns.png", png_file(w, h, 4, 3, False, [zlib.compress(png_raw(img, w, h, 4, 3, False))],
                                    chunk(b"PLTE", plte) + chunk(b"tRNS", trns)))
    # RGBA whose data ends after two of six rows: the rest decodes white and
    # opaque. A full flush makes the cut point inflatable.
    w, h = 4, 6
    img = [[(10 * x, 20 * y, 30, 200) for x in range(w)] for y in range(h)]
    raw = png_raw(img, w, h, 8, 6, False)
    z = zlib.compressobj()
    head = z.compress(raw[:2 * (1 + 4 * w)]) + z.flush(zlib.Z_FULL_FLUSH)
    write("rgba8_cut.png", png_file(w, h, 8, 6, False, [head]))
    # The same picture in two IDAT chunks, the second with a wrong CRC.
    full = zlib.compress(raw)
    good = png_file(w, h, 8, 6, False, [full[:len(head)]])
    bad_tail = chunk(b"IDAT", full[len(head):], crc=0x12345678)
    write("rgba8_badcrc.png", good[:-12] + bad_tail + chunk(b"IEND", b""))
    # Pillow's plain files: 16-bit grey and 8-bit RGB with pHYs.
    g = Image.new("I;16", (4, 3))
    g.putdata([i * 5000 for i in range(12)])
    g.save(os.path.join(OUT, "grey16.png"))
    Image.new("RGB", (3, 2), (200, 100, 50)).save(os.path.join(OUT, "rgb8_300dpi.png"), dpi=(300, 300))


def make_gif():
    rnd = random.Random(11)
    w, h = 10, 9
    im = Image.new("P", (w, h))
    im.putpalette(sum(([i * 16, 255 - i * 16, (i * 37) % 256] for i in range(16)), []))
    im.putdata([rnd.randrange(16) for _ in range(w * h)])
    im.save(os.path.join(OUT, "basic.gif"), interlace=False)
    big = Image.new("P", (40, 23))
    big.putpalette(sum(([i, (i * 7) % 256, (i * 13) % 256] for i in range(256)), []))
    big.putdata([rnd.randrange(256) for _ in range(40 * 23)])
    big.save(os.path.join(OUT, "interlaced.gif"), interlace=True)
    im.save(os.path.join(OUT, "transparent.gif"), transparency=3, interlace=False)


def make_jpeg():
    rnd = random.Random(3)
    rgb = Image.new("RGB", (24, 16))
    rgb.putdata([(x * 10, y * 15, (x * y) % 256) for y in range(16) for x in range(24)])
    rgb.save(os.path.join(OUT, "rgb.jpg"), quality=90)
    rgb.save(os.path.join(OUT, "progressive.jpg"), quality=85, progressive=True)
    # A ramp of all 256 grey levels.
    ramp = Image.new("L", (256, 8))
    ramp.putdata([x for _ in range(8) for x in range(256)])
    ramp.save(os.path.join(OUT, "grey.jpg"), quality=100)
    rgb.convert("CMYK").save(os.path.join(OUT, "cmyk.jpg"), quality=95)
    data = open(os.path.join(OUT, "rgb.jpg"), "rb").read()
    # Cut in the middle of the scan data.
    sos = data.index(b"\xff\xda")
    write("cut.jpg", data[:sos + (len(data) - sos) // 2])
    # Scan data overwritten with bytes that are no valid Huffman codes.
    junk = bytes(rnd.choice([0x00, 0xFF, 0x7F]) for _ in range(40))
    write("corrupt.jpg", data[:sos + 20] + junk.replace(b"\xff", b"\xfe") + data[sos + 60:])


def make_jp2():
    with tempfile.TemporaryDirectory() as tmp:
        rgb = Image.new("RGB", (13, 9))
        rgb.putdata([(x * 19 % 256, y * 28 % 256, (x + y) * 9 % 256) for y in range(9) for x in range(13)])
        ppm = os.path.join(tmp, "rgb.ppm")
        rgb.save(ppm)
        subprocess.run(["opj_compress", "-n", "3", "-i", ppm, "-o", os.path.join(OUT, "rgb.jp2")], check=True,
                       capture_output=True)
        subprocess.run(["opj_compress", "-n", "3", "-i", ppm, "-o", os.path.join(OUT, "rgb.j2k")], check=True,
                       capture_output=True)
        # 12-bit grey from a 16-bit PGM with MAXVAL 4095.
        pgm = os.path.join(tmp, "grey12.pgm")
        vals = [(x * 331 + y * 97) % 4096 for y in range(7) for x in range(6)]
        with open(pgm, "wb") as f:
            f.write(b"P5\n6 7\n4095\n" + b"".join(struct.pack(">H", v) for v in vals))
        subprocess.run(["opj_compress", "-n", "3", "-i", pgm, "-o", os.path.join(OUT, "grey12.j2k")], check=True,
                       capture_output=True)
        rgba = Image.new("RGBA", (5, 4))
        rgba.putdata([(x * 50, y * 60, 90, (x * y * 30) % 256) for y in range(4) for x in range(5)])
        png = os.path.join(tmp, "rgba.png")
        rgba.save(png)
        subprocess.run(["opj_compress", "-n", "3", "-i", png, "-o", os.path.join(OUT, "rgba.jp2")], check=True,
                       capture_output=True)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    make_png()
    make_gif()
    make_jpeg()
    make_jp2()
