#!/usr/bin/env bash
# A large one-bit fax picture (not a stencil) drawn at a fraction of its
# size, against the peers: a generated 35,000 x 35,000 Group 4 picture (bands
# of short bars, a rule and a block; 90 KB of data) over a page of
# 8,400 x 8,400 points, as scanned posters come, drawn at 9 and 72 dpi by
# `pdfprobe render`, `pdftoppm` and `mutool draw`. PDF=FILE times that file
# instead (for example OCRmyPDF's tests/resources/hugemono.pdf).
# The harness (scripts/bench/harness.py) gives the median wall, CPU (user +
# system) and peak memory of each, ours / each peer.
# Usage: scripts/bench/fax_picture.sh [BUILD_DIR] [RUNS] [DPIS]
#   DPIS: space separated in one argument, default "9 72".
# BENCH_CORES and BENCH_JSON as the harness takes them (--help). Needs
# pdftoppm, mutool, tiffcp and python3 with Pillow (/usr/bin/python3). Not a
# test: run it by hand and read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
DPIS=${3:-9 72}
need pdftoppm mutool tiffcp python3
work_dir
if [ -n "${PDF:-}" ]; then
  FILE=$(from_caller "$PDF")
else
  FILE="$WORK/fax.pdf"
  # The picture drawn by Pillow, coded as Group 4 by libtiff, put in one
  # strip by tiffcp; its data becomes the PDF's image stream.
  /usr/bin/python3 - "$WORK" <<'PY'
import sys
from PIL import Image, ImageDraw, TiffImagePlugin
Image.MAX_IMAGE_PIXELS = None
out, side = sys.argv[1], 35000
im = Image.new("1", (side, side), 1)
d = ImageDraw.Draw(im)
step = side // 350
for band in range(40, 320, 6):
    y = band * step
    for k in range(60):
        x = (k * 5 + band % 3) * step
        d.rectangle([x, y, x + step * 3, y + step], fill=0)
d.rectangle([side // 20, side // 20, side - side // 20, side // 20 + step], fill=0)
d.rectangle([side * 3 // 4, side * 4 // 5, side * 9 // 10, side * 9 // 10], fill=0)
TiffImagePlugin.WRITE_LIBTIFF = True
im.save(out + "/strips.tif", "TIFF", compression="group4")
PY
  tiffcp -c g4 -r 35000 "$WORK/strips.tif" "$WORK/one.tif"
  /usr/bin/python3 - "$WORK" <<'PY'
import sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
out = sys.argv[1]
tif = Image.open(out + "/one.tif")
(offset,), (count,) = tif.tag_v2[273], tif.tag_v2[279]
# Pillow's one-bit pictures are BlackIsZero: the coded white runs are black.
assert tif.tag_v2[262] == 1
data = open(out + "/one.tif", "rb").read()[offset:offset + count]
from pdf_fixture import one_page, stream
open(out + "/fax.pdf", "wb").write(one_page(b"[0 0 8400 8400]", b"q 8400 0 0 8400 0 0 cm /Im Do Q", [stream(
    b"/Type /XObject /Subtype /Image /Width 35000 /Height 35000 /ColorSpace /DeviceGray /BitsPerComponent 1 "
    b"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 35000 /Rows 35000 /BlackIs1 true >>", data)]))
PY
fi

for dpi in $DPIS; do
  run_case "$(basename "$FILE") at $dpi dpi ($(stat -c %s "$FILE") bytes)" --timeout 600 \
    "ours=$PROBE render '$FILE' 1 $dpi \"\$BENCH_TMP/ours.ppm\"" \
    "pdftoppm=pdftoppm -r $dpi -singlefile '$FILE' \"\$BENCH_TMP/p\"" \
    "mutool=mutool draw -q -r $dpi -o \"\$BENCH_TMP/m.ppm\" '$FILE' 1"
done
