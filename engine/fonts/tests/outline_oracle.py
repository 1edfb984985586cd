#!/usr/bin/python3
"""Prints every glyph of a Type 1 or CFF font as fontTools draws it, in the
line format of "pdfprobe outline": a line "glyph NAME", then "M x y",
"L x y", "C x1 y1 x2 y2 x y" and "Z" lines, then "advance N"."""

import sys

from fontTools.pens.basePen import AbstractPen


class LinePen(AbstractPen):
    def __init__(self):
        self.lines = []
        self.open = False

    def moveTo(self, p):
        self.lines.append("M %g %g" % p)
        self.open = True

    def lineTo(self, p):
        self.lines.append("L %g %g" % p)

    def curveTo(self, *points):
        assert len(points) == 3
        self.lines.append("C " + " ".join("%g %g" % p for p in points))

    def qCurveTo(self, *points):
        raise ValueError("quadratic curve in a CFF or Type 1 glyph")

    def closePath(self):
        if self.open:
            self.lines.append("Z")
        self.open = False

    endPath = closePath

    def addComponent(self, name, transform):
        raise ValueError("component")


def glyph_set(path):
    with open(path, "rb") as f:
        head = f.read(4)
    if head == b"OTTO" or head[:1] == b"\x01":
        from fontTools.ttLib import TTFont
        if head == b"OTTO":
            font = TTFont(path)
            return font.getGlyphOrder(), font.getGlyphSet()
        import io
        from fontTools.cffLib import CFFFontSet
        cff = CFFFontSet()
        with open(path, "rb") as f:
            cff.decompile(io.BytesIO(f.read()), None)
        top = cff[cff.fontNames[0]]
        return top.charset, top.CharStrings
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    gs = font.getGlyphSet()
    return list(gs.keys()), gs


def main():
    order, gs = glyph_set(sys.argv[1])
    out = []
    for name in order:
        g = gs[name]
        pen = LinePen()
        g.draw(pen)
        pen.closePath()
        width = g.width  # set by drawing for bare CFF charstrings
        out.append("glyph " + name)
        out.extend(pen.lines)
        out.append("advance %g" % width)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
