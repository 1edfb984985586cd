#!/usr/bin/env bash
# Rendering a letter page of filled and stroked paths (rectangles, curves,
# dashed and wide strokes) at DPI through the anti-aliased canvas (the
# default, "ours") and through the device-context canvas (--canvas gdi),
# side by side through scripts/bench/harness.py run: the median wall and CPU
# time and peak memory of each, and their ratios.
# Usage: scripts/bench/canvas_paths.sh [BUILD_DIR] [RUNS] [DPI]   (DPI 300 by default)
# Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
DPI=${3:-300}
need python3
work_dir
python3 - "$WORK/paths.pdf" <<'PY'
import random, sys
from pdf_fixture import one_page
random.seed(7)
ops = []
for i in range(1500):
    x, y = random.uniform(20, 560), random.uniform(20, 760)
    w, h = random.uniform(5, 60), random.uniform(5, 60)
    r, g, b = (random.random() for _ in range(3))
    kind = i % 4
    if kind == 0:
        ops.append("%.3f %.3f %.3f rg %.2f %.2f %.2f %.2f re f" % (r, g, b, x, y, w, h))
    elif kind == 1:
        ops.append("%.3f %.3f %.3f RG %.2f w %.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c S"
                   % (r, g, b, random.uniform(0.5, 4), x, y, x + w, y + h, x - w, y + h, x + w, y))
    elif kind == 2:
        ops.append("%.3f %.3f %.3f rg 0 G 1.5 w %.2f %.2f m %.2f %.2f l %.2f %.2f l h B"
                   % (r, g, b, x, y, x + w, y, x + w / 2, y + h))
    else:
        ops.append("[6 3] 0 d %.3f %.3f %.3f RG 2 w %.2f %.2f m %.2f %.2f l S [] 0 d"
                   % (r, g, b, x, y, x + w, y + h))
open(sys.argv[1], "wb").write(one_page(b"[0 0 612 792]", "\n".join(ops).encode(), [], b"<< >>"))
PY
run_case "1500 paths on a letter page at $DPI dpi" \
  "ours=$PROBE render '$WORK/paths.pdf' 1 $DPI \"\$BENCH_TMP/out.ppm\"" \
  "gdi=$PROBE render '$WORK/paths.pdf' 1 $DPI \"\$BENCH_TMP/out.ppm\" --canvas gdi"
