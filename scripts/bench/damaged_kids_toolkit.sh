#!/usr/bin/env bash
# Reading and saving a one-page file whose page list is long and damaged,
# through the toolkit (pdfprobe tk-save, tk-stamp) next to qpdf rewriting
# the same file, in one hyperfine run per file:
#   - pairs-400k: /Kids holds "3 0" 400,000 times (references that lost
#     their R; 1.6 MB);
#   - pairs-200k: the same with 200,000 pairs (0.8 MB);
#   - words-400k: /Kids holds "3 0 R" and then 400,000 bare words (0.8 MB).
# Prints hyperfine's table, each toolkit road's mean time and ratio to qpdf,
# and the pages each output holds.
# Usage: scripts/bench/damaged_kids_toolkit.sh [BUILD_DIR] [RUNS]
# Needs hyperfine and qpdf. Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-5}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in hyperfine qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_damaged_kids_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
make_pdf() {  # KIDS-FORM COUNT OUT
  python3 - "$@" <<'PY'
import sys
form, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
kids = b"3 0 " * n if form == "pairs" else b"3 0 R " + b"w " * n
text = b"BT /F1 18 Tf 20 40 Td (Page1) Tj ET"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + kids + b"] /Count 1 /MediaBox [0 0 300 100] >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
pdf, offsets = b"%PDF-1.4\n", []
for i, body in enumerate(objs):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(out, "wb").write(pdf)
PY
}
make_pdf pairs 400000 "$WORK/pairs-400k.pdf"
make_pdf pairs 200000 "$WORK/pairs-200k.pdf"
make_pdf words 400000 "$WORK/words-400k.pdf"

for name in pairs-400k pairs-200k words-400k; do
  in="$WORK/$name.pdf"
  echo "== $name ($(du -h "$in" | cut -f1))"
  hyperfine -N -w 1 -r "$RUNS" --export-json "$WORK/times.json" \
    -n tk-save "$PROBE tk-save $in $WORK/save.pdf" \
    -n tk-stamp "$PROBE tk-stamp $in $WORK/stamp.pdf --page 1 --at 10 10 --title Bench" \
    -n qpdf "qpdf --warning-exit-0 $in $WORK/qpdf.pdf"
  python3 - "$WORK/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for road in ("tk-save", "tk-stamp"):
    print("%s %.3f s, qpdf %.3f s: ratio %.2f" % (road, r[road], r["qpdf"], r[road] / r["qpdf"]))
PY
  for out in save stamp qpdf; do
    echo "$out: $(qpdf --show-npages "$WORK/$out.pdf" 2>/dev/null || echo '?') pages"
  done
done
