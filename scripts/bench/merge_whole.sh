#!/usr/bin/env bash
# A whole merge of a file with itself (pdfprobe merge A A OUT: the first
# file's unchanged objects copied as text, each one's references checked
# for objects the file does not hold, the second file's renumbered) next to
# qpdf --empty --pages A A -- OUT, side by side on cores of their own
# (scripts/bench/harness.py run: median wall and CPU time, peak memory and
# the ratios), over:
#   - the 117-page corpus file (left out, with a message, when the public
#     corpus is absent);
#   - a generated file of 5,000 pages, each with a content stream, a link
#     annotation and an action: 20,000 small objects, where the references
#     are most of the text.
# Usage: scripts/bench/merge_whole.sh [BUILD_DIR] [RUNS]
# Needs python3 and qpdf. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
need qpdf python3
work_dir
python3 - "$WORK/many.pdf" <<'PY'
import sys
from pdf_fixture import pdf, stream
pages = 5000
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
kids = []
for p in range(pages):
    page, content, annot, action = 4 + 4 * p, 5 + 4 * p, 6 + 4 * p, 7 + 4 * p
    kids.append(b"%d 0 R" % page)
    objs[page] = (b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Annots [%d 0 R] "
                  b"/Resources << /Font << /F1 3 0 R >> >> >>" % (content, annot))
    objs[content] = stream(b"", b"BT /F1 12 Tf 20 40 Td (Page %d) Tj ET" % (p + 1))
    objs[annot] = b"<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /A %d 0 R /P %d 0 R >>" % (action, page)
    objs[action] = b"<< /S /GoTo /D [%d 0 R /Fit] >>" % (4 + 4 * ((p + 1) % pages))
objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] /MediaBox [0 0 200 100] >>" % (pages, b" ".join(kids))
open(sys.argv[1], "wb").write(pdf(objs))
PY

files=("$WORK/many.pdf")
have_corpus_book && files=("$CORPUS_BOOK" "${files[@]}")
for f in "${files[@]}"; do
  run_case "$(basename "$f"): $(qpdf --show-npages "$f") pages" \
    "pdfprobe merge=$PROBE merge '$f' '$f' \"\$BENCH_TMP/out.pdf\"" \
    "qpdf --empty --pages=qpdf --empty --pages '$f' '$f' -- \"\$BENCH_TMP/out.pdf\""
done
