#!/usr/bin/python3
"""Writes one-page PDFs of vertical writing and of font programs whose own
FontMatrix slants their glyphs, for comparison with other renderers.

usage: vertical_text_cases.py OUTDIR

Vertical writing: DejaVu Sans cut down to the shown letters, embedded as a
CID-keyed TrueType font, under Identity-V, under the predefined
UniJIS-UCS2-V CMap (its CIDs mapped to the font's glyphs by a CIDToGIDMap)
and under an embedded CMap that states /WMode 1; each without W2 (the
default vertical metrics) and with DW2 and W2. Each page shows one column of
text in two pieces, the second continuing where the first ended.

Slanted font programs: Nimbus Sans as a bare CFF program (FontFile3) and as
a Type 1 program (FontFile) with a FontMatrix that slants the glyphs.

A far font program: the CFF program with a FontMatrix that moves its glyphs
by 1e15 text space units, shown beside a filled rectangle (the only ink).

Writes OUTDIR/NAME.pdf for each case and OUTDIR/cases.tsv with one line per
case: name, file, and the text the page shows. Cases whose fonts or CMap
files are not installed are left out.
"""
import io
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
T1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
AFM = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm"
CMAPS = "/usr/share/poppler/cMap/Adobe-Japan1"

TEXT = "Hamburg"
FIRST = "Ham"  # the first piece; the second shows the rest
SLANT = b"[0.001 0 0.00035 0.001 0 0]"


def pdf(objects):
    """objects: bodies (bytes) or (dictionary, stream data); 1 is the catalog."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i
        if isinstance(body, tuple):
            d, data = body
            out += d[:-2] + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        else:
            out += body
        out += b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def page(content, font_objects):
    """A 200 x 200 page whose font F1 is font_objects[0]; "@k" in a font
    object refers to its k-th object."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            (b"<< >>", content)]
    base = len(objs) + 1

    def fix(b):
        for k in range(len(font_objects) - 1, -1, -1):
            b = b.replace(b"@%d" % k, b"%d 0 R" % (base + k))
        return b
    for o in font_objects:
        objs.append((fix(o[0]), o[1]) if isinstance(o, tuple) else fix(o))
    return pdf(objs)


def dejavu(text):
    font = TTFont(TTF)
    opts = subset.Options()
    opts.layout_features = []
    opts.notdef_outline = True
    opts.retain_gids = True
    opts.name_IDs = []
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm
    gids = {ch: font.getGlyphID(cmap[ord(ch)]) for ch in text}
    widths = {ch: round(font["hmtx"][cmap[ord(ch)]][0] * 1000 / upem) for ch in text}
    return buf.getvalue(), gids, widths


def japan1_cids(text):
    """The CIDs UniJIS-UCS2-H gives the letters, from the installed file."""
    path = os.path.join(CMAPS, "UniJIS-UCS2-H")
    ranges = []
    body = open(path, encoding="latin-1").read()
    for block in re.findall(r"begincidrange(.*?)endcidrange", body, re.S):
        for a, b, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+)", block):
            ranges.append((int(a, 16), int(b, 16), int(cid)))
    out = {}
    for ch in text:
        for a, b, cid in ranges:
            if a <= ord(ch) <= b:
                out[ch] = cid + ord(ch) - a
                break
    return out


def to_unicode(codes):
    """A ToUnicode CMap: codes maps each letter to its code's hex digits."""
    width = len(next(iter(codes.values())))
    chars = "".join("<%s> <%04X>\n" % (codes[ch], ord(ch)) for ch in sorted(set(TEXT)))
    text = ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<%s> <%s>\nendcodespacerange\n"
            "%d beginbfchar\n%sendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"
            % ("0" * width, "F" * width, len(set(TEXT)), chars))
    return (b"<< >>", text.encode())


