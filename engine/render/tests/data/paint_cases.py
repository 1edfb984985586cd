"""Render comparison cases for shadings, patterns, opacity and blend modes:
one-page PDFs with their own resource objects. Imported by
make_render_cases.py, which writes them beside its own cases.
"""
import struct


def pdf(content, resources, objects):
    """A one-page 200 x 150 PDF; objects are the bodies of objects 5, 6, ...
    (resources refer to them as 5 0 R and on)."""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R /Resources "
        + resources + b" >>",
        stream(b"", content),
    ] + list(objects)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def align(self):
        while self.n:
            self.put(0, 1)


def coord(v):
    # Coordinates in 16 bits over Decode [0 200 0 150]-style ranges of 0..200.
    return round(v / 200 * 65535)


def mesh(vertices, flags=True):
    """vertices: (flag, x, y, r, g, b) with colours 0..1; 16-bit coordinates
    over 0..200, 8-bit components, each vertex byte-aligned."""
    b = Bits()
    for f, x, y, r, g, bl in vertices:
        if flags:
            b.put(f, 8)
        b.put(coord(x), 16)
        b.put(coord(y), 16)
        for c in (r, g, bl):
            b.put(round(c * 255), 8)
        b.align()
    return bytes(b.out)


def patch(flag, points, colors):
    b = Bits()
    b.put(flag, 8)
    for x, y in points:
        b.put(coord(x), 16)
        b.put(coord(y), 16)
    for col in colors:
        for c in col:
            b.put(round(c * 255), 8)
    b.align()
    return bytes(b.out)


RGB_RAMP = b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"
MESH_DECODE = b"/Decode [0 200 0 200 0 1 0 1 0 1]"
CLIP = b"q 20 15 160 120 re W n "

TRI = mesh([(0, 20, 20, 1, 0, 0), (0, 180, 30, 0, 1, 0), (0, 90, 140, 0, 0, 1), (1, 190, 140, 1, 1, 0)])
LATTICE = mesh([(0, 20, 20, 1, 0, 0), (0, 100, 10, 0, 1, 0), (0, 180, 20, 0, 0, 1),
                (0, 20, 130, 0, 0, 0), (0, 100, 140, 1, 1, 1), (0, 180, 130, 1, 0, 1)], flags=False)
COONS_POINTS = [(20, 20), (20, 60), (30, 100), (20, 130), (80, 140), (120, 120), (180, 130),
                (170, 90), (190, 50), (180, 20), (120, 40), (70, 10)]
CORNERS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0)]
COONS = patch(0, COONS_POINTS, CORNERS)
TENSOR = patch(0, COONS_POINTS + [(60, 50), (60, 100), (140, 100), (140, 50)], CORNERS)

SHADING_RES = b"<< /Shading << /Sh0 5 0 R >> >>"
PATTERN_RES = b"<< /Pattern << /P0 5 0 R >> >>"

