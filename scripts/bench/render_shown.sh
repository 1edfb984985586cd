#!/usr/bin/env bash
# Pictures whose cost is bounded by what the page shows of them, against the
# reference renderers side by side (each page drawn at 72 dpi):
#   - predict5:    a 10 x 10 CMYK picture behind five Flate filters, each with
#                  /Predictor 12 /Columns 120000000 /Colors 4 (rows of 480 MB
#                  declared over a few hundred bytes);
#   - predictbomb: a 10 x 10 CMYK picture under one such filter whose data
#                  inflate to one whole row of 480 MB;
#   - shown1pt:    an 11,500 x 11,500 RGB picture (397 MB of samples under
#                  Flate) shown 1 pt square;
#   - outside:     the same picture placed beside a small clip;
#   - jbig2out:    a JBIG2 page of 24,576 x 24,576 pixels (a generic region of
#                  a few coded bytes) as a picture placed beside a small clip;
#   - jbig2nopage: a JBIG2 stream whose one region (15,000 x 15,000, a few
#                  coded bytes) names a page that does not exist.
# Each page is drawn by `pdfprobe render`, by `pdftoppm` and by `mutool
# draw`, alternating on cores of their own (scripts/bench/harness.py run):
# the median wall and CPU time and the peak memory of each and our ratios to
# them, per page and in one table of every page at the end.
# Usage: scripts/bench/render_shown.sh [BUILD_DIR] [RUNS]
# Needs pdftoppm, mutool and python3. Not a test: run it by hand and read the
# figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need pdftoppm mutool
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import struct, sys, zlib
from pdf_fixture import one_page, stream
out = sys.argv[1]

def pdf(content, image, box=b"[0 0 100 100]"):
    return one_page(box, content, [image])

def image(d, data):
    return stream(b"/Type /XObject /Subtype /Image " + d, data)

def deflate_chunks(chunks):
    z = zlib.compressobj(6)
    return b"".join(z.compress(c) for c in chunks) + z.flush()

whole = b"q 80 0 0 80 10 10 cm /Im Do Q"
beside = b"q 0 0 10 10 re W n 50 0 0 50 40 40 cm /Im Do Q"

# Five Flate filters, each undoing PNG rows of 120,000,000 four-colour pixels.
parm = b"<< /Predictor 12 /Columns 120000000 /Colors 4 >>"
data = bytes(range(200)) * 2
for _ in range(5):
    data = zlib.compress(b"\x00" + data)
open(out + "/predict5.pdf", "wb").write(pdf(whole, image(
    b"/Width 10 /Height 10 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter [" + b"/FlateDecode " * 5 +
    b"] /DecodeParms [" + parm * 5 + b"]", data)))
# One whole row of 480 MB: a type-0 row of ink, then zeros.
row = 120000000 * 4
bomb = deflate_chunks([b"\x00" + bytes([40, 200, 10, 0]) * 100] +
                      [bytes(1 << 24)] * ((row - 400) >> 24) + [bytes((row - 400) % (1 << 24))])
open(out + "/predictbomb.pdf", "wb").write(pdf(whole, image(
    b"/Width 10 /Height 10 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms " + parm,
    bomb)))
# 11,500 x 11,500 RGB: four coloured quadrants.
side = 11500
top = bytes([220, 30, 30]) * (side // 2) + bytes([30, 160, 40]) * (side - side // 2)
bottom = bytes([40, 40, 210]) * (side // 2) + bytes([240, 200, 20]) * (side - side // 2)
big = deflate_chunks([top * 50] * (side // 100) + [bottom * 50] * (side // 100))
bigimage = image(b"/Width 11500 /Height 11500 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", big)
open(out + "/shown1pt.pdf", "wb").write(pdf(b"q 1 0 0 1 50 50 cm /Im Do Q", bigimage))
open(out + "/outside.pdf", "wb").write(pdf(beside, bigimage))

def segment(number, kind, page, data):
    return struct.pack(">IBBBI", number, kind, 0, page, len(data)) + data

def region(w, h):
    at = bytes([3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE])
    return struct.pack(">IIIIB", w, h, 0, 0, 0) + bytes([0]) + at + bytes([0x12, 0x34, 0x56, 0x78, 0xFF, 0xAC])

page = 24576
jb = segment(0, 48, 1, struct.pack(">IIIIBH", page, page, 0, 0, 0, 0)) + segment(1, 38, 1, region(page, page))
open(out + "/jbig2out.pdf", "wb").write(pdf(beside, image(
    b"/Width 24576 /Height 24576 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", jb)))
nopage = segment(0, 38, 1, region(15000, 15000))
open(out + "/jbig2nopage.pdf", "wb").write(pdf(whole, image(
    b"/Width 20 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", nopage)))
PY

for name in predict5 predictbomb shown1pt outside jbig2out jbig2nopage; do
  pdf="$WORK/$name.pdf"
  echo "$name: $(stat -c %s "$pdf") bytes"
  run_case "$name" --ignore-failure \
    "ours=$PROBE render $pdf 1 72 \$BENCH_TMP/ours.ppm" \
    "pdftoppm=pdftoppm -r 72 -singlefile $pdf \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png $pdf 1"
done
summary "every page: pdfprobe render, pdftoppm, mutool; ours / each"