def vertical_font(encoding, cids, program, widths, w2, codes):
    """A Type0 font: encoding is a name or an embedded CMap stream (dict,
    data); cids maps each letter to its CID; the CIDToGIDMap takes CIDs to
    the program's glyphs; codes gives each letter's code in hex for the
    ToUnicode CMap."""
    gid_of = program[1]
    w = b" ".join(b"%d [%d]" % (cids[ch], widths[ch]) for ch in sorted(set(TEXT), key=lambda c: cids[c]))
    if all(cids[ch] == gid_of[ch] for ch in TEXT):
        to_gid = b"/Identity"
        to_gid_obj = []
    else:
        top = max(cids.values())
        table = bytearray(2 * (top + 1))
        for ch in TEXT:
            table[2 * cids[ch]:2 * cids[ch] + 2] = gid_of[ch].to_bytes(2, "big")
        to_gid = b"@4"
        to_gid_obj = [(b"<< >>", bytes(table))]
    enc = b"/" + encoding if isinstance(encoding, bytes) else b"@%d" % (5 + len(to_gid_obj))
    objs = [b"<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding " + enc +
            b" /DescendantFonts [@1] /ToUnicode @%d >>" % (4 + len(to_gid_obj)),
            b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
            b"/Ordering (" + (b"Japan1" if to_gid_obj else b"Identity") + b") /Supplement 0 >> /DW 1000 /W ["
            + w + b"] " + w2 + b" /CIDToGIDMap " + to_gid + b" /FontDescriptor @2 >>",
            b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232] "
            b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 @3 >>",
            (b"<< /Length1 %d >>" % len(program[0]), program[0])]
    objs += to_gid_obj
    objs.append(to_unicode(codes))
    if not isinstance(encoding, bytes):
        objs.append(encoding)
    return objs


def wmode_cmap(cids):
    """An embedded CMap of one-byte codes (the letters' ASCII codes) that
    states vertical writing."""
    chars = "".join("<%02X> %d\n" % (ord(ch), cids[ch]) for ch in sorted(set(TEXT)))
    text = ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
            "/CMapName /Vertical-Letters def\n/CMapType 1 def\n/WMode 1 def\n"
            "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
            "%d begincidchar\n%sendcidchar\n"
            "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n" % (len(set(TEXT)), chars))
    return (b"<< /Type /CMap /CMapName /Vertical-Letters /CIDSystemInfo << /Registry (Adobe) "
            b"/Ordering (Identity) /Supplement 0 >> /WMode 1 >>", text.encode())


def column(body_first, body_rest):
    """Content: a column at x 100 from y 185 down, in two shows."""
    return b"BT /F1 20 Tf 100 185 Td " + body_first + b" " + body_rest + b" ET"


def vertical_cases():
    out = []
    if not os.path.exists(TTF):
        return out
    program = dejavu(TEXT)
    gids, widths = program[1], program[2]
    # W2: the first letter by the array form, the others by ranges; DW2 for
    # any CID it leaves out.
    def w2_of(cids):
        first = cids[TEXT[0]]
        entries = b"%d [-1250 300 900]" % first
        for ch in sorted(set(TEXT[1:]), key=lambda c: cids[c]):
            entries += b" %d %d -1100 %d 850" % (cids[ch], cids[ch], widths[ch] // 2 + 60)
        return b"/DW2 [800 -900] /W2 [" + entries + b"]"

    def two_byte(cids, s):
        return b"<" + b"".join(b"%04X" % cids[ch] for ch in s) + b">"

    gid_codes = {ch: "%04X" % gids[ch] for ch in TEXT}
    sets = [("identity", b"Identity-V", gids, lambda s: two_byte(gids, s), gid_codes)]
    if os.path.exists(os.path.join(CMAPS, "UniJIS-UCS2-V")):
        jp = japan1_cids(TEXT)
        if len(jp) == len(set(TEXT)):
            sets.append(("unijis", b"UniJIS-UCS2-V", jp,
                         lambda s: b"<" + b"".join(b"%04X" % ord(ch) for ch in s) + b">",
                         {ch: "%04X" % ord(ch) for ch in TEXT}))
    # One-byte codes (the letters' ASCII codes) that the CMap maps to the
    # glyphs' CIDs.
    sets.append(("wmode", wmode_cmap(gids), gids, lambda s: b"(" + s.encode() + b")",
                 {ch: "%02X" % ord(ch) for ch in TEXT}))
    for name, encoding, cids, show, codes in sets:
        for with_w2 in (False, True):
            w2 = w2_of(cids) if with_w2 else b""
            font = vertical_font(encoding, cids, program, widths, w2, codes)
            content = column(show(FIRST) + b" Tj", show(TEXT[len(FIRST):]) + b" Tj")
            out.append(("vertical_%s%s" % (name, "_w2" if with_w2 else ""), page(content, font), TEXT))
    # Character spacing and TJ numbers move along the column, the rise
    # moves it up.
    font = vertical_font(b"Identity-V", gids, program, widths, b"", gid_codes)
    content = (b"BT /F1 16 Tf 100 190 Td 3 Tc [" + two_byte(gids, "Ham") + b" -400 " + two_byte(gids, "b") +
               b" 300 " + two_byte(gids, "urg") + b"] TJ ET")
    out.append(("vertical_spacing", page(content, font), None))
    return out


def afm_widths():
    widths = {}
    for line in open(AFM, encoding="latin-1"):
        if line.startswith("C "):
            parts = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip() and " " in p.strip())
            widths[int(parts["C"])] = float(parts["WX"])
    return b"[" + b" ".join(b"%d" % round(widths.get(c, 0)) for c in range(32, 127)) + b"]"


