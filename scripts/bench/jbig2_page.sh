#!/usr/bin/env bash
# JBIG2 pages whose text regions are far larger than the page, and a GIF of
# an empty screen, decoded by the engine next to the reference tools:
#   - a stream of a 20 x 8 page whose second text region is 20 x 9,860,436
#     pixels, wholly below the page, and one with twenty such regions
#     (beside and below the page), each made by the JBIG2 text tests
#     (JBIG2Text.RegionsAreClippedToThePage writes them when JBIG2_SEED_DIR
#     is set): `pdfprobe jbig2` against `jbig2dec`;
#   - the twenty-region stream as the picture of a PDF page: `pdfprobe
#     render` against `pdftoppm` and `mutool draw`;
#   - a 15-byte GIF whose screen is 0 x 1 with one block: `pdfprobe picture`
#     against ImageMagick's `convert`;
#   - pages far larger than their 20 x 6 picture: a 41-byte stream holding
#     only a page information segment of 33,554,452 x 6, a 16,384-square
#     page with a generic region of its size, the same with a refinement of
#     the page of its size, and a striped page of unknown height grown by a
#     region 100,000 rows high (each region's coded data is a few bytes):
#     `pdfprobe render` of each as the picture of a PDF page against `mutool
#     draw`, and `pdfprobe jbig2` of the region streams against `jbig2dec`.
# Each pair alternates on cores of their own (compare_peer.sh, through
# scripts/bench/harness.py run): median wall and CPU time and peak memory of
# each and the ratios, per pair and in one table at the end.
# Usage: scripts/bench/jbig2_page.sh [BUILD_DIR] [RUNS]
# Needs jbig2dec, pdftoppm, mutool, convert and GNU time. Not a
# test: run it by hand and read the figures (on a release build).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-10}
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
TESTS="$BUILD_DIR/engine/images/images_tests"
for tool in jbig2dec pdftoppm mutool convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }
[ -x "$TESTS" ] || { echo "build images_tests first ($TESTS)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_jbig2_page_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/seeds"
JBIG2_SEED_DIR="$WORK/seeds" "$TESTS" --gtest_filter=JBIG2Text.RegionsAreClippedToThePage >/dev/null
python3 - "$WORK" <<'PY'
import glob, os, sys
out = sys.argv[1]
# The test decodes its cases in order: the first is the region below the
# page, the last the twenty regions. Each seed starts with a format byte.
seeds = sorted(glob.glob(os.path.join(out, "seeds", "seed_*")), key=lambda p: int(p.rsplit("_", 1)[1]))
streams = {"one": open(seeds[0], "rb").read()[1:], "twenty": open(seeds[-1], "rb").read()[1:]}

def pdf(data):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 80] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>"]
    content = b"q 200 0 0 80 0 0 cm /Im Do Q"
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(b"<< /Type /XObject /Subtype /Image /Width 20 /Height 8 /ColorSpace /DeviceGray "
                b"/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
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

for name, data in streams.items():
    open(os.path.join(out, name + ".jb2"), "wb").write(data)
    open(os.path.join(out, name + ".pdf"), "wb").write(pdf(data))
    print("%s: %d-byte stream, %d-byte PDF" % (name, len(data), len(pdf(data))))
# GIF89a, screen 0 x 1, no table; one 1 x 1 block of a 2-bit code size; trailer.
gif = b"GIF89a" + bytes([0, 0, 1, 0, 0, 0, 0]) + b"," + bytes(8) + b"\x00" + b"\x02\x00" + b";"
open(os.path.join(out, "empty.gif"), "wb").write(gif[:15])
print("empty.gif: %d bytes" % len(gif[:15]))
PY

# shellcheck source=compare_peer.sh
. scripts/bench/compare_peer.sh

# The floor: the harness starting and failing on an empty stream.
: >"$WORK/empty.jb2"
compare empty "pdfprobe jbig2" "$PROBE jbig2 $WORK/empty.jb2" "jbig2dec" "jbig2dec -q -t pbm -o $WORK/ref.pbm $WORK/empty.jb2"
for f in one twenty; do
  compare "$f" "pdfprobe jbig2" "$PROBE jbig2 $WORK/$f.jb2" "jbig2dec" "jbig2dec -q -t pbm -o $WORK/ref.pbm $WORK/$f.jb2"
done
compare twenty "pdfprobe render" "$PROBE render $WORK/twenty.pdf 1 72 $WORK/ours.ppm" \
  "pdftoppm" "pdftoppm -r 72 -f 1 -l 1 $WORK/twenty.pdf $WORK/poppler"
compare twenty "pdfprobe render" "$PROBE render $WORK/twenty.pdf 1 72 $WORK/ours.ppm" \
  "mutool draw" "mutool draw -q -r 72 -o $WORK/mutool.png $WORK/twenty.pdf 1"
echo "== empty.gif: pdfprobe picture says: $("$PROBE" picture "$WORK/empty.gif" "$WORK/ours.pam" 2>&1 | head -n 1)"
compare empty-gif "pdfprobe picture" "$PROBE picture $WORK/empty.gif $WORK/ours.pam" \
  "convert" "convert $WORK/empty.gif $WORK/convert.pam"

# Pages far larger than their picture, as PDF pages and as streams.
python3 - "$WORK" <<'PY'
import os, struct, sys
out = sys.argv[1]

def segment(number, kind, page, data):
    return struct.pack(">IBBBI", number, kind, 0, page, len(data)) + data

def page_info(w, h, striping=0):
    return struct.pack(">IIIIBH", w, h, 0, 0, 0, striping)

def region(w, h, flags, body):
    return struct.pack(">IIIIB", w, h, 0, 0, 0) + bytes([flags]) + body

coded = bytes([0x12, 0x34, 0x56, 0x78, 0xFF, 0xAC])
at = bytes([3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE])
huge = 16384
streams = {
    "pageinfo": segment(0, 48, 1, page_info(33554452, 6)),
    "generic16k": segment(0, 48, 1, page_info(huge, huge)) + segment(1, 38, 1, region(huge, huge, 0, at + coded)),
    "refine16k": segment(0, 48, 1, page_info(huge, huge))
    + segment(1, 42, 1, region(huge, huge, 0, bytes([0xFF] * 4) + coded)),
    "striped": segment(0, 48, 1, page_info(huge, 0xFFFFFFFF, 0x8000 | 0x7FFF))
    + segment(1, 38, 1, region(huge, 100000, 0, at + coded)),
}

def pdf(data):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 6] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>"]
    content = b"q 20 0 0 6 0 0 cm /Im Do Q"
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(b"<< /Type /XObject /Subtype /Image /Width 20 /Height 6 /ColorSpace /DeviceGray "
                b"/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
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

for name, data in streams.items():
    open(os.path.join(out, name + ".jb2"), "wb").write(data)
    open(os.path.join(out, name + ".pdf"), "wb").write(pdf(data))
    print("%s: %d-byte stream" % (name, len(data)))
PY
for f in pageinfo generic16k refine16k striped; do
  compare "$f" "pdfprobe render" "$PROBE render $WORK/$f.pdf 1 72 $WORK/ours.ppm" \
    "mutool draw" "mutool draw -q -r 72 -o $WORK/mutool.png $WORK/$f.pdf 1"
done
# The whole page as a stream (no picture to bound it): only the regions'
# rows on their page are decoded.
for f in generic16k refine16k; do
  compare "$f" "pdfprobe jbig2" "$PROBE jbig2 $WORK/$f.jb2" "jbig2dec" "jbig2dec -q -t pbm -o $WORK/ref.pbm $WORK/$f.jb2"
done

echo
echo "== mean times, peak memory and ratios (ours / reference tool)"
compare_summary
