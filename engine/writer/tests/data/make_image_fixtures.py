#!/usr/bin/python3
"""Regenerates the picture fixtures of the image-object tests in images/.

TIFF files are assembled by hand (strip layout, photometric interpretation,
fill order and predictor chosen per file); their strip data comes from
zlib, from Pillow's fax and JPEG encoders, or is raw. Beside each picture
whose rendering a test checks, a .pgm or .ppm holds the expected pixels.
Run from anywhere: /usr/bin/python3 make_image_fixtures.py
"""
import io
import os
import struct
import zlib

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")

SHORT, LONG, RATIONAL = 3, 4, 5


def tiff(pages, big=False):
    """pages: list of (entries, strips); entries: {tag: (type, [values])}.
    StripOffsets and StripByteCounts are filled in from strips."""
    e = ">" if big else "<"
    out = bytearray((b"MM" if big else b"II") + struct.pack(e + "HI", 42, 0))
    link = 4
    for entries, strips in pages:
        offsets = []
        for s in strips:
            if len(out) % 2:
                out += b"\0"
            offsets.append(len(out))
            out += s
        entries = dict(entries)
        entries[273] = (LONG, offsets)
        entries[279] = (LONG, [len(s) for s in strips])
        fields = []
        for tag in sorted(entries):
            typ, vals = entries[tag]
            if typ == SHORT:
                data = b"".join(struct.pack(e + "H", v) for v in vals)
                count = len(vals)
            elif typ == LONG:
                data = b"".join(struct.pack(e + "I", v) for v in vals)
                count = len(vals)
            else:
                data = b"".join(struct.pack(e + "I", v) for v in vals)
                count = len(vals) // 2
            if len(data) > 4:
                if len(out) % 2:
                    out += b"\0"
                at = len(out)
                out += data
                data = struct.pack(e + "I", at)
            fields.append(struct.pack(e + "HHI", tag, typ, count) + data.ljust(4, b"\0"))
        if len(out) % 2:
            out += b"\0"
        ifd = len(out)
        out[link:link + 4] = struct.pack(e + "I", ifd)
        out += struct.pack(e + "H", len(fields)) + b"".join(fields)
        link = len(out)
        out += b"\0\0\0\0"
    return bytes(out)


def base(width, height, bits, spp, compression, photometric, rows, extra=None):
    entries = {
        256: (LONG, [width]),
        257: (LONG, [height]),
        258: (SHORT, [bits] * spp),
        259: (SHORT, [compression]),
        262: (SHORT, [photometric]),
        277: (SHORT, [spp]),
        278: (LONG, [rows]),
        282: (RATIONAL, [200, 1]),
        283: (RATIONAL, [200, 1]),
        296: (SHORT, [2]),
    }
    entries.update(extra or {})
    return entries


def g4_strip(img):
    """Group 4 data of a mode "1" picture as Pillow's fax coder writes it
    (for a BlackIsZero file)."""
    buf = io.BytesIO()
    img.save(buf, "TIFF", compression="group4")
    t = Image.open(io.BytesIO(buf.getvalue()))
    offs, counts = t.tag_v2[273], t.tag_v2[279]
    assert len(offs) == 1
    return buf.getvalue()[offs[0]:offs[0] + counts[0]]


def reverse_bits(data):
    return bytes(int(format(b, "08b")[::-1], 2) for b in data)


def bilevel_picture(width, height):
    """A white picture with a black frame, a black bar in the upper half and
    a black square in the lower half."""
    img = Image.new("1", (width, height), 1)
    px = img.load()
    for y in range(height):
        for x in range(width):
            frame = x in (0, width - 1) or y in (0, height - 1)
            bar = 4 <= y < 8 and 8 <= x < width - 8
            square = height - 14 <= y < height - 6 and 20 <= x < 36
            if frame or bar or square:
                px[x, y] = 0
    return img


def save_pgm(path, img):
    img.convert("L").save(path)


def write_with_expected(name, data):
    """The file, and beside it the pixels Pillow (libtiff) reads from it."""
    with open(os.path.join(OUT, name + ".tif"), "wb") as f:
        f.write(data)
    save_pgm(os.path.join(OUT, name + ".pgm"), Image.open(io.BytesIO(data)))


