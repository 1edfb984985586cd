"""Render comparison cases for the standard fonts drawn through installed
substitutes, JPEG 2000 pictures that carry their own alpha, and blend modes
on transparency groups. Imported by make_render_cases.py.

FONT_CASES run on both canvases, the others on the anti-aliased one only;
each entry is (name, content, resources, objects numbered from 5).
"""
import os
import shutil
import struct
import subprocess
import tempfile


def _font(base, extra=b""):
    return b"<< /Type /Font /Subtype /Type1 /BaseFont /" + base + extra + b" >>"


FONT_RES = b"<< /Font << /F1 5 0 R >> >>"

FONT_CASES = [
    # Mathematical signs of the Symbol font: implies, circled times, angle,
    # element of, empty set, circled plus; then Greek letters.
    ("font_symbol", b"BT /F1 26 Tf 12 100 Td <DEC4D0CEC6C5> Tj 0 -60 Td <6162676C70> Tj ET",
     FONT_RES, [_font(b"Symbol")]),
    # ZapfDingbats by its built-in encoding and widths: codes that differ from
    # StandardEncoding (0x27, 0x60, 0x80 up) followed by ones that do not, so
    # a wrong advance moves every later glyph.
    ("font_dingbats", b"BT /F1 22 Tf 8 104 Td <2760A1B0D4E0FE> Tj 0 -50 Td <A6C1F1> Tj 0 -40 Td <21415A> Tj ET",
     FONT_RES, [_font(b"ZapfDingbats")]),
]

# Codes the encoding leaves unnamed draw nothing (no .notdef boxes): the page
# must come out as the same page without them. Courier's stand-in is a
# metric-compatible face whose glyphs differ from the references' Courier,
# so this pair is compared with itself.
UNNAMED_CODES = ("font_courier_unnamed", b"BT /F1 24 Tf 10 90 Td <4142430102031F> Tj 0 -50 Td <78797A> Tj ET",
                 b"BT /F1 24 Tf 10 90 Td <414243> Tj 0 -50 Td <78797A> Tj ET", FONT_RES, [_font(b"Courier")])


def _named_faces(names):
    """Non-embedded TrueType fonts by name, flags 32 (neither serif nor
    fixed pitch: only the name tells the face), each drawing five glyphs
    placed one by one, so the substitutes' widths do not move them."""
    objects, fonts, content = [], b"", b"BT "
    for i, name in enumerate(names):
        base = name.replace(b" ", b"#20")
        fonts += b"/F%d %d 0 R " % (i, 5 + 2 * i)
        objects.append(b"<< /Type /Font /Subtype /TrueType /BaseFont /" + base +
                       b" /Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>" % (6 + 2 * i))
        objects.append(b"<< /Type /FontDescriptor /FontName /" + base + b" /Flags 32 /FontBBox [-500 -300 1500 1000]"
                       b" /ItalicAngle 0 /Ascent 891 /Descent -216 /CapHeight 700 /StemV 80 >>")
        content += b"/F%d 28 Tf " % i
        for k, c in enumerate(b"RgaQk"):
            content += b"1 0 0 1 %d %d Tm (%c) Tj " % (12 + 36 * k, 115 - 35 * i, c)
    return content + b"ET", b"<< /Font << " + fonts + b">> >>", objects


# Installed fonts named with blanks, commas and style words, as word
# processors write them ("Times New Roman,Bold"): (name, the page, the page
# with the same faces under the spellings the standard table lists, the
# page in the sans-serif face such names used to fall back to).
NAMED_FACES = ("font_named_blanks",
               _named_faces([b"Times New Roman", b"Times New Roman,Bold", b"Courier New,Italic", b"Times,BoldItalic"]),
               _named_faces([b"TimesNewRoman", b"TimesNewRoman,Bold", b"CourierNew,Italic", b"TimesNewRoman,BoldItalic"]),
               _named_faces([b"Arial", b"Arial,Bold", b"Arial,Italic", b"Arial,BoldItalic"]))


def _ellipse(cx, cy, rx, ry):
    k = 0.5523
    return (b"%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c h" % (
        cx + rx, cy,
        cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry,
        cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy,
        cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry,
        cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy))


def _shading(x0, x1, c0, c1):
    return (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [%d 0 %d 0] /Extend [true true] "
            b"/Function << /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N 1 >> >>" % (x0, x1, c0, c1))


def _form(content, extra):
    return (b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] " + extra +
            b" /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")


LOWER = b"q " + _ellipse(75, 75, 60, 45) + b" W n /Sh0 sh Q"
UPPER = b"q " + _ellipse(125, 75, 60, 45) + b" W n /Sh1 sh Q"
SHADINGS = b"/Shading << /Sh0 5 0 R /Sh1 6 0 R >>"
SHADING_OBJECTS = [_shading(15, 135, b"1 0.9 0", b"1 0 0"), _shading(65, 185, b"0 0.8 1", b"0.2 0 0.8")]

