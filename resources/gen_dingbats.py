#!/usr/bin/python3
"""Generates generated/DingbatsFont.cpp: the built-in dingbats TrueType font,
zlib-compressed.

Source: fonts-urw-base35's D050000L (the OpenType/CFF file for the outlines,
the AFM for the built-in encoding), converted with python3-fonttools to
TrueType outlines at 2048 units per em. The glyph order follows the usual
TrueType start (.notdef, .null, nonmarkingreturn, space), and the font gets
exactly two cmaps: (1,0) format 0 over the built-in codes and (3,0) format 4
over U+F000 plus each code, as symbol fonts are mapped.
"""

import io
import zlib

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.scaleUpem import scale_upem
from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4

import reslib

SCRIPT = "gen_dingbats.py"
OTF = "/usr/share/fonts/opentype/urw-base35/D050000L.otf"
AFM = "/usr/share/fonts/type1/urw-base35/D050000L.afm"


def to_truetype(font):
    source_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    order = [".notdef", ".null", "nonmarkingreturn"] + [g for g in source_order if g != ".notdef"]
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    hmtx = font["hmtx"].metrics
    for name in order:
        pen = TTGlyphPen(None)
        if name in glyph_set:
            # Cubic to quadratic within a tenth of a unit; TrueType contours
            # run the other way round from PostScript ones.
            glyph_set[name].draw(Cu2QuPen(pen, max_err=0.1, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    hmtx[".null"] = (0, 0)
    hmtx["nonmarkingreturn"] = (hmtx["space"][0], 0)

    del font["CFF "]
    for tag in ("DSIG", "PCLT"):
        if tag in font:
            del font[tag]
    font.setGlyphOrder(order)
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    font.sfntVersion = "\x00\x01\x00\x00"
    font["head"].glyphDataFormat = 0

    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    maxp.numGlyphs = len(order)

    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    return order


def build_cmaps(font):
    codes = {}
    for code, _, name in reslib.parse_afm(AFM):
        if code >= 0:
            codes[code] = name
    mac = cmap_format_0(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = dict(codes)
    win = cmap_format_4(4)
    win.platformID, win.platEncID, win.language = 3, 0, 0
    win.cmap = {0xF000 + code: name for code, name in codes.items()}
    table = newTable("cmap")
    table.tableVersion = 0
    table.tables = [mac, win]
    font["cmap"] = table


def main():
    font = TTFont(OTF)
    order = to_truetype(font)
    scale_upem(font, 2048)
    build_cmaps(font)
    buf = io.BytesIO()
    font.save(buf)
    data = buf.getvalue()
    check = TTFont(io.BytesIO(data))
    assert check["head"].unitsPerEm == 2048 and len(check.getGlyphOrder()) == len(order) == 205
    print(f"dingbats font: {len(data)} bytes, {len(order)} glyphs")
    body = ('#include "resources/CorvaneResources.h"\n\nnamespace engine {\n\n'
            "// The dingbats TrueType font, zlib-compressed.\n"
            + reslib.byte_array("kDingbatsFontData", zlib.compress(data, 9))
            + "\n}  // namespace engine\n")
    reslib.write_source("DingbatsFont.cpp", SCRIPT, body)


if __name__ == "__main__":
    main()
