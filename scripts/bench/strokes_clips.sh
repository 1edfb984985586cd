#!/usr/bin/env bash
# Rendering letter pages of N strokes under a scale that differs between the
# axes (elliptic pens, mitered polylines) and of N fills each under a clip of
# its own (q ... W n ... f Q), at DPI, on each canvas of the harness (the
# anti-aliased default, the device-context canvas --canvas gdi and cairo)
# against pdftoppm, side by side through scripts/bench/harness.py run: the
# median wall and CPU time and peak memory of each, and their ratios.
# Usage: scripts/bench/strokes_clips.sh [BUILD_DIR] [RUNS] [DPI] [COUNTS]
#   (DPI 150 and COUNTS "1000 4000 8000" by default)
# Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
DPI=${3:-150}
COUNTS=${4:-1000 4000 8000}
need python3 pdftoppm
work_dir
for n in $COUNTS; do
  python3 - "$WORK" "$n" <<'PY'
import random, sys
from pdf_fixture import one_page
work, n = sys.argv[1], int(sys.argv[2])
random.seed(11)
strokes, clips = [], []
for i in range(n):
    x, y = random.uniform(0, 290), random.uniform(10, 770)
    strokes.append("%.2f %.2f m %.2f %.2f l %.2f %.2f l S" % (x, y, x + 4, y + 6, x + 8, y))
    x, y = random.uniform(0, 540), random.uniform(0, 720)
    clips.append("q %.1f %.1f 60 60 re W n %.3f 0 1 rg %.1f %.1f 80 80 re f Q" % (x, y, random.random(), x - 10, y - 10))
open(work + "/strokes%d.pdf" % n, "wb").write(
    one_page(b"[0 0 612 792]", ("q 2 0 0 1 0 0 cm 1.5 w " + "\n".join(strokes) + " Q").encode(), [], b"<< >>"))
open(work + "/clips%d.pdf" % n, "wb").write(one_page(b"[0 0 612 792]", "\n".join(clips).encode(), [], b"<< >>"))
PY
  for kind in strokes clips; do
    f="$WORK/$kind$n.pdf"
    run_case "$n $kind at $DPI dpi" \
      "ours=$PROBE render '$f' 1 $DPI \"\$BENCH_TMP/out.ppm\"" \
      "gdi=$PROBE render '$f' 1 $DPI \"\$BENCH_TMP/out.ppm\" --canvas gdi" \
      "cairo=$PROBE render '$f' 1 $DPI \"\$BENCH_TMP/out.ppm\" --canvas cairo" \
      "pdftoppm=pdftoppm -r $DPI -singlefile '$f' \"\$BENCH_TMP/ref\""
  done
done
summary "Strokes under uneven scales and clipped fills, every canvas against pdftoppm"
