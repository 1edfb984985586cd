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
# Needs pdftoppm, mutool, GNU time and python3. Not a test: run it
# by hand and read the figures (on a release build).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-3}
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in pdftoppm mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_render_shown_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
/usr/bin/python3 - "$WORK" <<'PY'
import struct, sys, zlib
out = sys.argv[1]

def pdf(content, image, box=b"[0 0 100 100]"):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox %s /Resources << /XObject << /Im 5 0 R >> >> "
            b"/Contents 4 0 R >>" % box,
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream", image]
    body = bytearray(b"%PDF-1.5\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        body += b"%010d 00000 n \n" % o
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(body)

def image(d, data):
    return (b"<< /Type /XObject /Subtype /Image " + d + b" /Length %d >>\nstream\n" % len(data) + data +
            b"\nendstream")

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

H=(python3 scripts/bench/harness.py)
JSON="$WORK/runs.jsonl"
for name in predict5 predictbomb shown1pt outside jbig2out jbig2nopage; do
  pdf="$WORK/$name.pdf"
  echo "$name: $(stat -c %s "$pdf") bytes"
  "${H[@]}" run --case "$name" --rounds "$RUNS" --ignore-failure --json "$JSON" \
    "ours=$PROBE render $pdf 1 72 \$BENCH_TMP/ours.ppm" \
    "pdftoppm=pdftoppm -r 72 -singlefile $pdf \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png $pdf 1"
done
echo
echo "== every page: pdfprobe render, pdftoppm, mutool; ours / each"
"${H[@]}" summary "$JSON"
