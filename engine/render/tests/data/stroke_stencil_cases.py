"""Render comparison cases for subpaths of one point (zero-length segments,
a point closed on itself) under each line cap, and for stencil masks
painted with a pattern (an image XObject, an inline image and a Type 3
glyph drawn as one). Imported by make_render_cases.py; each case is a
one-page 200 x 150 PDF built by paint_cases.pdf.

A subpath of one point is stroked as a dot with round caps and not at all
with butt or square caps; the pattern shows through a stencil as it shows
in a rectangle.
"""
from paint_cases import stream

# Every shape of one point beside a plain line, so a blank page cannot pass:
# m l, m h, m l h, a curve that stays put, and two points in one path.
POINTS = (b"%d J 24 w 30 110 m 30 110 l S 70 110 m h S 110 110 m 110 110 l h S "
          b"150 110 m 150 110 150 110 150 110 c S 30 60 m 30 60 l 70 60 m 70 60 l S "
          b"4 w 110 60 m 180 30 l S")
# The same under a turned and enlarged matrix, and closed with s.
TURNED = (b"q 0.866 0.5 -0.5 0.866 100 40 cm %d J 30 w 0 0 m 0 0 l s 60 0 m h S "
          b"2 w -40 60 m 40 60 l S Q")

# (name, content, the reference that draws it: "-" both, or the one of them
# that does). MuPDF draws no dot for a point closed on itself (m h).
STROKE_CASES = [
    ("points_butt", POINTS % 0, "-"),
    ("points_round", POINTS % 1, "pdftoppm"),
    ("points_square", POINTS % 2, "-"),
    ("points_turned_butt", TURNED % 0, "-"),
    ("points_turned_round", TURNED % 1, "pdftoppm"),
    ("points_turned_square", TURNED % 2, "-"),
    # One wide butt-capped point closed with s next to a filled box: the box
    # alone shows.
    ("point_wide_butt", b"q 1 0 0 1 50 75 cm 1 1 1 rg 0 0 0 RG 0 J 0 j 260 w 0 0 m 0 0 l s Q "
                        b"q 1 0 0 rg 100 60 60 20 re B* Q", "-"),
]

# A 16 x 16 stencil (sample 0 paints): a ring with a bar across it.
def _mask():
    rows = []
    for y in range(16):
        bits = 0
        for x in range(16):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            paint = 16 <= d <= 56 or (7 <= y <= 8 and 2 <= x <= 13)
            bits = (bits << 1) | (0 if paint else 1)
        rows.append(bytes([bits >> 8, bits & 255]))
    return b"".join(rows)


MASK = _mask()
MASK_DICT = b"/Type /XObject /Subtype /Image /ImageMask true /Width 16 /Height 16 /BitsPerComponent 1"
# Horizontal red to blue, over the stencil's width.
AXIAL = (b"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] "
         b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >>")
# A coloured cell of 16 x 10 in four parts that cover it (pdftoppm paints
# the uncovered part of a cell black inside a stencil); its rows meet on
# whole pixels of the page.
TILE = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 16 10] /XStep 16 /YStep 10 "
              b"/Resources << >>", b"1 0.5 0 rg 0 0 8 5 re f 0 0.6 0.2 rg 8 5 8 5 re f 1 1 0 rg 8 0 8 5 re f "
              b"0 0 1 rg 0 5 8 5 re f")
INLINE = b"BI /IM true /W 16 /H 16 /BPC 1 ID\n" + MASK + b"\nEI"
# A Type 3 glyph of 100 x 100 glyph units drawn by an inline stencil.
GLYPH = stream(b"", b"100 0 0 0 100 112 d1 q 100 0 0 112 0 0 cm " + INLINE + b" Q")
TYPE3 = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 112] /FontMatrix [0.01 0 0 0.01 0 0] "
         b"/CharProcs << /a 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
         b"/FirstChar 97 /LastChar 97 /Widths [100] /Resources << >> >>")

RES = b"<< /Pattern << /P1 5 0 R /P2 6 0 R >> /XObject << /Im 7 0 R >> /Font << /F1 9 0 R >> >>"
OBJECTS = [AXIAL, TILE, stream(MASK_DICT + b" ", MASK), GLYPH, TYPE3]

# Each fills the stencil 160 x 112 at 20 20 with a pattern. pdftoppm paints
# the whole page dark for the Type 3 glyph, and puts tiling cells a pixel
# lower than MuPDF and the anti-aliased canvas do.
STENCIL_CASES = [
    ("stencil_xobject_shading", b"/Pattern cs /P1 scn q 160 0 0 112 20 20 cm /Im Do Q", "-"),
    ("stencil_inline_shading", b"/Pattern cs /P1 scn q 160 0 0 112 20 20 cm " + INLINE + b" Q", "-"),
    ("stencil_type3_shading", b"/Pattern cs /P1 scn BT /F1 160 Tf 1 0 0 0.625 20 20 Tm (a) Tj ET", "mutool"),
    ("stencil_xobject_tiling", b"/Pattern cs /P2 scn q 160 0 0 112 20 20 cm /Im Do Q", "mutool"),
    ("stencil_inline_tiling", b"/Pattern cs /P2 scn q 160 0 0 112 20 20 cm " + INLINE + b" Q", "mutool"),
]
