#!/usr/bin/env bash
# Pages of tiling patterns whose cost what the page shows should bound,
# against the reference renderers side by side (72 dpi, US Letter):
#   - stencilN:      an 8 x 2 stencil mask N pt wide and N/4 pt high (5000,
#                    10000, 20000), placed from below the page's corner and
#                    filled with a 10 pt tiling pattern of two squares;
#   - stencilinline: the 10000 pt stencil as an inline image;
#   - step1:         a pattern of step 1 pt (a quarter of each cell painted)
#                    filling the whole page;
#   - step1e30:      a 10 pt cell whose XStep and YStep are 1e30 written in
#                    plain digits, filling the whole page;
#   - bigcell:       a 50 x 50 flat picture inside a pattern cell 400 units
#                    wide under the matrix [256 0 0 32 0 0], filled at
#                    opacity 0.5 (one cell far larger than the page).
# Each page is drawn by `pdfprobe render` on each of its canvases (the
# default vector canvas, --canvas gdi, --canvas cairo), by `pdftoppm` and by
# `mutool draw`, alternating on cores of their own (scripts/bench/harness.py
# run): the median wall and CPU time and the peak memory of each, per page
# and in one table of every page at the end.
# Usage: scripts/bench/render_cells.sh [BUILD_DIR] [RUNS]
# Needs pdftoppm, mutool and python3. Not a test: run it by hand and read the
# figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need pdftoppm mutool
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import sys, zlib
from pdf_fixture import one_page, stream
out = sys.argv[1]

def pdf(objs):
    # The page's resources are the first of objs (object 5).
    return one_page(b"[0 0 612 792]", objs[0], objs[1:], b"5 0 R")

def pattern(step, cell, box=b"10", extra=b"", res=b"<< >>"):
    return stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 %s %s] /XStep %s /YStep %s %s "
                  b"/Resources %s" % (box, box, step, step, extra, res), cell)

res = b"<< /Pattern << /P 6 0 R >> /XObject << /Im 7 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>"
squares = b"1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f"
stencil = stream(b"/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1",
                 bytes([0xA5, 0x5A]))
for size in (5000, 10000, 20000):
    draw = b"q /Pattern cs /P scn %d 0 0 %d -100 -100 cm /Im Do Q" % (size, size // 4)
    open(out + "/stencil%d.pdf" % size, "wb").write(pdf([draw, res, pattern(b"10", squares), stencil]))
draw = b"q /Pattern cs /P scn 10000 0 0 2500 -100 -100 cm BI /W 8 /H 2 /IM true /BPC 1 ID \xa5\x5a EI Q"
open(out + "/stencilinline.pdf", "wb").write(pdf([draw, res, pattern(b"10", squares), stencil]))
fill = b"/Pattern cs /P scn 0 0 612 792 re f"
open(out + "/step1.pdf", "wb").write(pdf([fill, res, pattern(b"1", b"0 0 1 rg 0 0 0.5 0.5 re f", b"1"),
                                          stencil]))
open(out + "/step1e30.pdf", "wb").write(pdf([fill, res, pattern(b"1" + b"0" * 30, squares), stencil]))
flat = stream(b"/Type /XObject /Subtype /Image /Width 50 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
              b"/Filter /FlateDecode", zlib.compress(bytes([122, 32, 32]) * 2500))
big = pattern(b"512", b"q 1 0 0 -8 0 8 cm /X Do Q", b"400", b"/Matrix [256 0 0 32 0 0]",
              b"<< /XObject << /X 7 0 R >> >>")
open(out + "/bigcell.pdf", "wb").write(pdf([b"/Half gs " + fill, res, big, flat]))
PY

for name in stencil5000 stencil10000 stencil20000 stencilinline step1 step1e30 bigcell; do
  pdf="$WORK/$name.pdf"
  run_case "$name" --ignore-failure \
    "ours=$PROBE render $pdf 1 72 \$BENCH_TMP/ours.ppm" \
    "gdi=$PROBE render $pdf 1 72 \$BENCH_TMP/gdi.ppm --canvas gdi" \
    "cairo=$PROBE render $pdf 1 72 \$BENCH_TMP/cairo.ppm --canvas cairo" \
    "pdftoppm=pdftoppm -r 72 -singlefile $pdf \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png $pdf 1"
done
summary "every page: ours (default canvas), --canvas gdi, --canvas cairo, pdftoppm, mutool; ours / each"
