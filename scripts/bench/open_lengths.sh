#!/usr/bin/env bash
# Opening a document in the workspace at several lengths beside the peers,
# so that a cost growing faster than the pages shows (it hides at one
# length): generated blank pages (no content at all, every number of the
# file its own page) and real documents repeated from distinct copies of the
# file (scripts/bench/harness.py repeat), each at 1,000, 4,000 and 8,000
# pages by default.
#
# For each document and length, alternating on cores of their own
# (harness.py run): `appprobe open-time` (the Load tool until every
# thumbnail of the row is drawn; its own seconds are "own") against
# `qpdf --split-pages` of the file plus `mutool draw -w 160 -h 160` of every
# page, as one command. The "x cpu" column is ours over the peers' user plus
# system time, "x wall" the same for the wall time.
#
# Then, for each document: our CPU time per page at each length over the
# shortest length's (1.00 = linear in the pages), beside the peers'; and,
# from one more untimed open, the bytes the row's page files take in the
# program's temporary folder (page documents and thumbnails past the memory
# budget).
#
# Usage: scripts/bench/open_lengths.sh [BUILD_DIR] [RUNS] [SIZES] [DOC.pdf...]
#   SIZES: page counts, space separated in one argument (default
#   "1000 4000 8000"); DOC: real documents to repeat (issue 115 names
#   pdfplumber's examples/pdfs/ca-warn-report.pdf, docling's
#   tests/data/pdf/sources/normal_4pages.pdf, pdf-lib's
#   assets/pdfs/sample_form.pdf and grobid's MullenJSSv18i03.pdf); blank
#   pages are always measured. COPIES=self repeats a document with itself.
#   APPPROBE=path times another build's appprobe.
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
SIZES=${3:-1000 4000 8000}
shift $(($# < 3 ? $# : 3))
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen
COPIES=${COPIES:-distinct}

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

DOCS=(blank)
for doc in "$@"; do
  doc=$(from_caller "$doc")
  have_file "$doc" "name a PDF file that exists (the issues name the documents they measured)" && DOCS+=("$doc")
done

: > "$WORK/disk.txt"
for doc in "${DOCS[@]}"; do
  name=$([ "$doc" = blank ] && echo blank || basename "$doc" .pdf)
  for size in $SIZES; do
    if [ "$doc" = blank ]; then
      PDF="$WORK/blank-$size.pdf"
      blank "$size" "$PDF"
    else
      PDF=$("${H[@]}" repeat "$doc" "$size" --copies "$COPIES")
    fi
    N=$(qpdf --show-npages "$PDF")
    run_case "$name x$N, open" \
      --figure ours=json:seconds --expect "ours=json:pages=$N" \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' open-time '$PDF'" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N 2>/dev/null"
    # The row's page files once every page is drawn (untimed).
    printf 'open %s\nwait 1 3600\n' "$PDF" > "$WORK/open.txt"
    mkdir -p "$WORK/disk"
    (cd "$WORK/disk" && TMPDIR="$WORK/disk" "$APP" run "$WORK/open.txt" 2>/dev/null) |
      python3 -c 'import json, sys; d = json.load(sys.stdin); print(sys.argv[1], d["tempBytes"])' "$name x$N" \
      >> "$WORK/disk.txt"
    rm -rf "$WORK/disk"
    [ "$doc" = blank ] && rm -f "$PDF"
  done
done

summary "the open at every length: medians, peak memory and the ratios ours / peers"
echo
echo "== growth: CPU time per page at each length over the first length's (1.00 = linear)"
python3 - "$WORK/runs.jsonl" "$WORK/disk.txt" <<'PY'
import json, re, sys
runs = [json.loads(l) for l in open(sys.argv[1])]
by = {}
for r in runs:
    m = re.match(r"(.*) x(\d+), open$", r["case"])
    if m:
        by.setdefault(m.group(1), {}).setdefault(int(m.group(2)), {})["ours" if r["ours"] else "peers"] = r["cpu"]
for name, sizes in by.items():
    first = min(sizes)
    base = {k: v / first for k, v in sizes[first].items()}
    for n in sorted(sizes):
        row = sizes[n]
        print("%-22s %6d pages  ours %7.2f s cpu  x%.2f per page   peers %7.2f s cpu  x%.2f per page   ours/peers %.2f"
              % (name, n, row["ours"], row["ours"] / n / base["ours"], row["peers"], row["peers"] / n / base["peers"],
                 row["ours"] / row["peers"]))
print()
print("== the row's page files in the temporary folder once every page is drawn")
for line in open(sys.argv[2]):
    label, size = line.rsplit(" ", 1)
    print("%-28s %8.1f MB" % (label, int(size) / 1e6))
PY
