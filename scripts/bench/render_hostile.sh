#!/usr/bin/env bash
# Small hostile pages against the reference renderers, side by side:
#   - tiny:      a tiling pattern stepped by 0.000000001 filling most of the page;
#   - bigbox:    a tiling pattern whose box is 1e12 wide, stepped by 1;
#   - nested10,
#     nested45:  that many tiling patterns (box 1e6, step 1), each cell
#                filling its box with the next pattern;
#   - clipsh:    3,000 axial shadings, each painted by sh under a small clip.
# Each page is drawn by `pdfprobe render` at 72 dpi, by `pdfprobe text`
# (patterns are never painted on that road) and by `pdftoppm -r 72` and
# `mutool draw -r 72` (pdftoppm under a time limit: it spends minutes on the
# nested and large-box cells). The four commands alternate on cores of
# their own (scripts/bench/harness.py run): the median wall and CPU time and
# the peak memory of each and our render's ratios to the others, per page and
# in one table of every page at the end.
# Usage: scripts/bench/render_hostile.sh [BUILD_DIR] [RUNS] [PDFTOPPM_LIMIT_SECONDS]
# Needs pdftoppm and mutool. Not a test: run it by hand and read the figures
# (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
LIMIT=${3:-20}
need pdftoppm mutool
work_dir
python3 - "$WORK" <<'PY'
import random, sys
from pdf_fixture import one_page, stream
out = sys.argv[1]

def page(content, resources, extra):
    return one_page(b"[0 0 612 792]", content, extra, b"<< " + resources + b" >>")

def tiling(box, step, resources, cell):
    return stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox " + box + b" /XStep " + step +
                  b" /YStep " + step + b" /Resources << " + resources + b" >>", cell)

fill = b"/Pattern cs /P0 scn 50 50 500 600 re f 0 g BT /F1 12 Tf 50 700 Td (Patterns) Tj ET"
res = b"/Pattern << /P0 5 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
files = {
    "tiny": page(fill, res, [tiling(b"[0 0 10 10]", b"0.000000001", b"", b"0 0 1 rg 0 0 5 5 re f")]),
    "bigbox": page(fill, res, [tiling(b"[0 0 1000000000000 1000000000000]", b"1", b"", b"0 0 1 rg 0 0 0.5 0.5 re f")]),
}
for n in (10, 45):
    cells = []
    for i in range(n):
        if i + 1 < n:
            cells.append(tiling(b"[0 0 1000000 1000000]", b"1", b"/Pattern << /P %d 0 R >>" % (6 + i),
                                b"/Pattern cs /P scn 0 0 1000000 1000000 re f"))
        else:
            cells.append(tiling(b"[0 0 1000000 1000000]", b"1", b"", b"0 0 1 rg 0 0 0.5 0.5 re f"))
    files["nested%d" % n] = page(fill, res, cells)
random.seed(7)
parts = []
for i in range(3000):
    x, y = random.uniform(30, 560), random.uniform(30, 740)
    parts.append(b"q %.3f %.3f m %.3f %.3f l %.3f %.3f l %.3f %.3f l h W n q 0 0 612 792 re W n "
                 b"7.6 0 0 -7.6 %.3f %.3f cm /Sh0 sh Q Q" % (x, y, x + 7.5, y - 4.4, x + 7.6, y - 3.9, x + 0.4, y + 0.2, x, y - 2))
shading = (b"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Extend [true true] /Function "
           b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0.2] /C1 [0.1 0.9 0.3 0.8] /N 1 >> >>")
files["clipsh"] = page(b"\n".join(parts), b"/Shading << /Sh0 5 0 R >>", [shading])
for name, data in files.items():
    open("%s/%s.pdf" % (out, name), "wb").write(data)
PY

for f in tiny bigbox nested10 nested45 clipsh; do
  pdf="$WORK/$f.pdf"
  run_case "$f" --ignore-failure \
    "ours=$PROBE render $pdf 1 72 \$BENCH_TMP/ours.ppm" \
    "text=$PROBE text $pdf 1" \
    "pdftoppm=timeout $LIMIT pdftoppm -r 72 -singlefile $pdf \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png $pdf 1"
done
summary "every page: pdfprobe render, pdfprobe text, pdftoppm (stopped after $LIMIT s), mutool; ours / each"