# (name, content, resources, objects, reference content or None)
CASES = [
    ("sh_axial_extend", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 0 140 0] /Function " + RGB_RAMP +
      b" /Extend [true true] >>"], None),
    ("sh_axial_no_extend", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 20 140 100] /Function " + RGB_RAMP + b" >>"], None),
    # The Domain picks the middle of the function: grey 0.25 to 0.75.
    ("sh_axial_gray_domain", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [20 0 180 0] /Domain [0.25 0.75] /Extend [true true]"
      b" /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"], None),
    # CMYK from an array of four one-output functions.
    ("sh_axial_cmyk_array", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [20 0 180 0] /Extend [true true] /Function ["
      b"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.6] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0.6] /C1 [0] /N 1 >>"
      b" << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.2] /N 1 >>"
      b"] >>"], None),
    ("sh_radial", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 75 5 100 75 55] /Function " + RGB_RAMP +
      b" /Extend [false true] >>"], None),
    ("sh_radial_cone", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [60 60 10 130 80 50] /Function " + RGB_RAMP +
      b" /Extend [true true] >>"], None),
    # f(x, y) = (x, y, 0) over the unit square scaled onto the page.
    ("sh_function_based", CLIP + b"/Sh0 sh Q", SHADING_RES,
     [b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [160 0 0 120 20 15] /Function 6 0 R >>",
      stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", b"{ 0 }")], None),
    ("sh_mesh_free", b"/Sh0 sh", SHADING_RES,
     [stream(b"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
             + MESH_DECODE, TRI)], None),
    ("sh_mesh_lattice", b"/Sh0 sh", SHADING_RES,
     [stream(b"/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /VerticesPerRow 3 "
             + MESH_DECODE, LATTICE)], None),
    ("sh_coons_patch", b"/Sh0 sh", SHADING_RES,
     [stream(b"/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
             + MESH_DECODE, COONS)], None),
    ("sh_tensor_patch", b"/Sh0 sh", SHADING_RES,
     [stream(b"/ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
             + MESH_DECODE, TENSOR)], None),
    # A shading absent from the resources paints nothing.
    ("sh_absent", b"20 20 40 40 re f " + CLIP + b"/Missing sh Q", b"<< >>", [], b"20 20 40 40 re f"),
    # A shading pattern fills a path; its matrix moves the axis.
    ("pattern_shading_fill", b"/Pattern cs /P0 scn 20 20 m 180 30 l 100 140 l f", PATTERN_RES,
     [b"<< /PatternType 2 /Matrix [1 0 0 1 30 0] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB"
      b" /Coords [0 0 120 0] /Extend [true true] /Function " + RGB_RAMP + b" >> >>"], None),
    # Cells of 20 x 20 with a square off their corner, shifted by the matrix:
    # the phase shows in where the squares fall. (The reference renderers
    # round whole-point phases differently; a quarter point they agree on.)
    ("pattern_tiling_colored", b"/Pattern cs /P0 scn 10 10 180 130 re f", PATTERN_RES,
     [stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 40] /XStep 50 /YStep 40"
             b" /Matrix [1 0 0 1 17 7.25] /Resources << >>", b"1 0 0 rg 5 5 30 20 re f 0 0 1 rg 38 28 8 8 re f")],
     None),
    ("pattern_tiling_uncolored", b"/CS0 cs 0 0.6 0 /P0 scn 10 10 180 130 re f",
     b"<< /Pattern << /P0 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> >>",
     [stream(b"/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 25 25] /XStep 25 /YStep 25"
             b" /Matrix [1 0 0 1 4 9] /Resources << >>", b"0 0 m 15 0 l 0 15 l f")], None),
    # Constant opacity: overlapping squares.
    ("alpha_fill_stroke", b"1 0 0 rg 20 20 100 80 re f /G0 gs 0 0 1 rg 0 1 0 RG 8 w 70 50 100 80 re B",
     b"<< /ExtGState << /G0 5 0 R >> >>", [b"<< /Type /ExtGState /ca 0.5 /CA 0.3 >>"], None),
] + [
    # Blending over the bare page is blending over a transparent backdrop
    # (the source shows unchanged); the page here paints its white first so
    # that every blend meets a painted backdrop.
    ("blend_" + mode.decode().lower(),
     b"1 g 0 0 200 150 re f 0.9 0.6 0.2 rg 10 10 180 60 re f 0.2 0.4 0.8 rg 10 80 180 60 re f /G0 gs 0.5 0.8 0.3 rg 60 0 80 150 re f",
     b"<< /ExtGState << /G0 5 0 R >> >>", [b"<< /Type /ExtGState /BM " + bm + b" >>"], None)
    for mode, bm in [(b"Multiply", b"/Multiply"), (b"Screen", b"[/Screen /Multiply]"), (b"Darken", b"/Darken"),
                     (b"Difference", b"/Difference")]
]
