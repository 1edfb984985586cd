#!/usr/bin/python3
"""Writes the render comparison cases: small one-page PDFs, one feature each,
built as text with computed cross-reference offsets.

usage: make_render_cases.py OUTDIR

OUTDIR receives one NAME.pdf per case and cases.tsv with the columns
name, pdf, reference pdf ("-" when the case is compared with itself).
A case whose feature the device-context canvas deliberately leaves out
(clips, dashes, caps, joins, the fill rule) names as reference a PDF of
the same content without that feature.
"""
import os
import subprocess
import sys

# A shape that shows any turn or mirror of the page: a bar along the bottom,
# a post on the left and a triangle in the top-right corner.
ASYM = b"10 10 90 20 re f 10 10 20 70 re f 150 100 m 190 140 l 150 140 l f"

# (name, content, extra page entries, reference content or None)
CASES = [
    ("fill_rect", b"10 10 100 60 re f 130 50 50 80 re f", b"", None),
    ("stroke_lines", b"4 w 20 20 m 180 130 l S 20 130 m 180 20 l S", b"", None),
    ("hairline", b"0 w 20 20 m 180 120 l S 20 75 m 180 75 l S", b"", None),
    ("curve_stroke", b"3 w 20 20 m 20 120 180 120 180 20 c S", b"", None),
    ("curve_fill_vy", b"30 20 m 100 140 170 20 v h f 20 80 m 60 140 100 80 y f", b"", None),
    ("fill_and_stroke", b"6 w 30 30 120 80 re B 160 20 m 190 20 l 175 60 l b", b"", None),
    ("close_stroke", b"5 w 30 30 m 170 40 l 100 130 l s", b"", None),
    ("cm_scale", b"q 2 0 0 2 10 10 cm 5 5 40 30 re f Q 120 20 40 40 re f", b"", None),
    ("cm_rotate", b"q 0.7071 0.7071 -0.7071 0.7071 100 20 cm 0 0 60 40 re f Q", b"", None),
    ("cm_line_width", b"q 3 0 0 3 0 0 cm 2 w 10 10 m 50 40 l S Q", b"", None),
    ("q_nesting", b"q 1 0 0 1 50 0 cm q 1 0 0 1 0 50 cm 0 0 30 30 re f Q 0 0 30 30 re f Q 0 0 30 30 re f", b"", None),
    ("comments", b"% 0 0 200 150 re f\n10 10 50 50 re f % f\n%q\n100 10 m 190 10 l 190 60 l f", b"", None),
    ("inline_dict", b"/Span << /ActualText (a>b) /MCID 0 >> BDC 20 20 80 80 re f EMC", b"", None),
    ("rotate_0", ASYM, b"", None),
    ("rotate_90", ASYM, b"/Rotate 90", None),
    ("rotate_180", ASYM, b"/Rotate 180", None),
    ("rotate_270", ASYM, b"/Rotate 270", None),
    ("rotate_neg90", ASYM, b"/Rotate -90", None),
    ("rotate_450", ASYM, b"/Rotate 450", None),
    ("cropbox", ASYM, b"/CropBox [20 15 180 145]", None),
    ("cropbox_rotate_90", ASYM, b"/CropBox [20 15 180 145] /Rotate 90", None),
    # Left out by the device-context canvas: compared without the feature.
    ("clip_ignored", b"20 20 50 50 re W n 0 0 200 150 re f", b"", b"0 0 200 150 re f"),
    ("dash_ignored", b"6 w [10 5] 0 d 20 75 m 180 75 l S", b"", b"6 w 20 75 m 180 75 l S"),
    # The fill rule is left to the device context, whose rule is even-odd:
    # a nonzero fill of a ring with both figures turning the same way keeps
    # its hole.
    ("fill_rule_ignored",
     b"10 10 m 190 10 l 190 140 l 10 140 l h 50 40 m 150 40 l 150 110 l 50 110 l h f", b"",
     b"10 10 m 190 10 l 190 140 l 10 140 l h 50 40 m 150 40 l 150 110 l 50 110 l h f*"),
    ("caps_joins_ignored", b"8 w 2 J 2 j 30 30 m 100 120 l 170 30 l S", b"",
     b"8 w 30 30 m 100 120 l 170 30 l S"),
]


def pdf(content, extra):
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] " + extra +
        b" /Contents 4 0 R /Resources << >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rows = []
    for name, content, extra, ref in CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, extra))
        refname = "-"
        if ref is not None:
            refname = name + "_ref.pdf"
            with open(os.path.join(outdir, refname), "wb") as f:
                f.write(pdf(ref, extra))
        rows.append("%s\t%s\t%s\n" % (name, name + ".pdf", refname))
    with open(os.path.join(outdir, "cases.tsv"), "w") as f:
        f.writelines(rows)
    # Generators of further features, beside this one, append their cases.
    here = os.path.dirname(os.path.abspath(__file__))
    for name in sorted(os.listdir(here)):
        if name.startswith("make_") and name.endswith("_cases.py") and name != os.path.basename(__file__):
            subprocess.check_call([sys.executable, os.path.join(here, name), outdir])


if __name__ == "__main__":
    main()
