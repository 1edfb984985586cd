#!/usr/bin/python3
# Writes the seed inputs of the image decoder fuzz target into
# image_decoder/: an image dictionary, a NUL and the data (optionally a NUL,
# a mask dictionary, a NUL and its data), or an inline image starting "BI".
import os, zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "image_decoder")
pictures = os.path.join(here, "..", "..", "..", "images", "tests", "data", "pictures")
os.makedirs(out, exist_ok=True)

def read(name):
    with open(os.path.join(pictures, name), "rb") as f:
        return f.read()

def image(d, data, mask=None):
    b = d.encode() + b"\0" + data
    if mask:
        b += b"\0" + mask[0].encode() + b"\0" + mask[1]
    return b

# A JBIG2 page of 4 x 3 with one generic region.
jbig2 = bytes.fromhex(
    "000000003000010000001300000004000000030000000000000000000000000000012600010000001e0000000400"
    "0000030000000000000000000003fffdff02fefefed427ffac")

seeds = {
    "grey8": image("<< /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", bytes(range(8))),
    "rgb16_decode": image("<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 /Decode [1 0 0 1 1 0] >>",
                          bytes(range(12))),
    "cmyk4": image("<< /Width 3 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 4 >>", bytes(range(12))),
    "indexed_key": image("<< /Width 4 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 2 <00000000 FFFFFFFF 10203040>] "
                         "/BitsPerComponent 2 /Mask [1 1] >>", b"\x1b"),
    "smask": image("<< /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 1 0 R >>", bytes(12),
                   ("<< /Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] >>", bytes(range(12)))),
    "stencil_mask": image("<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 1 0 R >>", bytes(16),
                          ("<< /Width 8 /Height 2 /ImageMask true >>", b"\x0f\xf0")),
    "stencil": image("<< /Width 9 /Height 2 /ImageMask true /Decode [1 0] >>", b"\x55\x80\xaa\x00"),
    "lab": image("<< /Width 2 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] /Range [-50 50 -60 60] >>] "
                 "/BitsPerComponent 8 >>", bytes([255, 0, 255, 30, 128, 200])),
    "separation": image("<< /Width 3 /Height 1 /ColorSpace [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                        "/C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>] /BitsPerComponent 8 >>", b"\x00\x80\xff"),
    "devicen": image("<< /Width 2 /Height 1 /ColorSpace [/DeviceN [/A /B] /DeviceRGB 1 0 R] /BitsPerComponent 8 >>",
                     b"\x00\xff\x80\x40", ("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", b"{ 0 }")),
    "flate_predictor": image("<< /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
                             "/DecodeParms << /Predictor 15 /Colors 3 /Columns 3 >> >>",
                             zlib.compress(b"\x02" + bytes(range(9)) + b"\x01" + bytes(range(9)))),
    "a85_rl": image("<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/A85 /RL] >>",
                    b"!<E3%~>"),
    "dct": image("<< /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>", read("rgb.jpg")),
    "dct_cmyk": image("<< /Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode "
                      "/Decode [1 0 1 0 1 0 1 0] >>", read("cmyk.jpg")),
    "jpx": image("<< /Width 8 /Height 8 /Filter /JPXDecode >>", read("rgb.j2k")),
    "jbig2": image("<< /Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode "
                   "/DecodeParms << /JBIG2Globals 1 0 R >> >>", jbig2, ("<< /Width 0 /Height 0 >>", b"")),
    "ccitt_g4": image("<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                      "/DecodeParms << /K -1 /Columns 8 /BlackIs1 true >> >>", b"\x26\xa2\xe0"),
    "ccitt_g3": image("<< /Width 8 /Height 2 /Filter /CCF /DecodeParms << /K 2 /Columns 8 /EncodedByteAlign true >> >>",
                      b"\x00\x1b\x00\x1b\x00\x1b"),
    # Large enough to be reduced while decoded when shown small.
    "reduced_indexed_key": image("<< /Width 256 /Height 256 /ColorSpace [/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff "
                                 "ffffff>] /BitsPerComponent 2 /Mask [1 2] /Filter /FlateDecode >>",
                                 zlib.compress(bytes((i * 37) & 0xFF for i in range(64 * 256)))),
    "reduced_smask": image("<< /Width 256 /Height 256 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 1 0 R "
                           "/Filter /FlateDecode >>", zlib.compress(bytes((i * 7) & 0xFF for i in range(3 * 65536))),
                           ("<< /Width 128 /Height 512 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
                            zlib.compress(bytes(i & 0xFF for i in range(65536))))),
    "inline_hex": b"BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 00112233>\nEI Q",
    "inline_indexed": b"BI /W 2 /H 1 /CS [/I /RGB 1 (ab/def)] /BPC 1 ID \x40\nEI",
    "inline_flate": b"BI /W 4 /H 1 /CS /RGB /BPC 8 /F /Fl ID " + zlib.compress(b"EI " * 4) + b"\nEI",
}
for name, data in seeds.items():
    with open(os.path.join(out, "seed_" + name), "wb") as f:
        f.write(data)
