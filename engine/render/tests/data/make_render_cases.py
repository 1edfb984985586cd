#!/usr/bin/python3
"""Writes the render comparison cases: small one-page PDFs, one feature each,
built as text with computed cross-reference offsets.

usage: make_render_cases.py OUTDIR

OUTDIR receives one NAME.pdf per case and cases.tsv with the columns
name, pdf, reference pdf ("-" when the case is compared with itself).
A case whose feature the device-context canvas deliberately leaves out
(clips, dashes, caps, joins, the fill rule) names as reference a PDF of
the same content without that feature. aa_cases.tsv lists the cases of
the anti-aliased canvas: every case above compared with itself, and the
cases that need resources (shadings, patterns, transparency).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bounded_cases  # noqa: E402
import glyph_image_cases  # noqa: E402
import paint_cases  # noqa: E402
import stroke_stencil_cases  # noqa: E402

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
    # A cm or Q between building a path and painting it: the path is placed
    # by the matrix in force at the paint.
    ("path_before_cm", b"200 200 m 1800 200 l 1800 1200 l 200 1200 l h q .1 0 0 .1 0 0 cm f Q", b"", None),
    ("path_before_restore", b"q 0.5 0 0 0.5 0 0 cm 40 40 m 360 40 l 360 260 l 40 260 l h Q f", b"", None),
    ("path_cm_midway", b"20 20 m 80 20 l 2 0 0 2 0 0 cm 50 60 l h f", b"", None),
    ("stroke_before_cm", b"20 20 m 100 20 l 100 100 150 20 v q 1 0 0 1 0 40 cm 3 w S Q", b"", None),
    ("path_across_q", b"20 20 m q 2 0 0 2 0 0 cm 40 10 l Q 50 60 l h f", b"", None),
    # Clips, the device-context canvas's too.
    ("clip_before_cm", b"0 0 50 40 re W 2 0 0 2 0 0 cm n 0 0 100 75 re f", b"", None),
    ("clip_rect", b"20 20 50 50 re W n 0 0 200 150 re f", b"", None),
    # Left out by the device-context canvas: compared without the feature.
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


def srgb_profile():
    """An sRGB ICC profile from Pillow, so reference renderers that honour
    profiles convert as plain RGB would; a stand-in text without Pillow."""
    try:
        from PIL import ImageCms
        return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    except Exception:
        return b"no profile"


# Colour spaces and colours: (name, content, ColorSpace resources, further
# objects numbered from 5). Each fills a few patches in one space.
COLOR_CASES = [
    ("color_indexed", b"/CS0 cs 1 sc 20 20 70 50 re f 2 sc 110 20 70 50 re f 0 sc 20 80 160 50 re f",
     b"/CS0 [/Indexed /DeviceRGB 2 <FF000000FF00000080>]", []),
    ("color_indexed_stream", b"/CS0 cs 1 sc 20 20 160 50 re f 0 sc 20 80 160 50 re f",
     b"/CS0 [/Indexed /DeviceGray 1 5 0 R]",
     [b"<< /Length 2 >>\nstream\n\x20\xc0\nendstream"]),
    ("color_separation",
     b"/CS0 cs 1 sc 20 20 70 50 re f 0.5 sc 110 20 70 50 re f /CS0 CS 8 w 0.8 SC 20 110 m 180 110 l S",
     b"/CS0 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.1 0.3 0.6] /N 1 >>]",
     []),
    ("color_devicen", b"/CS0 cs 0.2 0.3 sc 20 20 70 50 re f 0.6 0.4 sc 110 20 70 50 re f",
     b"/CS0 [/DeviceN [/A /B] /DeviceGray 5 0 R]",
     [b"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length 18 >>\nstream\n{ add 1 exch sub }\nendstream"]),
    ("color_lab", b"/CS0 cs 50 0 0 sc 20 20 70 50 re f 80 20 -30 sc 110 20 70 50 re f 30 -20 40 sc 20 80 160 50 re f",
     b"/CS0 [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-100 100 -100 100] >>]", []),
    ("color_iccbased", b"/CS0 cs 0.2 0.6 0.9 sc 20 20 70 50 re f 0.9 0.3 0.1 sc 110 20 70 50 re f",
     b"/CS0 [/ICCBased 5 0 R]", ["icc"]),
    ("color_calgray_calrgb", b"/CS0 cs 0 sc 20 20 70 50 re f /CS1 cs 0 0 0 sc 110 20 70 50 re f",
     b"/CS0 [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /CS1 [/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", []),
    ("color_device", b"0.3 g 20 20 50 50 re f 0.1 0.5 0.9 rg 80 20 50 50 re f 0.9 0.6 0.1 RG 8 w 20 110 m 180 110 l S",
     b"", []),
]


def stream(dictionary, content):
    return dictionary[:-2] + b" /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"


def form(content, extra=b""):
    return stream(b"<< /Type /XObject /Subtype /Form " + extra + b" >>", content)


# Two off groups and one on group, objects 5, 6 and 7 of every
# optional-content case; the catalog entry that switches them.
OC_OBJECTS = [b"<< /Type /OCG /Name (off1) >>", b"<< /Type /OCG /Name (off2) >>", b"<< /Type /OCG /Name (on) >>"]
OC_CATALOG = b"/OCProperties << /OCGs [5 0 R 6 0 R 7 0 R] /D << /OFF [5 0 R 6 0 R] >> >>"
OC_PROPS = b"/Properties << /off 5 0 R /off2 6 0 R /on 7 0 R >>"
ANNOT_FORM = b"0 0 100 100 re f 120 0 m 200 100 l 200 0 l f"

# Forms, optional content and annotation appearances:
# (name, content, page entries, resources, catalog entries, objects from 5 on)
XOBJECT_CASES = [
    ("form_matrix", b"/Fm1 Do q 1 0 0 1 100 0 cm /Fm1 Do Q", b"", b"/XObject << /Fm1 5 0 R >>", b"",
     [form(b"0 0 50 40 re f 60 60 m 90 60 l 75 90 l f", b"/BBox [0 0 100 100] /Matrix [0.8 0 0 1.2 10 5]")]),
    ("form_nested", b"/Fm2 Do", b"", b"/XObject << /Fm2 6 0 R >>", b"",
     [form(b"0 0 30 30 re f", b"/BBox [0 0 40 40]"),
      form(b"/Fm1 Do 2 0 0 2 40 10 cm /Fm1 Do",
           b"/BBox [0 0 200 150] /Matrix [1 0 0 1 10 10] /Resources << /XObject << /Fm1 5 0 R >> >>")]),
    ("oc_marked_content", b"/OC /off BDC 10 10 80 80 re f EMC /OC /on BDC 110 10 80 80 re f EMC", b"",
     OC_PROPS, OC_CATALOG, OC_OBJECTS),
    # An on group inside an off group stays hidden.
    ("oc_nested", b"/OC /off BDC /OC /on BDC 10 10 80 80 re f EMC EMC 110 10 80 80 re f", b"", OC_PROPS,
     OC_CATALOG, OC_OBJECTS),
    ("oc_form_ocmd", b"/Hidden Do /Shown Do", b"", b"/XObject << /Hidden 9 0 R /Shown 10 0 R >>", OC_CATALOG,
     OC_OBJECTS + [b"<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOff >>",
                   form(b"10 10 60 60 re f", b"/BBox [0 0 200 150] /OC 5 0 R"),
                   form(b"110 10 60 60 re f", b"/BBox [0 0 200 150] /OC 8 0 R")]),
    ("annot_appearance", b"5 5 10 10 re f", b"/Annots [5 0 R]", b"", b"",
     [b"<< /Type /Annot /Subtype /Square /Rect [20 20 120 70] /AP << /N 6 0 R >> >>",
      form(ANNOT_FORM, b"/BBox [0 0 200 100]")]),
    ("annot_state_matrix", b"5 5 10 10 re f", b"/Annots [5 0 R 8 0 R]", b"", b"",
     [b"<< /Type /Annot /Subtype /Square /Rect [20 20 80 140] /AP << /N << /On 6 0 R /Off 7 0 R >> >> /AS /On >>",
      form(ANNOT_FORM, b"/BBox [0 0 200 100] /Matrix [0 1 -1 0 0 0]"),
      form(b"0 0 200 100 re f", b"/BBox [0 0 200 100]"),
      b"<< /Type /Annot /Subtype /Square /F 2 /Rect [100 20 180 140] /AP << /N 7 0 R >> >>"]),
]


def image(extra, data):
    return stream(b"<< /Type /XObject /Subtype /Image " + extra + b" >>", data)


# A 4 x 4 grey ramp, a 4 x 4 RGB checker of two colours, a 2 x 2 soft mask.
GREY4 = bytes([0, 60, 120, 180, 60, 120, 180, 240, 120, 180, 240, 255, 180, 240, 255, 255])
RGB4 = b"".join(bytes([200, 30, 30]) if (x + y) % 2 else bytes([20, 40, 160]) for y in range(4) for x in range(4))

# Pictures, clips and groups on the anti-aliased canvas: (name, content,
# page entries, resources, catalog entries, objects from 5 on). VECTOR_NEEDS
# names the operator family a case needs beyond painting.
VECTOR_NEEDS = {"group_opacity": "gs"}
VECTOR_CASES = [
    ("image_grey", b"q 160 0 0 120 20 15 cm /Im1 Do Q", b"", b"/XObject << /Im1 5 0 R >>", b"",
     [image(b"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", GREY4)]),
    # Placed twice: decoded once, drawn at both places.
    ("image_rgb_decode_twice", b"q 80 0 0 60 10 10 cm /Im1 Do Q q 80 0 0 60 110 80 cm /Im1 Do Q", b"",
     b"/XObject << /Im1 5 0 R >>", b"",
     [image(b"/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]", RGB4)]),
    ("inline_image", b"q 160 0 0 120 20 15 cm BI /W 4 /H 4 /CS /G /BPC 8 ID\n" + GREY4 + b"\nEI Q 5 5 10 10 re f",
     b"", b"", b"", []),
    # Hidden content skips its inline image and paints again after EMC.
    ("inline_image_hidden", b"/OC /off BDC q 160 0 0 120 20 15 cm BI /W 4 /H 4 /CS /G /BPC 8 ID\n" + GREY4 +
     b"\nEI Q EMC 5 5 10 10 re f", b"", OC_PROPS, OC_CATALOG, OC_OBJECTS),
    # The box clips content that paints outside it.
    ("form_bbox_clip", b"/Fm1 Do 150 10 40 40 re f", b"", b"/XObject << /Fm1 5 0 R >>", b"",
     [form(b"-50 -50 400 400 re f", b"/BBox [0 0 100 80] /Matrix [1 0 0 1 20 20]")]),
    ("image_soft_mask", b"0 0 100 150 re f q 160 0 0 120 20 15 cm /Im1 Do Q", b"", b"/XObject << /Im1 5 0 R >>",
     b"",
     [image(b"/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R", RGB4),
      image(b"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", GREY4)]),
    ("image_color_key", b"0 0 100 150 re f q 160 0 0 120 20 15 cm /Im1 Do Q", b"", b"/XObject << /Im1 5 0 R >>",
     b"",
     [image(b"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [100 200]", GREY4)]),
    # The group is painted as a whole at half opacity: where its two squares
    # overlap the page is no darker than elsewhere.
    ("group_opacity", b"/GS0 gs /Fm1 Do", b"", b"/XObject << /Fm1 5 0 R >> /ExtGState << /GS0 << /ca 0.5 >> >>",
     b"", [form(b"20 20 100 80 re f 70 50 100 80 re f",
                b"/BBox [0 0 200 150] /Group << /S /Transparency /I true >>")]),
    ("image_stencil", b"0 0.6 0 rg q 160 0 0 120 20 15 cm /Im1 Do Q", b"", b"/XObject << /Im1 5 0 R >>", b"",
     [image(b"/Width 8 /Height 4 /ImageMask true /BitsPerComponent 1", bytes([0x0F, 0x3C, 0xF0, 0xC3]))]),
]


AXIAL = b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 0 140 0] /Extend [%s %s] " \
        b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"
STITCH = b"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" \
         b"<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.6 0] /N 1 >> " \
         b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0.6 0] /C1 [0.2 0 0.5] /N 1 >> ] >>"
# A 10 x 10 cell: a filled square in its lower-left quarter and a bar.
TILE = b"0 0 1 rg 0 0 5 5 re f 1 0 0 rg 5 7 5 2 re f"

# Cases of the anti-aliased canvas that need resources: (name, content,
# resources, extra objects numbered from 5, the operator family the case
# needs or "-"). probe_NAME pages tell whether the interpreter paints that
# family: their centre pixel is mid-grey or coloured when it does, black or
# white when it does not.
AA_CASES = [
    ("probe_sh", b"/Sh0 sh", b"<< /Shading << /Sh0 5 0 R >> >>", [AXIAL % (b"true", b"true")], "probe"),
    ("probe_pattern", b"/Pattern cs /P0 scn 0 0 200 150 re f", b"<< /Pattern << /P0 5 0 R >> >>",
     [b"<< /Type /Pattern /PatternType 2 /Shading " + AXIAL % (b"true", b"true") + b" >>"], "probe"),
    ("probe_gs", b"/G0 gs 0 0 200 150 re f", b"<< /ExtGState << /G0 << /ca 0.5 >> >> >>", [], "probe"),
    ("axial_extend_none", b"0 0 200 150 re W n /Sh0 sh",
     b"<< /Shading << /Sh0 5 0 R >> >>", [AXIAL % (b"false", b"false")], "sh"),
    ("axial_extend_both", b"/Sh0 sh", b"<< /Shading << /Sh0 5 0 R >> >>", [AXIAL % (b"true", b"true")], "sh"),
    ("axial_extend_start", b"/Sh0 sh", b"<< /Shading << /Sh0 5 0 R >> >>", [AXIAL % (b"true", b"false")], "sh"),
    ("axial_pattern_fill",
     b"/Pattern cs /P0 scn 20 20 160 110 re f",
     b"<< /Pattern << /P0 5 0 R >> >>",
     [b"<< /Type /Pattern /PatternType 2 /Matrix [1 0 0 1 10 0] /Shading << /ShadingType 2 "
      b"/ColorSpace /DeviceRGB /Coords [20 0 180 50] /Extend [true true] /Function " + STITCH + b" >> >>"], "pattern"),
    ("axial_pattern_stroke",
     b"/Pattern CS /P0 SCN 12 w 30 30 m 170 120 l S",
     b"<< /Pattern << /P0 5 0 R >> >>",
     [b"<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
      b"/Coords [30 0 170 0] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] "
      b"/C0 [0 0 0] /C1 [1 0.5 0] /N 1 >> >> >>"], "pattern"),
    ("tiling_pattern",
     b"/Pattern cs /P0 scn 15 15 170 120 re f",
     b"<< /Pattern << /P0 5 0 R >> >>",
     # The phase is off whole points: there the reference renderers round
     # the cell's origin to different pixels.
     [b"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
      b"/XStep 10 /YStep 10 /Matrix [2 0 0 2 3 1.2] /Resources << >> /Length %d >>\nstream\n" % len(TILE)
      + TILE + b"\nendstream"], "pattern"),
    ("constant_alpha",
     b"1 0 0 rg 20 20 100 80 re f /G0 gs 0 0 1 rg 80 50 100 80 re f 0 1 0 RG 10 w 20 130 m 180 20 l S",
     b"<< /ExtGState << /G0 << /ca 0.5 /CA 0.4 >> >> >>", [], "gs"),
    ("clip_then_fill", b"q 20 20 80 80 re W n 0 0 200 150 re f Q 150 20 30 30 re f", b"", [], "-"),
    ("clip_by_paint", b"q 0.5 g 20 20 80 80 re W f 0 g 0 0 200 150 re f Q", b"", [], "-"),
    ("dashes_caps", b"6 w [12 6] 0 d 1 J 20 40 m 180 40 l S [] 0 d 2 J 0 j 30 80 m 100 130 l 170 80 l S",
     b"", [], "-"),
    # Round caps that close every gap (a whole line), some gaps (dashes
    # joined across them, a phase into the pattern) or none.
    ("dashes_round_closing", b"1 J 4 w [2 1] 0 d 20 25 m 180 25 l S 6 w [3 3] 1 d 20 50 m 180 50 l S "
     b"4 w [8 3 6 12] 5 d 20 75 m 180 75 l S [6 14] 3 d 20 100 m 180 100 l S", b"", [], "-"),
]


def color_resources(colorspaces):
    return b"<< /ColorSpace << " + colorspaces + b" >> >>" if colorspaces else b"<< >>"


PLACED_LATER = {"path_before_cm", "path_before_restore", "path_cm_midway", "stroke_before_cm", "path_across_q",
                "clip_before_cm"}


def pdf(content, extra, resources=b"<< >>", more=(), catalog=b""):
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R " + catalog + b">>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] " + extra +
        b" /Contents 4 0 R /Resources " + resources + b" >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    for o in more:
        if o == "icc":
            prof = srgb_profile()
            o = b"<< /N 3 /Length %d >>\nstream\n" % len(prof) + prof + b"\nendstream"
        objs.append(o)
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
    for name, content, resources, objects, ref in paint_cases.CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(paint_cases.pdf(content, resources, objects))
        refname = "-"
        if ref is not None:
            refname = name + "_ref.pdf"
            with open(os.path.join(outdir, refname), "wb") as f:
                f.write(paint_cases.pdf(ref, resources, objects))
        rows.append("%s\t%s\t%s\n" % (name, name + ".pdf", refname))
    for name, content, colorspaces, more in COLOR_CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", color_resources(colorspaces), more))
        rows.append("%s\t%s\t-\n" % (name, name + ".pdf"))
    # Forms, optional content and annotations: on both canvases.
    for name, content, extra, resources, catalog, objects in XOBJECT_CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, extra, b"<< " + resources + b" >>", objects, catalog))
        rows.append("%s\t%s\t-\n" % (name, name + ".pdf"))
    # Standard fonts through their substitutes: on both canvases.
    for name, content, resources, objects in glyph_image_cases.FONT_CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", resources, objects))
        rows.append("%s\t%s\t-\n" % (name, name + ".pdf"))
    name, content, plain, resources, objects = glyph_image_cases.UNNAMED_CODES
    with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
        f.write(pdf(content, b"", resources, objects))
    with open(os.path.join(outdir, name + "_ref.pdf"), "wb") as f:
        f.write(pdf(plain, b"", resources, objects))
    name, *pages = glyph_image_cases.NAMED_FACES
    for suffix, (content, resources, objects) in zip(("", "_compact_ref", "_sans_ref"), pages):
        with open(os.path.join(outdir, name + suffix + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", resources, objects))
    # Subpaths of one point and stencils painted with patterns: on both
    # canvases, but for square caps, which the device context draws round.
    for name, content, only in stroke_stencil_cases.STROKE_CASES + stroke_stencil_cases.STENCIL_CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(paint_cases.pdf(content, stroke_stencil_cases.RES, stroke_stencil_cases.OBJECTS))
        if not name.endswith("_square"):
            rows.append("%s\t%s\t-\t%s\n" % (name, name + ".pdf", only))
    with open(os.path.join(outdir, "cases.tsv"), "w") as f:
        f.writelines(rows)
    aa = ["%s\t%s.pdf\t-\t-\n" % (c[0], c[0]) for c in CASES]
    aa += ["%s\t%s.pdf\t-\t-\n" % (c[0], c[0]) for c in XOBJECT_CASES]
    for name, content, extra, resources, catalog, objects in VECTOR_CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, extra, b"<< " + resources + b" >>", objects, catalog))
        aa.append("%s\t%s.pdf\t-\t%s\n" % (name, name, VECTOR_NEEDS.get(name, "-")))
    for name, content, resources, more, needs in AA_CASES:
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", resources or b"<< >>", more))
        aa.append("%s\t%s.pdf\t-\t%s\n" % (name, name, needs))
    # The shading, pattern and blend cases on the anti-aliased canvas too,
    # but for three whose references differ by more than its tighter limit
    # allows: CMYK conversion, an uncoloured cell's phase, the stroke of
    # the opacity case.
    loose = {"sh_axial_cmyk_array", "pattern_tiling_uncolored", "alpha_fill_stroke"}
    aa += ["%s\t%s.pdf\t-\t-\n" % (c[0], c[0]) for c in paint_cases.CASES if c[4] is None and c[0] not in loose]
    aa += ["%s\t%s.pdf\t-\t-\n" % (c[0], c[0]) for c in glyph_image_cases.FONT_CASES]
    point_rows = ["%s\t%s.pdf\t-\t%s\n" % (c[0], c[0], c[2])
                  for c in stroke_stencil_cases.STROKE_CASES + stroke_stencil_cases.STENCIL_CASES]
    aa += point_rows
    # The cairo canvas on the same pages, on paths placed by a later cm, and
    # on round-capped dashes (cairo draws their caps outside each dash).
    placed = ["%s\t%s.pdf\t-\t-\n" % (c[0], c[0]) for c in CASES if c[0] in PLACED_LATER]
    placed += ["%s\t%s.pdf\t-\t-\n" % (c[0], c[0]) for c in AA_CASES if c[0] in ("dashes_caps", "dashes_round_closing")]
    with open(os.path.join(outdir, "cairo_cases.tsv"), "w") as f:
        f.writelines(point_rows + placed)
    # The JPEG 2000 cases against MuPDF alone: this poppler ignores the
    # code stream's alpha.
    for name, content, resources, objects in glyph_image_cases.BLEND_CASES + glyph_image_cases.jpx_cases():
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", resources, objects))
        aa.append("%s\t%s.pdf\t-\t%s\n" % (name, name, "mutool" if name.startswith("jpx_") else "-"))
    # Pages whose cost the page bounds: on the anti-aliased canvas.
    for name, content, resources, objects, ref in bounded_cases.cases():
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", b"<< " + resources + b" >>", objects))
        refname = "-"
        if ref is not None:
            refname = name + "_ref.pdf"
            with open(os.path.join(outdir, refname), "wb") as f:
                f.write(pdf(ref, b"", b"<< " + resources + b" >>", objects))
        aa.append("%s\t%s.pdf\t%s\t-\n" % (name, name, refname))
    pair = glyph_image_cases.jpx_cmyk_pair()
    if pair:
        name, content, resources, objects, ref_objects = pair
        with open(os.path.join(outdir, name + ".pdf"), "wb") as f:
            f.write(pdf(content, b"", resources, objects))
        with open(os.path.join(outdir, name + "_ref.pdf"), "wb") as f:
            f.write(pdf(content, b"", resources, ref_objects))
    with open(os.path.join(outdir, "aa_cases.tsv"), "w") as f:
        f.writelines(aa)


if __name__ == "__main__":
    main()
