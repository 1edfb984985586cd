#!/usr/bin/python3
"""Writes the small fonts the font tests read. Run with /usr/bin/python3 (it
needs fontTools); the outputs are committed beside this script."""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTCollection, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent, GlyphCoordinates

HERE = os.path.dirname(os.path.abspath(__file__))


def simple(points, ends):
    """A simple glyph from (x, y, on-curve) points and contour end indices."""
    g = Glyph()
    g.numberOfContours = len(ends)
    g.coordinates = GlyphCoordinates([(x, y) for x, y, _ in points])
    g.flags = bytearray(1 if on else 0 for _, _, on in points)
    g.endPtsOfContours = list(ends)
    g.program = None
    from fontTools.ttLib.tables import ttProgram
    g.program = ttProgram.Program()
    g.program.fromBytecode(b"")
    return g


def empty():
    g = Glyph()
    g.numberOfContours = 0
    return g


def component(name, dx=0, dy=0, scale=None, points=None):
    c = GlyphComponent()
    c.glyphName = name
    c.flags = 0
    if points is not None:
        c.firstPt, c.secondPt = points
    else:
        c.x, c.y = dx, dy
    if scale is not None:
        c.transform = [[scale, 0], [0, scale]]
    return c


def composite(*components):
    g = Glyph()
    g.numberOfContours = -1
    g.components = list(components)
    return g


def outline_font():
    order = [".notdef", "space", "A", "O", "ring", "square", "half", "nested", "matched", "alpha", "loop"]
    glyphs = {
        ".notdef": simple([(0, 0, 1), (500, 0, 1), (500, 700, 1), (0, 700, 1)], [3]),
        "space": empty(),
        # Straight lines only.
        "A": simple([(0, 0, 1), (500, 700, 1), (1000, 0, 1)], [2]),
        # First point off-curve, last on-curve: the contour starts at the last.
        "O": simple([(0, 0, 0), (100, 0, 1), (100, 100, 0), (0, 100, 1)], [3]),
        # Every point off-curve: starts midway between the last and the first.
        "ring": simple([(0, 500, 0), (500, 1000, 0), (1000, 500, 0), (500, 0, 0)], [3]),
        # on, off, off, on: an implied point between the two off-curve points.
        "square": simple([(0, 0, 1), (100, 0, 0), (200, 100, 0), (200, 200, 1)], [3]),
        # A at half size, moved right.
        "half": composite(component("A", 100, 0, scale=0.5)),
        # A composite of a composite.
        "nested": composite(component("half", 0, 300)),
        # A, then a second A whose point 0 lands on point 1 of the first.
        "matched": composite(component("A"), component("A", points=(1, 0))),
        "alpha": simple([(0, 0, 1), (10, 0, 1), (10, 10, 1)], [2]),
        # A composite that names itself: drawn to the depth limit, not forever.
        "loop": composite(component("A", 10, 0)),
    }
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x4F: "O", 0x3B1: "alpha", 0xE000: "ring"})
    fb.setupGlyf(glyphs)
    advances = {n: 100 * (i + 1) for i, n in enumerate(order)}
    fb.setupHorizontalMetrics({n: (advances[n], 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Outline Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    font = fb.font
    # Make "loop" name itself (fontTools refuses to build such a glyph).
    font["glyf"]["loop"].components[0].glyphName = "loop"
    font.recalcBBoxes = False
    # A Macintosh (1,0) subtable of format 0 as well.
    mac = CmapSubtable.newSubtable(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {0x41: "A", 0x4F: "O", 0x20: "space"}
    font["cmap"].tables.append(mac)
    return font


def symbolic_font():
    order = [".notdef", "space"] + ["g%d" % i for i in range(2, 12)] + ["target"]
    glyphs = {n: simple([(0, 0, 1), (i * 10, 0, 1), (0, i * 10, 1)], [2]) for i, n in enumerate(order)}
    glyphs["space"] = empty()
    fb = FontBuilder(2048, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (1024, 0) for n in order})
    fb.setupHorizontalHeader(ascent=1600, descent=-448)
    fb.setupNameTable({"familyName": "Symbol Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost(keepGlyphNames=False)  # post 3.0: no names
    sym = CmapSubtable.newSubtable(4)
    sym.platformID, sym.platEncID, sym.language = 3, 0, 0
    sym.cmap = {0xF041: "target", 0xF020: "space"}
    fb.font["cmap"].tables = [sym]
    return fb.font


def cff_font():
    fb = FontBuilder(1000, isTTF=False)
    order = [".notdef", "A"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A"})
    strings = {}
    for name in order:
        pen = T2CharStringPen(500, None)
        pen.moveTo((0, 0))
        pen.lineTo((500, 700))
        pen.curveTo((600, 600), (700, 300), (1000, 0))
        pen.closePath()
        strings[name] = pen.getCharString()
    fb.setupCFF("CffTest", {"FullName": "Cff Test"}, strings, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Cff Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def main():
    outline = outline_font()
    outline.save(os.path.join(HERE, "outline.ttf"))
    symbolic = symbolic_font()
    symbolic.save(os.path.join(HERE, "symbolic.ttf"))
    cff_font().save(os.path.join(HERE, "cff.otf"))
    collection = TTCollection()
    collection.fonts = [outline_font(), symbolic_font()]
    collection.save(os.path.join(HERE, "pair.ttc"))


if __name__ == "__main__":
    main()
