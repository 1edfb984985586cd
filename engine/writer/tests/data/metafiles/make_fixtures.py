#!/usr/bin/env python3
"""Writes the metafile fixtures of the converter tests, record by record."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class EMF:
    def __init__(self, width_px, height_px, bounds_origin=(0, 0)):
        self.w, self.h = width_px, height_px
        self.bx, self.by = bounds_origin
        self.records = []

    def rec(self, rtype, payload=b""):
        body = payload + b"\0" * (-len(payload) % 4)
        self.records.append(struct.pack("<II", rtype, 8 + len(body)) + body)

    def ints(self, rtype, *values):
        self.rec(rtype, b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values))

    def data(self):
        # 96 dpi reference device: 960 x 960 pixels on 254 x 254 mm.
        frame_r = self.w * 2540 // 96
        frame_b = self.h * 2540 // 96
        header = struct.pack("<4i4iIIIIHHIII4i", self.bx, self.by, self.w - 1, self.h - 1,
                             0, 0, frame_r, frame_b, 0x464D4520, 0x10000, 0, 0, 16, 0,
                             0, 0, 0, 960, 960, 254, 254)
        head = struct.pack("<II", 1, 8 + len(header)) + header
        eof = struct.pack("<IIIII", 14, 20, 0, 0x10, 20)
        body = head + b"".join(self.records) + eof
        count = len(self.records) + 2
        body = body[:48] + struct.pack("<II", len(body), count) + body[56:]
        return body


def dib(width, height, pixels, bpp=24, palette=None):
    """BITMAPINFO and bottom-up bits for rows of (r, g, b) or palette indexes."""
    colours = palette or []
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, 0, 0, 0, len(colours), 0)
    info += b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    rows = []
    for row in reversed(pixels):
        if bpp == 24:
            raw = b"".join(struct.pack("<BBB", b, g, r) for r, g, b in row)
        elif bpp == 32:
            raw = b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in row)
        elif bpp == 1:
            raw = bytearray((width + 7) // 8)
            for x, v in enumerate(row):
                if v:
                    raw[x // 8] |= 0x80 >> (x % 8)
            raw = bytes(raw)
        else:
            raw = bytes(row)
        rows.append(raw + b"\0" * (-len(raw) % 4))
    return info, b"".join(rows)


def stretchdibits(e, dx, dy, dw, dh, info, bits, rop=0x00CC0020):
    sw = struct.unpack("<i", info[4:8])[0]
    sh = abs(struct.unpack("<i", info[8:12])[0])
    off_info = 80
    off_bits = off_info + len(info) + (-len(info) % 4)
    payload = struct.pack("<4i6iIIIIIIii", 0, 0, 0, 0, dx, dy, 0, 0, sw, sh,
                          off_info, len(info), off_bits, len(bits), 0, rop, dw, dh)
    payload += info + b"\0" * (-len(info) % 4) + bits
    e.rec(81, payload)


def text_w(e, x, y, text):
    chars = text.encode("utf-16-le")
    payload = struct.pack("<4iIff", 0, 0, 0, 0, 1, 1.0, 1.0)
    payload += struct.pack("<iiIIIiiiiI", x, y, len(text), 76, 0, 0, 0, 0, 0, 0)
    payload += chars
    e.rec(84, payload)


def font(e, index, height, face, weight=400, italic=0):
    name = face.encode("utf-16-le").ljust(64, b"\0")
    payload = struct.pack("<Iiiiii", index, height, 0, 0, 0, weight)
    payload += struct.pack("<8B", italic, 0, 0, 1, 0, 0, 0, 0) + name
    e.rec(82, payload)


def shapes():
    e = EMF(200, 150)
    e.ints(39, 1, 0, 0x0000FF, 0)          # red brush
    e.ints(38, 2, 0, 3, 0, 0x00000000)     # black pen, width 3
    e.ints(37, 1)
    e.ints(37, 2)
    e.ints(43, 10, 10, 90, 60)             # rectangle
    e.ints(39, 3, 0, 0x00FF00, 0)          # green brush
    e.ints(37, 3)
    e.ints(42, 110, 10, 190, 70)           # ellipse
    e.ints(39, 4, 0, 0xFF0000, 0)          # blue brush
    e.ints(37, 4)
    pts = [(20, 140), (60, 80), (100, 140)]
    e.rec(3, struct.pack("<4iI", 0, 0, 0, 0, 3) + b"".join(struct.pack("<ii", *p) for p in pts))
    e.ints(38, 5, 0, 5, 0, 0x00808000)     # teal pen, width 5
    e.ints(37, 5)
    pts = [(120, 90), (150, 140), (190, 90)]
    e.rec(4, struct.pack("<4iI", 0, 0, 0, 0, 3) + b"".join(struct.pack("<ii", *p) for p in pts))
    return e.data()


def paths_clip():
    e = EMF(160, 160)
    e.ints(17, 8)                         # anisotropic
    e.ints(9, 1000, 1000)                 # window extents
    e.ints(11, 160, 160)                  # viewport extents
    e.ints(39, 1, 0, 0x0080FF, 0)         # orange brush
    e.ints(37, 1)
    e.ints(37, 0x80000008)                # null pen
    e.ints(30, 100, 100, 900, 900)        # clip
    e.ints(19, 1)                         # alternate
    polys = [[(0, 0), (1000, 0), (1000, 1000), (0, 1000)],
             [(300, 300), (700, 300), (700, 700), (300, 700)]]
    payload = struct.pack("<4iII", 0, 0, 0, 0, len(polys), sum(len(p) for p in polys))
    payload += b"".join(struct.pack("<I", len(p)) for p in polys)
    payload += b"".join(struct.pack("<ii", *pt) for p in polys for pt in p)
    e.rec(8, payload)
    e.ints(59)                            # begin path
    e.ints(27, 450, 200)
    pts = [(450, 200), (800, 200), (800, 450)]
    e.rec(5, struct.pack("<4iI", 0, 0, 0, 0, 3) + b"".join(struct.pack("<ii", *p) for p in pts))
    e.ints(61)
    e.ints(60)
    e.ints(39, 2, 0, 0x000000, 0)         # black brush
    e.ints(37, 2)
    e.ints(62, 0, 0, 0, 0)               # fill path (bounds)
    return e.data()


def bitmaps():
    e = EMF(120, 120)
    pixels = [[((x * 16) % 256, (y * 16) % 256, 128) for x in range(16)] for y in range(16)]
    info, bits = dib(16, 16, pixels)
    stretchdibits(e, 10, 10, 100, 100, info, bits)
    return e.data()


def gradient():
    e = EMF(200, 100)
    verts = [(0, 0, 0xFF00, 0, 0), (100, 100, 0, 0, 0xFF00),
             (110, 0, 0, 0xFF00, 0), (200, 0, 0xFF00, 0xFF00, 0), (150, 100, 0, 0, 0xFF00)]
    payload = struct.pack("<4iIII", 0, 0, 0, 0, len(verts), 1, 0)
    payload += b"".join(struct.pack("<iiHHHH", x, y, r, g, b, 0) for x, y, r, g, b in verts)
    payload += struct.pack("<II", 0, 1)
    e.rec(118, payload)
    payload = struct.pack("<4iIII", 0, 0, 0, 0, len(verts), 1, 2)
    payload += b"".join(struct.pack("<iiHHHH", x, y, r, g, b, 0) for x, y, r, g, b in verts)
    payload += struct.pack("<III", 2, 3, 4)
    e.rec(118, payload)
    return e.data()


def text():
    e = EMF(240, 80)
    font(e, 1, -32, "Arial")
    e.ints(37, 1)
    e.ints(22, 24)                        # baseline
    e.ints(24, 0x00000080)                # dark red
    text_w(e, 10, 50, "Metafile")
    return e.data()


def wmf():
    recs = []

    def r(fn, *words):
        recs.append(struct.pack("<IH", 3 + len(words), fn) + struct.pack("<%dh" % len(words), *words))

    def r_raw(fn, payload):
        recs.append(struct.pack("<IH", 3 + len(payload) // 2, fn) + payload)

    r(0x020B, 0, 0)                       # window origin
    r(0x020C, 1000, 2000)                 # window extent (y, x)
    r_raw(0x02FC, struct.pack("<HIH", 0, 0x00FF0000, 0))  # blue brush
    r(0x012D, 0)
    r_raw(0x02FA, struct.pack("<HhhI", 0, 20, 0, 0))       # black pen
    r(0x012D, 1)
    r(0x041B, 900, 1800, 100, 200)        # rectangle bottom right top left
    r_raw(0x02FC, struct.pack("<HIH", 0, 0x0000FFFF, 0))  # yellow brush
    r(0x012D, 2)
    r(0x0418, 800, 1000, 200, 400)        # ellipse
    body = b"".join(recs) + struct.pack("<IH", 3, 0)
    words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 3, 16, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 2000, 1000, 1440, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack("<H", placeable[i:i + 2])[0]
    return placeable + struct.pack("<H", checksum) + header + body


def brushes():
    e = EMF(200, 100)
    e.ints(25, 0x00FFFFFF)                # white background
    e.ints(39, 1, 2, 0x000000FF, 4)       # red cross hatch
    e.ints(37, 1)
    e.ints(37, 0x80000008)                # null pen
    e.ints(43, 10, 10, 90, 90)
    rows = [[1 if (x // 4 + y // 4) % 2 else 0 for x in range(8)] for y in range(8)]
    info, bits = dib(8, 8, rows, bpp=1, palette=[(0, 0, 160), (255, 220, 0)])
    payload = struct.pack("<IIIIII", 2, 0, 32, len(info), 32 + len(info), len(bits)) + info + bits
    e.rec(94, payload)                    # DIB pattern brush
    e.ints(37, 2)
    e.ints(43, 110, 10, 190, 90)
    return e.data()


def frame_offset():
    # The drawing starts at (48, 24) of a frame that starts at the origin:
    # the margin stays empty.
    e = EMF(200, 120, bounds_origin=(48, 24))
    e.ints(39, 1, 0, 0x00A05000, 0)       # blue brush
    e.ints(37, 1)
    e.ints(37, 0x80000008)                # null pen
    e.ints(43, 48, 24, 201, 121)
    e.ints(39, 2, 0, 0x000000FF, 0)       # red brush
    e.ints(37, 2)
    e.ints(43, 48, 24, 80, 56)
    return e.data()


def arcs_transform():
    e = EMF(240, 120)
    e.ints(38, 1, 0, 2, 0, 0x00000000)    # black pen, width 2
    e.ints(37, 1)
    e.ints(39, 2, 0, 0x00C08040, 0)       # steel blue brush
    e.ints(37, 2)
    e.ints(47, 10, 10, 70, 70, 70, 40, 40, 10)     # pie
    e.ints(46, 80, 10, 140, 70, 140, 40, 80, 40)   # chord
    e.ints(45, 150, 10, 210, 70, 210, 40, 150, 40) # arc
    e.ints(44, 10, 80, 110, 110, 20, 20)           # round rectangle
    e.ints(33)                                     # save
    e.rec(35, struct.pack("<6f", 0.8660254, 0.5, -0.5, 0.8660254, 170, 60))
    e.ints(43, 0, 20, 50, 40)                      # rotated rectangle
    e.ints(34, -1)                                 # restore
    e.ints(43, 220, 90, 235, 115)
    return e.data()


FIXTURES = {
    "arcs_transform.emf": arcs_transform,
    "brushes.emf": brushes,
    "frame_offset.emf": frame_offset,
    "shapes.emf": shapes,
    "paths_clip.emf": paths_clip,
    "bitmaps.emf": bitmaps,
    "gradient.emf": gradient,
    "text.emf": text,
    "shapes.wmf": wmf,
}

if __name__ == "__main__":
    for name, make in FIXTURES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(make())
