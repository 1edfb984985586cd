#!/usr/bin/python3
"""Generates generated/ToolkitFontData.cpp: the ZapfDingbats and Symbol data
the toolkit's font model needs beyond the engine's tables.

- The built-in encoding of ZapfDingbats (code to glyph name) from the AFM of
  fonts-urw-base35's D050000L; codes 128 to 141, which that AFM fills with the
  parenthesis ornaments the published encoding leaves empty, are dropped.
- The ZapfDingbats glyph list (glyph name to Unicode): every named glyph of
  that AFM, its code decoded through Perl's AdobeZdingbat encoding
  (libperl's Encode::Symbol). The ornaments Perl still gives in the private
  area U+F8D7..U+F8E4 have had their own code points U+2768..U+2775 since
  Unicode 3.2; the list uses those.
- The Symbol code of each Unicode value: Perl's AdobeSymbol encoding decoded
  code by code, with the five values Adobe's table maps to a code a second
  time (Perl keeps one of each pair).
- The MacRomanEncoding names of the codes the engine's Latin set lacks (the
  mathematical signs and Greek letters of the Mac character set, and the
  Apple logo): python3-fonttools' fontTools.encodings.MacRoman.
Every table is sorted in byte order, the order of the lookups.
"""

import subprocess

from fontTools.encodings.MacRoman import MacRoman

import reslib

SCRIPT = "gen_toolkit_fonts.py"
AFM = "/usr/share/fonts/type1/urw-base35/D050000L.afm"
# MacRoman glyphs outside the Latin character set of text fonts.
MAC_NOT_LATIN = {"notequal", "infinity", "lessequal", "greaterequal", "partialdiff", "summation", "product",
                 "pi", "integral", "Omega", "radical", "approxequal", "Delta", "lozenge", "apple"}
SYMBOL_SECOND = {0x0020: 32, 0x00A0: 32, 0x00B5: 109, 0x03BC: 109, 0x0394: 68, 0x2206: 68,
                 0x03A9: 87, 0x2126: 87, 0x2044: 164, 0x2215: 164}


def perl_decode(encoding):
    """Unicode value of each code 0..255 of an Encode table (None where none)."""
    script = ('use Encode; for $c (0..255) { $u = decode("%s", chr($c), Encode::FB_DEFAULT);'
              ' printf "%%d %%d\\n", $c, ord($u); }' % encoding)
    out = subprocess.run(["perl", "-e", script], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        code, uv = (int(x) for x in line.split())
        if uv != 0xFFFD and not (code == 0 and uv == 0):
            values[code] = uv
    return values


def byte_key(name):
    return name.encode("ascii")


def main():
    afm = [(c, n) for c, _, n in reslib.parse_afm(AFM) if c >= 0 or n.startswith("a")]
    zapf_codes = perl_decode("AdobeZdingbat")
    encoding = {c: n for c, n in afm if 32 <= c <= 255 and not 128 <= c <= 141}
    assert len(encoding) == 188, len(encoding)
    glyphs = {}
    for code, name in afm:
        if code < 0 or name == "space":
            continue
        uv = zapf_codes[code]
        if 0xF8D7 <= uv <= 0xF8E4:
            uv = uv - 0xF8D7 + 0x2768
        glyphs[name] = uv
    assert len(glyphs) == 201 and glyphs["a96"] == 0x2775 and glyphs["a1"] == 0x2701, len(glyphs)

    symbol = {}
    for code, uv in perl_decode("AdobeSymbol").items():
        if code >= 32:
            symbol.setdefault(uv, code)
    symbol.update(SYMBOL_SECOND)
    assert len(set(symbol.values())) == 189 and len(symbol) == 194, (len(symbol), len(set(symbol.values())))
    assert symbol[0x03B1] == 97 and symbol[0x20AC] == 160

    # The Latin set's MacRoman codes, as gen_glyph_tables.py builds them: every
    # name of the set that the glyph list knows.
    mac_extra = [(c, MacRoman[c]) for c in range(128, 256)
                 if MacRoman[c] in MAC_NOT_LATIN]
    assert len(mac_extra) == 15, mac_extra

    body = ["#include <cstdint>\n\n#include \"resources/CorvaneToolkitFontData.h\"\n\n",
            "namespace engine {\n\n"]
    body.append("extern const char* const kZapfDingbatsEncoding[256] = {\n")
    for i in range(0, 256, 8):
        body.append("  " + ", ".join('"%s"' % encoding.get(c, "") for c in range(i, i + 8)) + ",\n")
    body.append("};\n\n")
    body.append("extern const TGlyphUnicode kZapfDingbatsGlyphList[%d] = {\n" % len(glyphs))
    for name in sorted(glyphs, key=byte_key):
        body.append('  {"%s", 0x%04X},\n' % (name, glyphs[name]))
    body.append("};\n\n")
    body.append("extern const TUnicodeCode kSymbolUnicodeCodes[%d] = {\n" % len(symbol))
    for uv in sorted(symbol):
        body.append("  {0x%04X, %d},\n" % (uv, symbol[uv]))
    body.append("};\n\n")
    body.append("extern const TCodeName kMacRomanExtraNames[%d] = {\n" % len(mac_extra))
    for code, name in mac_extra:
        body.append('  {%d, "%s"},\n' % (code, name))
    body.append("};\n\n}  // namespace engine\n")
    reslib.write_source("ToolkitFontData.cpp", SCRIPT, "".join(body))


if __name__ == "__main__":
    main()
