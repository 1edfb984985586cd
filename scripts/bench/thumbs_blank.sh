#!/usr/bin/env bash
# What a page's thumbnail costs in the open: generated blank pages (no
# content at all, every number of the file its own page) at 1,000, 4,000
# and 8,000 pages by default, and one real document repeated from distinct
# copies of the file to 1,000 pages (scripts/bench/harness.py repeat; the
# corpus's 117-page book by default).
#
# For each document and length, alternating on cores of their own
# (harness.py run, two cores pinned with taskset): `appprobe open-time`
# (the Load tool until every thumbnail of the row is drawn) against
# `qpdf --split-pages` of the file plus `mutool draw -w 160 -h 160` of
# every page into PPM files, as one command. The "x cpu" column is ours
# over the peers' user plus system time, "x wall" the same for the wall
# time. Then our CPU time per page at each blank length over the shortest
# one's (1.00 = linear in the pages), beside the peers'.
#
# Usage: scripts/bench/thumbs_blank.sh [BUILD_DIR] [RUNS] [SIZES] [DOC.pdf [PAGES]]
#   SIZES: blank page counts, space separated in one argument (default
#   "1000 4000 8000"); DOC: the real document to repeat (default the
#   corpus book), to PAGES pages (default 1000). APPPROBE=path times
#   another build's appprobe. BENCH_CORES picks the two cores (default 6,7).
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
SIZES=${3:-1000 4000 8000}
DOC=${4:-}
DOC_PAGES=${5:-1000}
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen
uptime

# blank N PATH: N blank US Letter pages sharing one empty content.
blank() {
  python3 - "$1" "$2" <<'PY'
import sys
from pdf_fixture import pdf, stream
n = int(sys.argv[1])
kids = b" ".join(b"%d 0 R" % (4 + i) for i in range(n))
page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 3 0 R >>"
open(sys.argv[2], "wb").write(pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                                   b"<< /Type /Pages /Count %d /Kids [%s] >>" % (n, kids), stream(b"", b"")] + [page] * n))
PY
}

# open_case NAME PDF: the open beside the peers' split and thumbnails.
open_case() {
  local n
  n=$(qpdf --show-npages "$2")
  run_case "$1 x$n, open" --cores "${BENCH_CORES:-6,7}" \
    --figure ours=json:seconds --expect "ours=json:pages=$n" \
    "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' open-time '$2'" \
    "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$2' \"\$BENCH_TMP/page.pdf\" &&
      mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/x%d.ppm\" '$2' 1-N 2>/dev/null"
}

for size in $SIZES; do
  blank "$size" "$WORK/blank-$size.pdf"
  open_case blank "$WORK/blank-$size.pdf"
  rm -f "$WORK/blank-$size.pdf"
done

if [ -z "$DOC" ] && have_corpus_book; then DOC=$CORPUS_BOOK; fi
if [ -n "$DOC" ]; then
  DOC=$(from_caller "$DOC")
  if have_file "$DOC" "name a PDF file that exists"; then
    open_case "$(basename "$DOC" .pdf)" "$("${H[@]}" repeat "$DOC" "$DOC_PAGES" --copies distinct)"
  fi
fi

summary "the open with every thumbnail drawn: medians, peak memory and the ratios ours / peers"
echo
echo "== blank pages: CPU time per page at each length over the first length's (1.00 = linear)"
python3 - "$WORK/runs.jsonl" <<'PY'
import json, re, sys
by = {}
for line in open(sys.argv[1]):
    r = json.loads(line)
    m = re.match(r"blank x(\d+), open$", r["case"])
    if m:
        by.setdefault(int(m.group(1)), {})["ours" if r["ours"] else "peers"] = r["cpu"]
if by:
    first = min(by)
    base = {k: v / first for k, v in by[first].items()}
    for n in sorted(by):
        row = by[n]
        print("blank %6d pages  ours %7.2f s cpu  x%.2f per page   peers %7.2f s cpu  x%.2f per page   ours/peers %.2f"
              % (n, row["ours"], row["ours"] / n / base["ours"], row["peers"], row["peers"] / n / base["peers"],
                 row["ours"] / row["peers"]))
PY