def simple_font(file_key, program_dict, program):
    return [b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Oblique /FirstChar 32 /LastChar 126 /Widths "
            + afm_widths() + b" /FontDescriptor @1 >>",
            b"<< /Type /FontDescriptor /FontName /NimbusSans-Oblique /Flags 96 /FontBBox [-200 -300 1200 1000] "
            b"/ItalicAngle -12 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /" + file_key + b" @2 >>",
            (program_dict, program)]


def slanted_cases():
    out = []
    content = b"BT /F1 40 Tf 10 80 Td (Hamburg) Tj ET"
    if os.path.exists(OTF) and os.path.exists(AFM):
        font = TTFont(OTF)
        cff = font["CFF "].cff
        cff.topDictIndex[0].FontMatrix = [0.001, 0, 0.00035, 0.001, 0, 0]
        buf = io.BytesIO()
        cff.compile(buf, font)
        out.append(("slanted_cff", page(content, simple_font(b"FontFile3", b"<< /Subtype /Type1C >>",
                                                             buf.getvalue())), "Hamburg"))
    if os.path.exists(T1) and os.path.exists(AFM):
        data = open(T1, "rb").read()
        data = re.sub(rb"/FontMatrix \[[^\]]*\]", b"/FontMatrix " + SLANT, data, count=1)
        start = data.index(b"eexec") + len(b"eexec")
        while data[start:start + 1] in (b"\r", b"\n"):
            start += 1
        zeros = data.index(b"0" * 64, start)
        while data[zeros - 1:zeros] in (b"\r", b"\n"):
            zeros -= 1
        program = data[:zeros] + b"\n" + data[zeros:]
        lengths = b"<< /Length1 %d /Length2 %d /Length3 %d >>" % (start, zeros - start + 1, len(data) - zeros)
        out.append(("slanted_type1", page(content, simple_font(b"FontFile", lengths, program)), "Hamburg"))
    return out


def far_cases():
    if not (os.path.exists(OTF) and os.path.exists(AFM)):
        return []
    font = TTFont(OTF)
    cff = font["CFF "].cff
    cff.topDictIndex[0].FontMatrix = [0.001, 0, 0, 0.001, 1e15, 0]
    buf = io.BytesIO()
    cff.compile(buf, font)
    content = b"0 0 1 rg 20 20 100 50 re f BT /F1 36 Tf 10 120 Td (Hamburg) Tj ET"
    return [("far_cff", page(content, simple_font(b"FontFile3", b"<< /Subtype /Type1C >>", buf.getvalue())), None)]


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rows = []
    for name, data, text in vertical_cases() + slanted_cases() + far_cases():
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(data)
        rows.append("%s\t%s.pdf\t%s\n" % (name, name, text or "-"))
    with open(os.path.join(outdir, "cases.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
