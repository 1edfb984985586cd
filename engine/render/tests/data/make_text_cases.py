#!/usr/bin/python3
"""Writes the text render comparison cases: one-page PDFs that show text in
every font kind (a standard font without a program, embedded Type 1, CFF and
TrueType programs, a CID-keyed TrueType font, a Type 3 font) and under the
text state operators and render modes. Font programs come from the public
fonts under /usr/share/fonts, cut down with fontTools where they are large.

usage: make_text_cases.py OUTDIR

Appends one row per case to OUTDIR/cases.tsv (name, pdf, reference pdf or
"-"), as make_render_cases.py does. Cases whose fonts are not installed are
left out.
"""
import io
import os
import sys

from fontTools.ttLib import TTFont
from fontTools import subset

FONTS = "/usr/share/fonts"
T1 = FONTS + "/type1/urw-base35/NimbusSans-Regular.t1"
AFM = FONTS + "/type1/urw-base35/NimbusSans-Regular.afm"
OTF = FONTS + "/opentype/urw-base35/NimbusSans-Regular.otf"
TTF = FONTS + "/truetype/dejavu/DejaVuSans.ttf"

TEXT = "Hamburg 1"
TRUETYPE_WIDTHS = []  # of codes 32..126, filled by truetype_font


def pdf(objects):
    """objects: list of bytes (object bodies) or (dict bytes, stream bytes);
    object 1 is the catalog."""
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