def ccitt_files():
    w, h, rows = 64, 40, 24
    img = bilevel_picture(w, h)
    strips = [g4_strip(img.crop((0, 0, w, rows))), g4_strip(img.crop((0, rows, w, h)))]
    # The same strips under both photometric interpretations: one file shows
    # the picture, the other its inverse.
    write_with_expected("g4_two_strips_black0", tiff([(base(w, h, 1, 1, 4, 1, rows), strips)]))
    write_with_expected("g4_two_strips_white0", tiff([(base(w, h, 1, 1, 4, 0, rows), strips)]))
    # Fill order 2: every byte stored with its bits reversed.
    write_with_expected("g4_fill2", tiff([(base(w, h, 1, 1, 4, 1, rows, {266: (SHORT, [2])}),
                                           [reverse_bits(s) for s in strips])]))


def rgb_picture(width, height):
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = ((x * 255) // (width - 1), (y * 255) // (height - 1), 255 - (x * 4 + y * 3) % 256)
    return img


def predict2(raw, width, spp):
    out = bytearray(raw)
    row = width * spp
    for y in range(len(raw) // row):
        for i in range(row - 1, spp - 1, -1):
            at = y * row + i
            out[at] = (raw[at] - raw[at - spp]) & 0xFF
    return bytes(out)


def deflate_files():
    w, h, rows = 48, 30, 16
    img = rgb_picture(w, h)
    img.save(os.path.join(OUT, "rgb_expected.ppm"))
    raw = img.tobytes()
    strips = []
    for top in range(0, h, rows):
        part = raw[top * w * 3:min(h, top + rows) * w * 3]
        strips.append(zlib.compress(predict2(part, w, 3)))
    extra = {317: (SHORT, [2])}
    with open(os.path.join(OUT, "deflate_pred2_two_strips.tif"), "wb") as f:
        f.write(tiff([(base(w, h, 8, 3, 8, 2, rows, extra), strips)]))
    one = [zlib.compress(predict2(raw, w, 3))]
    with open(os.path.join(OUT, "deflate_pred2.tif"), "wb") as f:
        f.write(tiff([(base(w, h, 8, 3, 8, 2, h, extra), one)]))


def packbits(data):
    """Literal runs only: valid PackBits that any decoder must read."""
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out.append(len(chunk) - 1)
        out += chunk
    return bytes(out)


def packbits_file():
    w, h, rows = 40, 20, 8
    img = Image.new("L", (w, h))
    img.putdata([(x * 6 + y * 3) % 256 for y in range(h) for x in range(w)])
    img.save(os.path.join(OUT, "grey_expected.pgm"))
    raw = img.tobytes()
    strips = [packbits(raw[top * w:min(h, top + rows) * w]) for top in range(0, h, rows)]
    with open(os.path.join(OUT, "packbits_grey.tif"), "wb") as f:
        f.write(tiff([(base(w, h, 8, 1, 32773, 1, rows), strips)]))


def palette4_file():
    w, h = 16, 4
    raw = bytes(((2 * x) << 4 | (2 * x + 1)) & 0xFF for y in range(h) for x in range(w // 2))
    cmap = [i * 4096 for i in range(16)] + [0xFF00] * 16 + [0x1200] * 16
    with open(os.path.join(OUT, "palette4.tif"), "wb") as f:
        f.write(tiff([(base(w, h, 4, 1, 1, 3, h, {320: (SHORT, cmap)}), [raw])]))


def jpeg_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=95)
    return buf.getvalue()


def jpeg_strip_file():
    """Two JPEG strips; the last one is padded to the full strip height and
    its padding rows are blue, which must never show."""
    w, h, rows = 32, 20, 16
    first = Image.new("RGB", (w, rows), (220, 30, 30))
    last = Image.new("RGB", (w, rows), (30, 30, 220))
    last.paste((30, 200, 30), (0, 0, w, h - rows))
    strips = [jpeg_bytes(first), jpeg_bytes(last)]
    with open(os.path.join(OUT, "jpeg_two_strips_padded.tif"), "wb") as f:
        f.write(tiff([(base(w, h, 8, 3, 7, 6, rows), strips)]))


def two_page_file():
    pages = []
    for w, shade in ((30, 40), (50, 200)):
        raw = bytes([shade]) * (w * 10)
        pages.append((base(w, 10, 8, 1, 1, 1, 10), [raw]))
    with open(os.path.join(OUT, "two_pages.tif"), "wb") as f:
        f.write(tiff(pages))


def strip_segment(data, marker):
    """The JPEG without its first segment of the given marker byte."""
    at = 2
    while at + 4 <= len(data):
        code = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if code == marker:
            return data[:at] + data[at + 2 + length:]
        at += 2 + length
    raise ValueError("marker not found")


def jpeg_files():
    cmyk = Image.new("CMYK", (16, 8), (0, 255, 255, 0))  # red
    adobe = jpeg_bytes(cmyk)
    assert b"Adobe" in adobe
    with open(os.path.join(OUT, "cmyk_adobe.jpg"), "wb") as f:
        f.write(adobe)
    with open(os.path.join(OUT, "cmyk_plain.jpg"), "wb") as f:
        f.write(strip_segment(adobe, 0xEE))
    grey = Image.new("L", (8, 8), 128)
    with open(os.path.join(OUT, "grey.jpg"), "wb") as f:
        f.write(jpeg_bytes(grey))
    exif = Image.Exif()
    exif[282] = 300.0
    exif[283] = 300.0
    exif[296] = 2
    buf = io.BytesIO()
    Image.new("RGB", (8, 4), (10, 20, 30)).save(buf, "JPEG", exif=exif.tobytes())
    data = buf.getvalue()
    # Pillow writes JFIF with unit 0 when no density is asked for.
    assert data[6:11] == b"JFIF\0" and data[13] == 0
    with open(os.path.join(OUT, "jfif0_exif300.jpg"), "wb") as f:
        f.write(data)
    with open(os.path.join(OUT, "exif_only.jpg"), "wb") as f:
        f.write(strip_segment(data, 0xE0))
    buf = io.BytesIO()
    Image.new("RGB", (8, 4), (10, 20, 30)).save(buf, "JPEG", dpi=(150, 75))
    with open(os.path.join(OUT, "jfif_dpi.jpg"), "wb") as f:
        f.write(buf.getvalue())


def bmp_files():
    mono = Image.new("1", (10, 4), 1)
    mono.putpixel((0, 0), 0)
    mono.save(os.path.join(OUT, "mono_black0.bmp"))
    pal = Image.new("P", (4, 2))
    pal.putpalette([255, 0, 0, 0, 0, 255] + [0] * 762)
    pal.putdata([0, 1, 0, 1, 1, 0, 1, 0])
    pal.save(os.path.join(OUT, "pal8_colour.bmp"))
    Image.new("L", (4, 2), 77).save(os.path.join(OUT, "grey8.bmp"))
    rgb = Image.new("RGB", (3, 2), (1, 2, 3))
    rgb.save(os.path.join(OUT, "rgb24_72dpi.bmp"), dpi=(72, 72))


def gif_files():
    img = Image.new("P", (6, 4))
    img.putpalette([0, 128, 0, 255, 255, 0] + [0] * 762)
    img.putdata([0, 1] * 12)
    buf = io.BytesIO()
    img.save(buf, "GIF")
    data = buf.getvalue()
    with open(os.path.join(OUT, "small.gif"), "wb") as f:
        f.write(data)
    # The header and screen only: no image block follows.
    with open(os.path.join(OUT, "cut.gif"), "wb") as f:
        f.write(data[:13 + 6])
    # Two 4 x 2 frames: red with one pixel of the transparent index 2, then
    # all blue.
    palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]
    first = Image.new("P", (4, 2))
    first.putpalette(palette)
    first.putdata([1, 1, 2, 1, 1, 1, 1, 1])
    second = Image.new("P", (4, 2))
    second.putpalette(palette)
    second.putdata([3] * 8)
    first.save(os.path.join(OUT, "animated.gif"), save_all=True, append_images=[second], transparency=2,
               duration=100, loop=0, optimize=False, disposal=1)


def main():
    os.makedirs(OUT, exist_ok=True)
    ccitt_files()
    deflate_files()
    packbits_file()
    palette4_file()
    jpeg_strip_file()
    two_page_file()
    jpeg_files()
    bmp_files()
    gif_files()


if __name__ == "__main__":
    main()