BLEND_CASES = [
    # The upper ellipse in a group painted with a blend mode on the page.
    ("blend_group_painted", LOWER + b" /GB gs /Fm1 Do",
     b"<< " + SHADINGS + b" /XObject << /Fm1 7 0 R >> /ExtGState << /GB << /BM /Multiply >> >> >>",
     SHADING_OBJECTS + [_form(UPPER, b"/Group << /S /Transparency >> /Resources << " + SHADINGS + b" >>")]),
    # The blend mode set inside a non-isolated group, on its shading.
    ("blend_in_group_shading", LOWER + b" /Fm1 Do",
     b"<< " + SHADINGS + b" /XObject << /Fm1 7 0 R >> >>",
     SHADING_OBJECTS + [_form(b"/GB gs " + UPPER, b"/Group << /S /Transparency >> /Resources << " + SHADINGS +
                              b" /ExtGState << /GB << /BM /Screen >> >> >>")]),
]


def _box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def jp2_with_alpha(width, height, pixels, colours, cmyk):
    """A JP2 file of colour components plus one alpha component (8 bits
    each, one plane after another), the alpha named in a channel definition box;
    None when opj_compress is missing."""
    tool = shutil.which("opj_compress")
    if not tool:
        return None
    n = colours + 1
    with tempfile.TemporaryDirectory() as tmp:
        raw, j2k = os.path.join(tmp, "in.raw"), os.path.join(tmp, "out.j2k")
        with open(raw, "wb") as f:
            f.write(pixels)
        subprocess.run([tool, "-i", raw, "-o", j2k, "-F", "%d,%d,%d,8,u" % (width, height, n), "-n", "2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(j2k, "rb") as f:
            codestream = f.read()
    ihdr = _box(b"ihdr", struct.pack(">IIHBBBB", height, width, n, 7, 7, 0, 0))
    colr = _box(b"colr", struct.pack(">BBBI", 1, 0, 0, 12 if cmyk else 16))
    defs = [struct.pack(">HHH", i, 0, i + 1) for i in range(colours)] + [struct.pack(">HHH", colours, 1, 0)]
    cdef = _box(b"cdef", struct.pack(">H", n) + b"".join(defs))
    return (_box(b"jP  ", b"\r\n\x87\n") + _box(b"ftyp", b"jp2 " + struct.pack(">I", 0) + b"jp2 ") +
            _box(b"jp2h", ihdr + colr + cdef) + _box(b"jp2c", codestream))


def _planes(width, height, colour_of, alpha_of):
    """Component planes one after the other, as opj_compress reads raw input."""
    pixels = [list(colour_of(x, y)) + [alpha_of(x, y)] for y in range(height) for x in range(width)]
    return b"".join(bytes(p[c] for p in pixels) for c in range(len(pixels[0])))


STRIPES = b"0 g 0 0 200 20 re f 0 60 200 20 re f 0 120 200 20 re f q 160 0 0 120 20 15 cm /Im1 Do Q"
JPX_W, JPX_H = 40, 30


def _alpha(x, y):
    """Left half clear at the top and half clear at the bottom, right half
    opaque."""
    return 255 if x >= JPX_W // 2 else (0 if y < JPX_H // 2 else 128)


def _image(extra, data):
    return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 " % (JPX_W, JPX_H) + extra +
            b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")


def jpx_cases():
    """An RGB JPEG 2000 picture with SMaskInData over a striped page, for the
    references; empty without opj_compress."""
    rgb = jp2_with_alpha(JPX_W, JPX_H, _planes(JPX_W, JPX_H, lambda x, y: (20, 40, 160) if x < 20 else (200, 30, 30),
                                               _alpha), 3, False)
    if rgb is None:
        return []
    return [("jpx_smask_in_data_rgb", STRIPES, b"<< /XObject << /Im1 5 0 R >> >>",
             [_image(b"/Filter /JPXDecode /SMaskInData 1", rgb)])]


def jpx_cmyk_pair():
    """A CMYK JPEG 2000 picture with SMaskInData, and the same picture given
    as CMYK samples with a soft-mask image: (name, content, resources, the
    JPEG 2000 page's objects, the samples page's objects); None without
    opj_compress. The pair is drawn by us both ways, so CMYK conversion,
    where renderers differ, drops out."""
    colour = lambda x, y: (0, 200, 200, 0) if x < 20 else (220, 60, 0, 0)  # noqa: E731
    cmyk = jp2_with_alpha(JPX_W, JPX_H, _planes(JPX_W, JPX_H, colour, _alpha), 4, True)
    if cmyk is None:
        return None
    samples = b"".join(bytes(colour(x, y)) for y in range(JPX_H) for x in range(JPX_W))
    mask = bytes(_alpha(x, y) for y in range(JPX_H) for x in range(JPX_W))
    res = b"<< /XObject << /Im1 5 0 R >> >>"
    return ("jpx_smask_in_data_cmyk", STRIPES, res,
            [_image(b"/ColorSpace /DeviceCMYK /Filter /JPXDecode /SMaskInData 1", cmyk)],
            [_image(b"/ColorSpace /DeviceCMYK /SMask 6 0 R", samples), _image(b"/ColorSpace /DeviceGray", mask)])
