"""Render comparison cases whose cost the page bounds: tiling cells that a
fill area holds once or a few times, pictures whose filters expand far past
what the picture needs, a DeviceN picture of more colorants than a sample
carries, and a large JPEG shown small. Imported by make_render_cases.py.

CASES run on the anti-aliased canvas; each entry is (name, content,
resources, objects numbered from 5, reference content or None). A case with
a reference content is drawn by the references from that content instead
(the page as the picture that is not drawn leaves it).
"""
import io
import zlib


def _stream(dictionary, data):
    return dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def _image(extra, data):
    return _stream(b"<< /Type /XObject /Subtype /Image " + extra, data)


def _cell(box, step, resources, content, matrix=b"[1 0 0 1 0 0]"):
    return _stream(b"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox " + box +
                   b" /XStep %g /YStep %g /Matrix " % step + matrix + b" /Resources << " + resources + b" >>",
                   content)


# A page-sized cell far from its neighbours, holding a transparency group
# that fills a square and draws a dashed line: the fill under the clip is
# drawn from one cell. A small cell in a sparse lattice: the fill meets two
# cells, the rest of it lies between cells.
PAGE_CELL_FORM = _stream(
    b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /CS /DeviceRGB >>",
    b"0 0 1 rg 10 10 80 60 re f 1 0 0 RG 3 w [6 3] 0 d 20 100 m 180 100 l S")
TILING_CASES = [
    ("tiling_page_cell",
     b"q 15 15 120 110 re W n /Pattern cs /P0 scn 0 0 200 150 re f Q 0 g 150 20 30 30 re f",
     b"/Pattern << /P0 5 0 R >>",
     [_cell(b"[0 0 200 150]", (3000, 3000), b"/XObject << /X 6 0 R >>", b"/X Do"), PAGE_CELL_FORM], None),
    ("tiling_sparse_cells",
     b"/Pattern cs /P0 scn 120 10 75 130 re f 0 g 10 10 30 30 re f",
     b"/Pattern << /P0 5 0 R >>",
     [_cell(b"[0 0 40 30]", (100, 80), b"", b"0 0.6 0 rg 0 0 40 30 re f 1 1 0 rg 10 10 20 10 re f",
            b"[1 0 0 1 5 3]")], None),
]


def _rl_literals(data):
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out.append(len(chunk) - 1)
        out += chunk
    return bytes(out)


# A row of 1000 RGB pixels, red then blue; its filters expand to 64 MiB
# (run length under Flate) or 16 MiB (Flate alone) of which the picture
# needs 3000 bytes.
ROW = bytes([220, 20, 20]) * 500 + bytes([20, 20, 200]) * 500
RL_BOMB = zlib.compress(_rl_literals(ROW) + b"\x81\x00" * ((64 << 20) // 128), 9)
FLATE_BOMB = zlib.compress(ROW + bytes(16 << 20), 9)
IMAGE_RES = b"/XObject << /Im1 5 0 R >>"
BOMB_CASES = [
    ("image_flate_rl_bomb", b"0.5 g 0 0 200 40 re f q 180 0 0 50 10 60 cm /Im1 Do Q", IMAGE_RES,
     [_image(b"/Width 1000 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             b"/Filter [/FlateDecode /RunLengthDecode]", RL_BOMB)], None),
    ("image_flate_bomb", b"0.5 g 0 0 200 40 re f q 180 0 0 50 10 60 cm /Im1 Do Q", IMAGE_RES,
     [_image(b"/Width 1000 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
             FLATE_BOMB)], None),
    # 40 colorants: more than a sample may carry; the picture is not drawn.
    ("image_devicen_40", b"0.5 g 0 0 200 40 re f q 180 0 0 50 10 60 cm /Im1 Do Q", IMAGE_RES,
     [_image(b"/Width 4 /Height 4 /BitsPerComponent 8 /Filter /FlateDecode /ColorSpace [/DeviceN [" +
             b" ".join(b"/C%d" % i for i in range(40)) + b"] /DeviceGray 6 0 R]",
             zlib.compress(bytes(range(160)) * 4)),
      _stream(b"<< /FunctionType 4 /Domain [" + b"0 1 " * 40 + b"] /Range [0 1]", b"{ 39 { pop } repeat }")],
     b"0.5 g 0 0 200 40 re f"),
]


def _jpeg():
    """A 1024 x 1024 RGB JPEG of soft colour ramps and four large blocks;
    None without PIL."""
    try:
        from PIL import Image
    except ImportError:
        return None
    img = Image.new("RGB", (1024, 1024))
    px = img.load()
    for y in range(1024):
        for x in range(1024):
            r, g, b = x // 4, y // 4, 255 - (x + y) // 8
            if 200 <= x < 480 and 200 <= y < 480:
                r, g, b = 20, 20, 20
            if 560 <= x < 900 and 600 <= y < 880:
                r, g, b = 250, 250, 240
            px[x, y] = (r, g, b)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=90)
    return out.getvalue()


def cases():
    jpeg = _jpeg()
    jpeg_cases = []
    if jpeg:
        # Shown at about an eighth of its size: decoded at that scale.
        jpeg_cases.append(("jpeg_large_shown_small", b"q 120 0 0 120 40 15 cm /Im1 Do Q", IMAGE_RES,
                           [_image(b"/Width 1024 /Height 1024 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                   b"/Filter /DCTDecode", jpeg)], None))
    return TILING_CASES + BOMB_CASES + jpeg_cases
