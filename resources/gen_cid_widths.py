#!/usr/bin/python3
"""Generates generated/CIDWidths.cpp: the built-in width table of the
Japanese substitute font, keyed by Unicode code point.

Layout (zlib-compressed): rows of 513 bytes, each a high byte H followed by
256 big-endian 16-bit widths for the code points H*256 + 0..255; 0 means
"no width". Rows for the high bytes 0x00, 0x20, 0x03, 0x01, 0xFB and 0xFF,
in that order. The widths are those of the Helvetica metrics (NimbusSans-
Regular.afm of fonts-urw-base35, names mapped to code points through the
glyph list), with Helvetica's "fraction" at its standard 167, and 500 for
the half-width forms U+FF61..U+FF9F.
"""

import re
import sys
import zlib

from fontTools.agl import LEGACY_AGL2UV

import reslib

SCRIPT = "gen_cid_widths.py"
AFM = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm"
ROWS = [0x00, 0x20, 0x03, 0x01, 0xFB, 0xFF]
HALF_WIDTH = range(0xFF61, 0xFFA0)


def code_point(name):
    """The glyph list's (first) code point of a name, or that of a uniXXXX
    name; None for anything else."""
    if name in LEGACY_AGL2UV:
        return LEGACY_AGL2UV[name][0]
    m = re.fullmatch(r"uni([0-9A-F]{4})", name)
    return int(m.group(1), 16) if m else None


def main():
    widths = {}
    for _code, width, name in reslib.parse_afm(AFM):
        uv = code_point(name)
        if uv is None or uv >> 8 not in ROWS or uv in widths:
            continue
        widths[uv] = 167 if name == "fraction" else width
    for uv in HALF_WIDTH:
        widths[uv] = 500
    expected = {0x20: 278, 0x30: 556, 0x41: 667, 0x61: 556, 0xFB01: 500, 0xFF61: 500}
    for uv, w in expected.items():
        if widths.get(uv) != w:
            sys.exit(f"unexpected width {widths.get(uv)} for U+{uv:04X}")
    data = bytearray()
    for high in ROWS:
        data.append(high)
        for low in range(256):
            w = widths.get(high << 8 | low, 0)
            data += w.to_bytes(2, "big")
    packed = zlib.compress(bytes(data), 9)
    body = ('#include "resources/CorvaneResources.h"\n\nnamespace engine {\n\n'
            f"// {len(widths)} widths in {len(ROWS)} rows, zlib-compressed.\n")
    body += reslib.byte_array("kCIDWidthsData", packed)
    body += "\n}  // namespace engine\n"
    reslib.write_source("CIDWidths.cpp", SCRIPT, body)


if __name__ == "__main__":
    main()
