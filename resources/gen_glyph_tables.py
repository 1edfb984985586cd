#!/usr/bin/python3
"""Generates generated/GlyphTables.cpp: the Latin, Symbol and MacExpert glyph
tables, the twelve standard width columns and the compressed glyph list.

Sources (all from Debian packages):
  python3-fonttools  fontTools.agl (Adobe Glyph List and AGLFN),
                     fontTools.encodings (StandardEncoding, MacRoman)
  python3-pil        PIL.PdfParser.PDFDocEncoding (the special PDFDoc codes)
  fonts-urw-base35   AFM files: widths, Symbol codes and widths
  libgs10-common     Resource/Init/gs_mex_e.ps (MacExpertEncoding); pass its
                     folder with --gs-init when the package is not installed
Python's cp1252 codec gives WinAnsiEncoding.
"""

import argparse
import glob
import os
import re
import sys
import zlib

from fontTools.agl import LEGACY_AGL2UV, UV2AGL
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding
from PIL.PdfParser import PDFDocEncoding

import reslib

SCRIPT = "gen_glyph_tables.py"
AFM_DIR = "/usr/share/fonts/type1/urw-base35"

# The twelve standard Latin fonts, in the engine's font-number order, with
# the URW AFM that carries their metrics.
STANDARD_FONTS = [
    ("Courier", "NimbusMonoPS-Regular"),
    ("Courier-Bold", "NimbusMonoPS-Bold"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Helvetica", "NimbusSans-Regular"),
    ("Helvetica-Bold", "NimbusSans-Bold"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Times-Roman", "NimbusRoman-Regular"),
    ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
]

# The published core metrics lack "Euro"; these are the widths the engine
# gives it. They also give Helvetica's "fraction" 167 where URW has 278.
EURO_WIDTH = {"Courier": 600, "Helvetica": 556, "Times": 500}
HELVETICA_FRACTION = 167


def agl_value(name):
    return LEGACY_AGL2UV[name][0]


def glyph_name_of(uv):
    """The AGLFN name of a code point, else the one legacy glyph-list name
    that maps to it alone."""
    name = UV2AGL.get(uv)
    if name is not None:
        return name
    legacy = [n for n, v in LEGACY_AGL2UV.items() if v == [uv]]
    return legacy[0] if len(legacy) == 1 else None


def byte_key(name):
    return name.encode("ascii")


def latin_table():
    """Rows (name, unicode, std, mac, win, pdf) of the Latin character set:
    every glyph that PDFDocEncoding defines, which is the union of the four
    encodings' Latin glyphs."""
    pdf = {}
    for code in range(24, 256):
        ch = PDFDocEncoding.get(code, chr(code))
        name = glyph_name_of(ord(ch)) if not 0x7F <= ord(ch) <= 0xA0 and ord(ch) != 0xAD else None
        if name is not None and name not in pdf:
            pdf[name] = code

    def first_codes(names_by_code):
        codes = {}
        for code, name in enumerate(names_by_code):
            if name in pdf and name not in codes:
                codes[name] = code
        return codes

    std = first_codes(StandardEncoding)
    # fontTools' MacRoman also names the old system glyphs below 32.
    mac = first_codes([None] * 32 + list(MacRoman[32:]))
    win_names = []
    for code in range(256):
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            win_names.append(None)
            continue
        win_names.append(glyph_name_of(ord(ch)) if code >= 32 else None)
    win = first_codes(win_names)

    rows = []
    for name in sorted(pdf, key=byte_key):
        uni = 0x002D if name == "minus" else agl_value(name)
        rows.append((name, uni, std.get(name, -1), mac.get(name, -1),
                     win.get(name, -1), pdf[name]))
    counts = [sum(1 for r in rows if r[i] >= 0) for i in range(2, 6)]
    assert len(rows) == 229 and counts == [149, 207, 216, 229], (len(rows), counts)
    assert set(n for n in StandardEncoding if n != ".notdef") <= set(pdf)
    return rows


def afm_widths(afm):
    return {name: width for _, width, name in reslib.parse_afm(os.path.join(AFM_DIR, afm + ".afm"))}


def width_rows(latin):
    rows = []
    for font, afm in STANDARD_FONTS:
        widths = afm_widths(afm)
        family = font.split("-")[0]
        row = []
        for name, *_ in latin:
            if name == "Euro":
                row.append(EURO_WIDTH[family])
            elif name == "fraction" and family == "Helvetica":
                row.append(HELVETICA_FRACTION)
            else:
                row.append(widths[name])
        rows.append(row)
    return rows


def symbol_table():
    """Rows (name, code, unicode, width) of the Symbol font's encoded glyphs
    except "apple", which the standard set leaves out."""
    rows = []
    for code, width, name in reslib.parse_afm(os.path.join(AFM_DIR, "StandardSymbolsPS.afm")):
        if code < 0 or name == "apple":
            continue
        rows.append((name, code, agl_value(name), width))
    rows.sort(key=lambda r: byte_key(r[0]))
    assert len(rows) == 189, len(rows)
    return rows


def macexpert_table(gs_init):
    """Rows (name, code): the engine carries the MacExpert names up to
    "Yacutesmall" and from "seveninferior" on, in byte order."""
    if gs_init is None:
        found = glob.glob("/usr/share/ghostscript/*/Resource/Init")
        if not found:
            sys.exit("gs_mex_e.ps not found: install libgs10-common or pass --gs-init")
        gs_init = found[0]
    text = open(os.path.join(gs_init, "gs_mex_e.ps"), encoding="latin-1").read()
    body = text.split("/MacExpertEncoding", 1)[1].split("packedarray", 1)[0]
    names = re.findall(r"/([^\s/\[\]]+)", body)
    assert len(names) == 256
    codes = {}
    for code, name in enumerate(names):
        if name != ".notdef" and name not in codes:
            codes[name] = code
    rows = [(n, codes[n]) for n in sorted(codes, key=byte_key)
            if byte_key(n) <= b"Yacutesmall" or byte_key(n) >= b"seveninferior"]
    assert len(rows) == 93, len(rows)
    return rows


def glyph_list_bytes():
    """The glyph list: a 58-entry index of 24-bit 1-based positions by first
    character "A".."z", then entries (length, name, 16-bit LE value) in byte
    order of the names."""
    names = sorted(LEGACY_AGL2UV, key=byte_key)
    entries = bytearray()
    first_pos = {}
    index_size = 58 * 3
    for name in names:
        first = name.encode("ascii")[0]
        first_pos.setdefault(first, index_size + len(entries) + 1)
        value = agl_value(name)
        assert value <= 0xFFFF and len(name) < 256
        entries += bytes([len(name)]) + name.encode("ascii") + value.to_bytes(2, "little")
    index = bytearray()
    for ch in range(65, 123):
        nxt = ch
        while nxt not in first_pos and nxt < 123:
            nxt += 1
        pos = first_pos.get(nxt, index_size + len(entries) + 1)
        index += pos.to_bytes(3, "little")
    data = bytes(index + entries)
    assert len(data) == 62992, len(data)
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gs-init", help="folder holding gs_mex_e.ps")
    args = parser.parse_args()

    latin = latin_table()
    widths = width_rows(latin)
    symbol = symbol_table()
    expert = macexpert_table(args.gs_init)
    glyph_list = zlib.compress(glyph_list_bytes(), 9)

    out = ['#include "resources/CorvaneResources.h"\n\nnamespace engine {\n']
    out.append("extern const TLatinGlyph kLatinGlyphs[kLatinGlyphCount] = {")
    for name, uni, std, mac, win, pdf in latin:
        out.append(f'  {{"{name}", 0x{uni:04X}, {std}, {mac}, {win}, {pdf}}},')
    out.append("};\n")
    out.append("extern const int16_t kStandardWidths[12][kLatinGlyphCount] = {")
    for (font, _), row in zip(STANDARD_FONTS, widths):
        out.append(f"  // {font}")
        out.append("  {" + ",".join(str(w) for w in row) + "},")
    out.append("};\n")
    out.append("extern const TSymbolGlyph kSymbolGlyphs[kSymbolGlyphCount] = {")
    for name, code, uni, width in symbol:
        out.append(f'  {{"{name}", {code}, 0x{uni:04X}, {width}}},')
    out.append("};\n")
    out.append("extern const TExpertGlyph kMacExpertGlyphs[kMacExpertGlyphCount] = {")
    for name, code in expert:
        out.append(f'  {{"{name}", {code}}},')
    out.append("};\n")
    out.append("// The glyph list, zlib-compressed.")
    out.append(reslib.byte_array("kGlyphListData", glyph_list))
    out.append("}  // namespace engine\n")
    reslib.write_source("GlyphTables.cpp", SCRIPT, "\n".join(out))


if __name__ == "__main__":
    main()
