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
# Each pair alternates on cores of their own (scripts/bench/harness.py run,
# through common.sh's compare): median wall and CPU time and peak memory of
# each and the ratios, per pair and in one table at the end.
# Usage: scripts/bench/jbig2_page.sh [BUILD_DIR] [RUNS]
# Needs jbig2dec, pdftoppm, mutool and convert. Not a test: run it by hand
# and read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe engine/images/images_tests
RUNS=${2:-${BENCH_ROUNDS:-10}}
TESTS="$BUILD/engine/images/images_tests"
need jbig2dec pdftoppm mutool convert
work_dir
mkdir "$WORK/seeds"
JBIG2_SEED_DIR="$WORK/seeds" "$TESTS" --gtest_filter=JBIG2Text.RegionsAreClippedToThePage >/dev/null
python3 - "$WORK" <<'PY'
import glob, os, struct, sys
from pdf_fixture import one_page, stream
out = sys.argv[1]
# The test decodes its cases in order: the first is the region below the
# page, the last the twenty regions. Each seed starts with a format byte.
seeds = sorted(glob.glob(os.path.join(out, "seeds", "seed_*")), key=lambda p: int(p.rsplit("_", 1)[1]))
streams = {"one": open(seeds[0], "rb").read()[1:], "twenty": open(seeds[-1], "rb").read()[1:]}

def pdf(data, width, height, box):
    # A page of box (w, h) points filled with the stream as a width x height picture.
    return one_page(b"[0 0 %d %d]" % box, b"q %d 0 0 %d 0 0 cm /Im Do Q" % box, [stream(
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 "
        b"/Filter /JBIG2Decode" % (width, height), data)])

for name, data in streams.items():
    open(os.path.join(out, name + ".jb2"), "wb").write(data)
    page = pdf(data, 20, 8, (200, 80))
    open(os.path.join(out, name + ".pdf"), "wb").write(page)
    print("%s: %d-byte stream, %d-byte PDF" % (name, len(data), len(page)))
# GIF89a, screen 0 x 1, no table; one 1 x 1 block of a 2-bit code size; trailer.
gif = b"GIF89a" + bytes([0, 0, 1, 0, 0, 0, 0]) + b"," + bytes(8) + b"\x00" + b"\x02\x00" + b";"
open(os.path.join(out, "empty.gif"), "wb").write(gif[:15])
print("empty.gif: %d bytes" % len(gif[:15]))

# Pages far larger than their picture, as PDF pages and as streams.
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

for name, data in streams.items():
    open(os.path.join(out, name + ".jb2"), "wb").write(data)
    open(os.path.join(out, name + ".pdf"), "wb").write(pdf(data, 20, 6, (20, 6)))
    print("%s: %d-byte stream" % (name, len(data)))
PY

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

for f in pageinfo generic16k refine16k striped; do
  compare "$f" "pdfprobe render" "$PROBE render $WORK/$f.pdf 1 72 $WORK/ours.ppm" \
    "mutool draw" "mutool draw -q -r 72 -o $WORK/mutool.png $WORK/$f.pdf 1"
done
# The whole page as a stream (no picture to bound it): only the regions'
# rows on their page are decoded.
for f in generic16k refine16k; do
  compare "$f" "pdfprobe jbig2" "$PROBE jbig2 $WORK/$f.jb2" "jbig2dec" "jbig2dec -q -t pbm -o $WORK/ref.pbm $WORK/$f.jb2"
done

summary "medians, peak memory and ratios (ours / reference tool)"
