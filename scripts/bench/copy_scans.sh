#!/usr/bin/env bash
# Page copies of a long document whose pages draw one large content stream
# (a floor plan of about 145,000 path operators, Flate): the facade's split
# copies every page through one copy session, which scans a drawn stream
# once and keeps what it names. Time and peak memory of ours against the
# peers (and against an earlier build of ours, to show the scans saved),
# through scripts/bench/harness.py (cores 6 and 7, under the bench lock).
#
# Files: the plan page repeated to PAGES pages with itself (every page draws
# the same stream) and from distinct copies (each page its own stream).
# For each: `pdfprobe facade-split IN DIR` against `qpdf --split-pages IN
# OUT` and `mutool merge` of each page in turn.
# Usage: scripts/bench/copy_scans.sh [BUILD_DIR] [RUNS] [PAGES] [OTHER_PROBE] [PLAN]
#   OTHER_PROBE: a second pdfprobe to time alongside (e.g. main's build);
#   PLAN: a one-page file to repeat instead of the generated plan (for
#   example mozilla/pdf.js's test/pdfs/issue12810.pdf).
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
PAGES=${3:-100}
OTHER=${4:-}
PLAN=${5:+$(from_caller "$5")}
need qpdf mutool python3
work_dir

[ -n "$PLAN" ] || python3 - "$WORK/plan.pdf" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
out = sys.argv[1]
# 48,430 strokes of three operators each (m, l, S), on a jittered grid.
ops = []
for i in range(48430):
    x, y = (i * 37) % 590 + 10, (i * 53) % 770 + 10
    ops.append(b"%d.%d %d.%d m %d.%d %d.%d l S" % (x, i % 10, y, i % 7, x + i % 13, i % 3, y + i % 11, i % 9))
content = zlib.compress(b"0.2 w BT /F1 12 Tf 20 20 Td (Plan) Tj ET\n" + b"\n".join(ops), 6)
open(out, "wb").write(pdf([
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    stream(b"/Filter /FlateDecode", content), b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]))
PY

[ -n "$PLAN" ] && cp "$PLAN" "$WORK/plan.pdf"
for copies in self distinct; do
  in=$("${H[@]}" repeat "$WORK/plan.pdf" "$PAGES" --copies "$copies" --cache "$WORK/cache")
  pages=$(qpdf --show-npages "$in")
  cmds=("ours=$PROBE facade-split '$in' \"\$BENCH_TMP\"")
  [ -n "$OTHER" ] && cmds+=("ours before=$OTHER facade-split '$in' \"\$BENCH_TMP\"")
  cmds+=("qpdf=qpdf --split-pages '$in' \"\$BENCH_TMP/page-%d.pdf\""
         "mutool=for n in \$(seq $pages); do mutool merge -o \"\$BENCH_TMP/page-\$n.pdf\" '$in' \$n || exit 1; done")
  run_case "split: plan x$pages ($copies)" "${cmds[@]}"
done
