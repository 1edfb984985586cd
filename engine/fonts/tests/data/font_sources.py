"""Prints the public data the built-in font tables were generated from, one
record a line, for the tests to compare with: every glyph-list name with its
first code point, and the StandardEncoding and MacRoman names by code."""
from fontTools.agl import LEGACY_AGL2UV
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding

for name, values in LEGACY_AGL2UV.items():
    print("agl", name, "%04X" % values[0])
for code, name in enumerate(StandardEncoding):
    print("std", code, name)
for code, name in enumerate(MacRoman):
    print("mac", code, name)
