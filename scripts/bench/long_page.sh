#!/usr/bin/env bash
# A very long page against the reference renderers, on each of our canvases:
# a generated page of 1,122 x 8,104 points (as long web pages printed to one
# page come) holding, down its length, 110 blocks each under a luminosity
# soft mask of its own (a group of a small box), 200 fills and strokes at
# partial opacity and a few hundred lines of small text; and each FILE given
# (for example sejda's one_long_page.pdf). Each is drawn at DPI (default 36)
# by `pdfprobe render` on each canvas (the default, --canvas gdi, --canvas
# cairo; one case each), by `pdftoppm` and by `mutool draw`, alternating on
# cores of their own (scripts/bench/harness.py run): the median wall and CPU
# time and the peak memory of each, ours / each peer, per case and in one
# table at the end.
# Usage: scripts/bench/long_page.sh [BUILD_DIR] [RUNS] [DPI] [FILE...]
# BENCH_CORES and BENCH_JSON as the harness takes them (--help). Needs
# pdftoppm, mutool and python3. Not a test: run it by hand and read
# the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
DPI=${3:-36}
shift $(( $# < 3 ? $# : 3 ))
need pdftoppm mutool
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import sys
from pdf_fixture import pdf, stream
out = sys.argv[1]
W, H, BLOCKS = 1122, 8104, 110
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", None, None,
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
states, content = [], []
per_row = 3
rows = (BLOCKS + per_row - 1) // per_row
row_h = (H - 100) / rows
for i in range(BLOCKS):
    col, row = i % per_row, i // per_row
    x = 40 + col * 360
    y = H - 60 - (row + 1) * row_h
    group = len(objects) + 1
    # The mask: a white rounded block with a grey band, in its own box.
    objects.append(stream(b"/Type /XObject /Subtype /Form /BBox [%d %d %d %d] "
                          b"/Group << /S /Transparency /CS /DeviceRGB >>" % (x, y, x + 320, y + row_h - 20),
                          b"1 g %d %d 320 %d re f 0.5 g %d %d 320 20 re f" % (x, y, row_h - 20, x, y + 10)))
    states.append(b"/M%d << /SMask << /S /Luminosity /G %d 0 R >> >>" % (i, group))
    content.append(b"q /M%d gs 0.2 0.4 %.2f rg %d %d 320 %d re f Q" % (i, 0.3 + 0.6 * (i % 5) / 4, x, y, row_h - 20))
    # Translucent fills and strokes over it, and a few lines of text.
    content.append(b"q /Half gs 0.9 0.3 0.1 rg %d %d 120 40 re f Q" % (x + 20, y + 20))
    content.append(b"q /Half gs 0.1 0.5 0.2 RG 4 w %d %d m %d %d l S Q" % (x + 10, y + 60, x + 300, y + 90))
    content.append(b"BT /F 7 Tf 0 g %d %d Td" % (x + 10, y + row_h - 40))
    for k in range(6):
        content.append(b"(Line %d of block %d: a little text set small down the long page) Tj 0 -9 Td" % (k, i))
    content.append(b"ET")
objects[2] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Font << /F 5 0 R >> "
              b"/ExtGState << /Half << /ca 0.5 /CA 0.5 >> " % (W, H) + b" ".join(states) + b" >> >> /Contents 4 0 R >>")
objects[3] = stream(b"", b"\n".join(content))
open(out + "/longpage.pdf", "wb").write(pdf(objects))
PY

FILES=()
for f in "$@"; do FILES+=("$(from_caller "$f")"); done
for pdf in "$WORK/longpage.pdf" ${FILES[@]+"${FILES[@]}"}; do
  name=$(basename "$pdf" .pdf)
  echo "$name: $(stat -c %s "$pdf") bytes at $DPI dpi"
  for canvas in gdiplus gdi cairo; do
    run_case "$name at $DPI dpi, $canvas canvas" --timeout 600 \
      "ours=$PROBE render '$pdf' 1 $DPI \$BENCH_TMP/ours.ppm --canvas $canvas" \
      "pdftoppm=pdftoppm -r $DPI -singlefile '$pdf' \$BENCH_TMP/poppler" \
      "mutool=mutool draw -q -r $DPI -o \$BENCH_TMP/mutool.ppm '$pdf' 1"
  done
done
summary "every page on each canvas (gdiplus is the default), beside pdftoppm and mutool; ours / each"
