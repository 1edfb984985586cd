#!/usr/bin/python3
"""Generates generated/WriterFontData.cpp: data of the fonts the content
writer puts into documents.

- The widths of the ZapfDingbats standard font for codes 32 to 254 of its
  built-in encoding (0 where it has no glyph): the AFM of fonts-urw-base35's
  D050000L, which carries the published metrics.
- The Differences array texts of the one-byte Windows and OEM code pages a
  TrueType font can be drawn in. Characters come from Python's codecs of the
  code pages; glyph names from python3-fonttools' glyph lists: the name of
  the Adobe Glyph List for New Fonts when it has one, else the Adobe Glyph
  List's "afii" name when there is one (Cyrillic, Hebrew, Arabic), else its
  first name. A code is listed when the code page places there a character
  whose name differs from WinAnsiEncoding's, and always for the codes whose
  characters old readers did not know in WinAnsiEncoding (128, 142, 149, 153,
  158, 160, where the no-break space is named "space"); the soft hyphen and
  codes the code page leaves undefined are left out, except in
  code page 1250, whose array runs over every code from 128 (undefined codes
  carry /space).
"""

from fontTools import agl

import reslib

SCRIPT = "gen_writer_fonts.py"
AFM = "/usr/share/fonts/type1/urw-base35/D050000L.afm"

CODE_PAGES = {
    437: (128, 255), 850: (128, 255), 852: (128, 255), 874: (161, 247),
    1250: (128, 255), 1251: (128, 255), 1252: (128, 160), 1253: (128, 254),
    1254: (128, 254), 1255: (128, 254), 1257: (128, 255), 1258: (128, 254),
}
ALWAYS = {128, 142, 149, 153, 158, 160}


def legacy_names():
    names = {}
    for line in agl._aglText.splitlines():
        if not line or line.startswith("#"):
            continue
        name, value = line.split(";")
        codes = value.split()
        if len(codes) != 1:
            continue
        names.setdefault(int(codes[0], 16), []).append(name)
    return names


LEGACY = legacy_names()


def glyph_name(ch):
    u = ord(ch)
    if u in agl.UV2AGL:
        return agl.UV2AGL[u]
    options = LEGACY.get(u, [])
    for n in options:
        if n.startswith("afii"):
            return n
    if options:
        return options[0]
    return "uni%04X" % u


def decode(code, cp):
    try:
        return bytes([code]).decode("cp%d" % cp)
    except UnicodeDecodeError:
        return None


def winansi_name(code):
    if code in (160, 173):
        return None
    ch = decode(code, 1252)
    return glyph_name(ch) if ch else None


def differences(cp):
    first, last = CODE_PAGES[cp]
    entries = []
    for code in range(first, last + 1):
        ch = decode(code, cp)
        if ch is None or ord(ch) < 32:
            if cp == 1250:
                entries.append((code, "space"))
            continue
        if ch == "\u00ad" and cp != 1250:
            continue  # the soft hyphen WinAnsiEncoding has at 173 too
        name = "space" if code == 160 else "hyphen" if ch == "\u00ad" else glyph_name(ch)
        if cp == 1250 or code in ALWAYS or name != winansi_name(code):
            entries.append((code, name))
    parts = []
    previous = None
    for code, name in entries:
        if previous is None or code != previous + 1:
            parts.append(str(code))
        parts.append("/" + name)
        previous = code
    # Code page 1250's array has always been written without a blank after "[".
    opening = "[" if cp == 1250 else "[ "
    return opening + " ".join(parts) + " ]", len(entries)


def zapf_widths():
    widths = [0] * 223
    for code, width, _ in reslib.parse_afm(AFM):
        if 32 <= code <= 254:
            widths[code - 32] = width
    return widths


def main():
    body = ["#include <cstdint>\n\n#include \"resources/CorvaneWriterFontData.h\"\n\n",
            "namespace engine {\n\n"]
    widths = zapf_widths()
    assert widths[0] == 278 and widths[1] == 974 and widths[254 - 32] == 918
    body.append("extern const int16_t kZapfDingbatsWidths[223] = {\n")
    for i in range(0, len(widths), 16):
        body.append("  " + ",".join(str(w) for w in widths[i:i + 16]) + ",\n")
    body.append("};\n\n")
    body.append("extern const TCodePageDifferences kCodePageDifferences[%d] = {\n" % len(CODE_PAGES))
    for cp in sorted(CODE_PAGES):
        text, count = differences(cp)
        print(cp, count)
        body.append("  {%d, %d,\n   \"%s\"},\n" % (cp, count, text))
    body.append("};\n\n}  // namespace engine\n")
    reslib.write_source("WriterFontData.cpp", SCRIPT, "".join(body))


if __name__ == "__main__":
    main()
