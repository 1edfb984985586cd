#!/usr/bin/env bash
# A whole merge of a file with itself (pdfprobe merge A A OUT: the first
# file's unchanged objects copied as text, each one's references checked
# for objects the file does not hold, the second file's renumbered) next to
# qpdf --empty --pages A A -- OUT, in one hyperfine run, over:
#   - the 117-page corpus file;
#   - a generated file of 5,000 pages, each with a content stream, a link
#     annotation and an action: 20,000 small objects, where the references
#     are most of the text.
# Usage: scripts/bench/merge_whole.sh [BUILD_DIR] [RUNS]
# Needs hyperfine, python3 and qpdf. Not a test: run it by hand and read the
# figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-5}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
BIG="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
for tool in hyperfine qpdf python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_bench_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK/many.pdf" <<'EOF'
import sys
pages = 5000
objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 3: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
kids = []
for p in range(pages):
    page, content, annot, action = 4 + 4 * p, 5 + 4 * p, 6 + 4 * p, 7 + 4 * p
    kids.append(f"{page} 0 R")
    ops = f"BT /F1 12 Tf 20 40 Td (Page {p + 1}) Tj ET"
    objs[page] = (f"<< /Type /Page /Parent 2 0 R /Contents {content} 0 R /Annots [{annot} 0 R] "
                  f"/Resources << /Font << /F1 3 0 R >> >> >>")
    objs[content] = f"<< /Length {len(ops)} >>\nstream\n{ops}\nendstream"
    objs[annot] = f"<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /A {action} 0 R /P {page} 0 R >>"
    objs[action] = f"<< /S /GoTo /D [{4 + 4 * ((p + 1) % pages)} 0 R /Fit] >>"
objs[2] = f"<< /Type /Pages /Count {pages} /Kids [{' '.join(kids)}] /MediaBox [0 0 200 100] >>"
out = bytearray(b"%PDF-1.4\n")
at = {}
for n in sorted(objs):
    at[n] = len(out)
    out += f"{n} 0 obj\n{objs[n]}\nendobj\n".encode()
size = max(objs) + 1
xref = len(out)
out += f"xref\n0 {size}\n0000000000 65535 f \n".encode()
for n in range(1, size):
    out += f"{at[n]:010d} 00000 n \n".encode()
out += f"trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
open(sys.argv[1], "wb").write(out)
EOF

for f in "$BIG" "$WORK/many.pdf"; do
  echo "== $(basename "$f"): $(qpdf --show-npages "$f") pages"
  hyperfine -N --warmup 1 --runs "$RUNS" \
    -n "pdfprobe merge" "$PROBE merge $f $f $WORK/out1.pdf" \
    -n "qpdf --empty --pages" "qpdf --empty --pages $f $f -- $WORK/out2.pdf"
done