def page(content, fonts):
    """fonts: list of (resource name, [objects]); each font's first object is
    its font dictionary, and its own references count from "@k" = the k-th of
    its objects."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", None,
            (b"<< >>", content)]
    res = b""
    for name, fobjs in fonts:
        base = len(objs) + 1
        res += b"/%s %d 0 R " % (name.encode(), base)
        for o in fobjs:
            def fix(b):
                for k in range(len(fobjs) - 1, -1, -1):
                    b = b.replace(b"@%d" % k, b"%d 0 R" % (base + k))
                return b
            objs.append((fix(o[0]), o[1]) if isinstance(o, tuple) else fix(o))
    objs[2] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
               b"/Resources << /Font << " + res + b">> >> >>")
    return pdf(objs)


def widths_array(widths):
    return b"[" + b" ".join(b"%d" % round(w) for w in widths) + b"]"


def standard_font():
    return [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]


def afm_widths():
    widths = {}
    for line in open(AFM, encoding="latin-1"):
        if line.startswith("C "):
            parts = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip() and " " in p.strip())
            widths[int(parts["C"])] = float(parts["WX"])
    return [widths.get(c, 0) for c in range(32, 127)]


def type1_font():
    data = open(T1, "rb").read()
    start = data.index(b"eexec") + len(b"eexec")
    while data[start:start + 1] in (b"\r", b"\n"):
        start += 1
    zeros = data.index(b"0" * 64, start)
    while data[zeros - 1:zeros] in (b"\r", b"\n"):
        zeros -= 1
    program = data[:zeros] + b"\n" + data[zeros:]
    lengths = b"/Length1 %d /Length2 %d /Length3 %d" % (start, zeros - start + 1, len(data) - zeros)
    return [b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 126 /Widths "
            + widths_array(afm_widths()) + b" /FontDescriptor @1 >>",
            b"<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1200 1000] "
            b"/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile @2 >>",
            (b"<< " + lengths + b" >>", program)]


def cff_font():
    font = TTFont(OTF)
    cff = font.reader["CFF "]
    return [b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 126 /Widths "
            + widths_array(afm_widths()) + b" /FontDescriptor @1 >>",
            b"<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1200 1000] "
            b"/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile3 @2 >>",
            (b"<< /Subtype /Type1C >>", cff)]


def subset_ttf(text):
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
    return font, buf.getvalue()


def truetype_font():
    font, data = subset_ttf("".join(chr(c) for c in range(32, 127)))
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm
    widths = [font["hmtx"][cmap[c]][0] * 1000 / upem if c in cmap else 0 for c in range(32, 127)]
    TRUETYPE_WIDTHS[:] = widths
    return [b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Widths "
            + widths_array(widths) + b" /Encoding /WinAnsiEncoding /FontDescriptor @1 >>",
            b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
            b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 @2 >>",
            (b"<< /Length1 %d >>" % len(data), data)]


def cid_font(text):
    """A Type0 font over DejaVu Sans with glyph ids as CIDs; returns the font
    objects and the hex string of text."""
    font, data = subset_ttf(text)
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm
    gids = [font.getGlyphID(cmap[ord(ch)]) for ch in text]
    w = b" ".join(b"%d [%d]" % (g, round(font["hmtx"][font.getGlyphName(g)][0] * 1000 / upem)) for g in sorted(set(gids)))
    objs = [b"<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [@1] >>",
            b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
            b"/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [" + w + b"] /CIDToGIDMap /Identity "
            b"/FontDescriptor @2 >>",
            b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232] "
            b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 @3 >>",
            (b"<< /Length1 %d >>" % len(data), data)]
    return objs, b"<" + b"".join(b"%04X" % g for g in gids) + b">"


def type3_font():
    # Three glyphs in a 1000-unit space: a square, a triangle (d1, painted in
    # the text's colour) and a bar.
    procs = [(b"sq", b"1000 0 0 0 800 800 d1 100 0 m 800 0 l 800 700 l 100 700 l h f"),
             (b"tri", b"1000 0 0 0 900 800 d1 50 0 m 900 0 l 475 800 l h f"),
             (b"bar", b"600 0 0 0 500 800 d1 100 0 m 500 0 l 500 800 l 100 800 l h f")]
    objs = [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            b"/CharProcs << " + b" ".join(b"/%s @%d" % (n, i + 1) for i, (n, _) in enumerate(procs)) + b" >> "
            b"/Encoding << /Type /Encoding /Differences [65 /sq /tri /bar] >> /FirstChar 65 /LastChar 67 "
            b"/Widths [1000 1000 600] >>"]
    objs += [(b"<< >>", p) for _, p in procs]
    return objs


def text_content(font, size, body, x=10, y=60):
    return b"BT /%s %d Tf %d %d Td " % (font.encode(), size, x, y) + body + b" ET"


def cases():
    out = []
    have = os.path.exists
    if have(TTF):
        tt = ("F1", truetype_font())
        s = TEXT.encode()
        # Every font kind shows the same kind of text.
        out.append(("text_truetype", text_content("F1", 28, b"(" + s + b") Tj"), [tt], None))
        cidobjs, hexs = cid_font(TEXT)
        out.append(("text_cid_truetype", text_content("F1", 28, hexs + b" Tj"), [("F1", cidobjs)], None))
        # The text state, on the embedded TrueType font.
        state = [
            ("text_char_spacing", b"4 Tc (Hamburg) Tj"),
            ("text_word_spacing", b"12 Tw (a b c) Tj"),
            ("text_horizontal_scaling", b"50 Tz (Hamburg 12) Tj"),
            ("text_scaled_tj", b"70 Tz [(Ha) -600 (mb) 300 (urg)] TJ"),
            ("text_leading", b"0 70 Td 26 TL (Ham) Tj T* (burg) ' 3 2 (a b) \""),
            ("text_rise", b"(H) Tj 8 Ts (a) Tj -6 Ts (m) Tj"),
            ("text_matrix", b"0 1.2 -1.2 0 100 10 Tm (Ham) Tj"),
            ("text_mode_0", b"0 Tr (Hamb) Tj"),
            ("text_mode_1", b"1 Tr (Hamb) Tj"),
            ("text_mode_2", b"2 Tr (Hamb) Tj"),
        ]
        for name, body in state:
            out.append((name, text_content("F1", 28, body), [tt], None))
        # Modes without paint of their own are compared with what they must
        # look like: invisible text, clipping modes painting as 0 to 2 (the
        # device-context canvas keeps no clips).
        advance = round(sum(TRUETYPE_WIDTHS[ord(ch) - 32] for ch in "Hamb"))
        out.append(("text_mode_3", text_content("F1", 28, b"3 Tr (Hamb) Tj 0 Tr (urg) Tj"), [tt],
                    text_content("F1", 28, b"[-%d] TJ (urg) Tj" % advance)))
        for mode, like in ((4, 0), (5, 1), (6, 2), (7, 3)):
            body = b"%d Tr (Hamb) Tj" % mode
            out.append(("text_mode_%d" % mode, text_content("F1", 28, body), [tt],
                        text_content("F1", 28, b"%d Tr (Hamb) Tj" % like)))
    out.append(("text_standard_font", text_content("F1", 28, b"(" + TEXT.encode() + b") Tj"),
                [("F1", standard_font())], None))
    if have(T1) and have(AFM):
        out.append(("text_type1", text_content("F1", 28, b"(" + TEXT.encode() + b") Tj"), [("F1", type1_font())], None))
    if have(OTF) and have(AFM):
        out.append(("text_cff", text_content("F1", 28, b"(" + TEXT.encode() + b") Tj"), [("F1", cff_font())], None))
    out.append(("text_type3", text_content("F1", 30, b"(ABCA) Tj 2 Tc 60 Tz 5 Ts [(B) -500 (C)] TJ"),
                [("F1", type3_font())], None))
    return out


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rows = []
    for name, content, fonts, ref in cases():
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(page(content, fonts))
        refname = "-"
        if ref is not None:
            refname = name + "_ref.pdf"
            with open(os.path.join(outdir, refname), "wb") as f:
                f.write(page(ref, fonts))
        rows.append("%s\t%s\t%s\n" % (name, name + ".pdf", refname))
    with open(os.path.join(outdir, "cases.tsv"), "a") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
