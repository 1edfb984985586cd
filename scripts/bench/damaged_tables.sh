#!/usr/bin/env bash
# The streaming roads over files whose table the readers rebuild from the
# object headers, next to qpdf on the same file:
#   - zeros-N: N pages whose every header line starts with a run of 80
#     zeros (line ends damaged into zeros) under a trailer whose Prev is
#     negative, so that the table is rebuilt and each object is found where
#     its number's digits stand;
#   - clean-N: the same pages in a sound file.
# For each file: `pdfprobe copy IN 1-N` against `qpdf --empty --pages IN
# 1-z`, `pdfprobe merge IN IN` against `qpdf --empty --pages IN IN` and
# `pdfprobe facade-split` against `qpdf --split-pages`; with OTHER (another
# build's pdfprobe) also that build's copy, as "ours before". Each set
# alternates on cores of its own (scripts/bench/harness.py run, through
# common.sh): median wall and CPU time, peak memory and the ratios, per case
# and in one table at the end.
# Usage: scripts/bench/damaged_tables.sh [BUILD_DIR] [RUNS] [PAGES] [OTHER]
#        scripts/bench/damaged_tables.sh --generate DIR [PAGES]  (only writes the files)
# Needs qpdf. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

generate() {
  python3 - "$1" "$2" <<'PY'
import os, sys
out, pages = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)

def doc(zeros, prev):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages)) +
                  b"] /Count %d /MediaBox [0 0 200 100] >>" % pages,
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    for i in range(pages):
        text = b"BT /F1 18 Tf 20 40 Td (Page %d) Tj ET" % (i + 1)
        objects[4 + 2 * i] = b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>" % (5 + 2 * i)
        objects[5 + 2 * i] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    body = bytearray(b"%PDF-1.4\n")
    at = {}
    for n in sorted(objects):
        body += b"0" * zeros
        at[n] = len(body)
        body += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        body += b"%010d 00000 n \n" % at[n]
    body += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, xref)
    return bytes(body)

open(os.path.join(out, "zeros-%d.pdf" % pages), "wb").write(doc(80, b" /Prev -870"))
open(os.path.join(out, "clean-%d.pdf" % pages), "wb").write(doc(0, b""))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR [PAGES]}")" "${3:-2000}"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
PAGES=${3:-2000}
OTHER=${4:+$(from_caller "$4")}
need qpdf
work_dir
generate "$WORK" "$PAGES"

for f in zeros clean; do
  in="$WORK/$f-$PAGES.pdf"
  echo "== $f-$PAGES ($(du -h "$in" | cut -f1)): pdfprobe info says $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf $(qpdf --show-npages "$in" 2>/dev/null || true) pages"
  cmds=("ours=$PROBE copy $in 1-$PAGES $WORK/copy.pdf")
  [ -n "$OTHER" ] && cmds+=("ours before=$OTHER copy $in 1-$PAGES $WORK/copy-before.pdf")
  cmds+=("qpdf --pages=qpdf --empty --pages $in 1-z -- $WORK/qcopy.pdf")
  run_case "$f copy" --ignore-failure "${cmds[@]}"
  compare "$f merge" "ours" "$PROBE merge $in $in $WORK/merge.pdf" \
    "qpdf --pages" "qpdf --empty --pages $in $in -- $WORK/qmerge.pdf"
  compare "$f split" "ours" "rm -rf $WORK/split && mkdir $WORK/split && $PROBE facade-split $in $WORK/split" \
    "qpdf --split-pages" "rm -rf $WORK/qsplit && mkdir $WORK/qsplit && qpdf --split-pages $in $WORK/qsplit/p-%d.pdf"
done
summary "damaged tables, $PAGES pages"
