#!/usr/bin/python3
"""Builds the Type 1 and CFF fixtures of the font-program tests from the
texts beside this script and the installed URW fonts.

  type1/fixture.txt        -> fixture.pfb, fixture.pfa (hexadecimal eexec),
                              fixture_raw.t1 (binary eexec without segments)
  type1/fixture_leniv.txt  -> fixture_leniv.pfb (lenIV -1: plain charstrings)
  NimbusSans-Regular.otf   -> nimbus_subset.otf (OpenType-CFF, four glyphs)
                              and nimbus_subset.cff (its bare CFF table)

Needs t1asm (t1utils) and python3-fonttools; the outputs are committed.
"""

import os
import struct
import subprocess

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
T1 = os.path.join(HERE, "type1")
URW = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"


def t1asm(src, dst, form):
    subprocess.run(["t1asm", form, os.path.join(T1, src), os.path.join(T1, dst)], check=True)


def pfb_to_raw(pfb, raw):
    """Joins the segments of a PFB file: clear text, binary, trailer."""
    data = open(os.path.join(T1, pfb), "rb").read()
    out, pos = b"", 0
    while pos + 2 <= len(data) and data[pos] == 128 and data[pos + 1] != 3:
        size = struct.unpack("<I", data[pos + 2:pos + 6])[0]
        out += data[pos + 6:pos + 6 + size]
        pos += 6 + size
    open(os.path.join(T1, raw), "wb").write(out)


def main():
    t1asm("fixture.txt", "fixture.pfb", "--pfb")
    t1asm("fixture.txt", "fixture.pfa", "--pfa")
    pfb_to_raw("fixture.pfb", "fixture_raw.t1")
    t1asm("fixture_leniv.txt", "fixture_leniv.pfb", "--pfb")

    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    font = TTFont(URW)
    sub = subset.Subsetter(options)
    sub.populate(glyphs=["A", "Aacute", "B", "period"])
    sub.subset(font)
    otf = os.path.join(HERE, "nimbus_subset.otf")
    font.save(otf)
    open(os.path.join(HERE, "nimbus_subset.cff"), "wb").write(TTFont(otf).getTableData("CFF "))


if __name__ == "__main__":
    main()
