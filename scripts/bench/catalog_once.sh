#!/usr/bin/env bash
# What a document holds once (page labels, an attachment, an outline, a long
# file's table), measured on every road that copies its pages at several
# lengths beside the peers: the open in the workspace (`appprobe
# open-time`, until every thumbnail of the row is drawn) against
# `qpdf --split-pages` plus `mutool draw -w 160 -h 160` of every page, and
# `pdfprobe facade-split` against `qpdf --split-pages`, each pair
# alternating on cores of their own (harness.py run).
#
# Documents, each at every length of SIZES (default 1,000, 4,000, 8,000):
#   labels   blank pages, every page a label range of its own (a prefix
#            and a number) in the catalog's PageLabels
#   attach   blank pages and one stored 50 MB attachment (EmbeddedFiles);
#            also at 20 pages. The split only at 20 pages: it writes the
#            attachment into every page's file, as a copy of pages writes
#            everything the catalog reaches (a split file shows 0 MB where
#            it was not run)
#   outline  blank pages and an outline of 1,372 items, each leading to a
#            page
#   slides   a real document repeated from distinct copies (DOC, CERMINE's
#            cermine-web/src/main/webapp/static/docs/slides.pdf: 21 slides
#            with links on every page), when given
#   blank    blank pages
#
# Then our CPU time per page at each length over the first length's (1.00 =
# linear), beside the peers'; and, from one more untimed open and split of
# each file, the bytes the row's page files take in the program's temporary
# folder and those the split and qpdf write, beside the file's own size.
#
# Usage: scripts/bench/catalog_once.sh [BUILD_DIR] [RUNS] [SIZES] [DOC.pdf]
#   KINDS: the documents to measure (default "labels attach outline slides
#   blank"). Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-1}}
SIZES=${3:-1000 4000 8000}
SLIDES=${4:-}
KINDS=${KINDS:-labels attach outline slides blank}
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen

# make KIND N PATH: a generated document of N blank pages.
make_doc() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
from pdf_fixture import pdf, stream
kind, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# 1 catalog, 2 page tree, 3 empty content, pages from 4 on.
first = 4
objs = {2: b"<< /Type /Pages /Count %d /Kids [%s] >>" % (n, b" ".join(b"%d 0 R" % (first + i) for i in range(n))),
        3: stream(b"", b"")}
for i in range(n):
    objs[first + i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 3 0 R >>"
extra = b""
nxt = first + n
if kind == "labels":
    nums = b" ".join(b"%d << /S /D /P (Chapter %d-) /St %d >>" % (i, i // 10 + 1, i % 10 + 1) for i in range(n))
    extra = b" /PageLabels << /Nums [%s] >>" % nums
elif kind == "attach":
    data = bytes(range(256)) * (50 * 4096)  # 50 MB, stored
    objs[nxt] = stream(b"/Type /EmbeddedFile /Params << /Size %d >>" % len(data), data)
    objs[nxt + 1] = b"<< /Type /Filespec /F (data.bin) /UF (data.bin) /EF << /F %d 0 R >> >>" % nxt
    extra = b" /Names << /EmbeddedFiles << /Names [(data.bin) %d 0 R] >> >>" % (nxt + 1)
elif kind == "outline":
    items = 1372
    top = nxt
    base = nxt + 1
    objs[top] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (base, base + items - 1, items)
    for k in range(items):
        links = b" /Prev %d 0 R" % (base + k - 1) if k else b""
        if k + 1 < items:
            links += b" /Next %d 0 R" % (base + k + 1)
        page = first + k * n // items
        objs[base + k] = b"<< /Title (Section %d) /Parent %d 0 R%s /Dest [%d 0 R /XYZ 0 792 0] >>" % (
            k + 1, top, links, page)
    extra = b" /Outlines %d 0 R /PageMode /UseOutlines" % top
objs[1] = b"<< /Type /Catalog /Pages 2 0 R%s >>" % extra
open(path, "wb").write(pdf(objs))
PY
}

DOCS=()
for kind in $KINDS; do
  if [ "$kind" = slides ]; then
    [ -n "$SLIDES" ] || { echo "slides: skipped (name CERMINE's slides.pdf as DOC)"; continue; }
    SLIDES=$(from_caller "$SLIDES")
    have_file "$SLIDES" "bring CeON/CERMINE's cermine-web/src/main/webapp/static/docs/slides.pdf" || continue
  fi
  DOCS+=("$kind")
done

: > "$WORK/disk.txt"
for kind in "${DOCS[@]}"; do
  sizes=$SIZES
  [ "$kind" = attach ] && sizes="20 $SIZES"
  for size in $sizes; do
    if [ "$kind" = slides ]; then
      PDF=$("${H[@]}" repeat "$SLIDES" "$size" --copies distinct)
    else
      PDF="$WORK/$kind-$size.pdf"
      make_doc "$kind" "$size" "$PDF"
    fi
    N=$(qpdf --show-npages "$PDF")
    run_case "$kind x$N, open" \
      --figure ours=json:seconds --expect "ours=json:pages=$N" \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' open-time '$PDF'" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N 2>/dev/null"
    # The split writes what the catalog reaches into every page's file, the
    # attachment with it: past 20 pages that is more than a disk holds.
    split_too=1
    [ "$kind" = attach ] && [ "$N" -gt 20 ] && split_too=0
    [ $split_too = 1 ] && run_case "$kind x$N, split" \
      "ours='$PROBE' facade-split '$PDF' \"\$BENCH_TMP\"" \
      "qpdf=qpdf --warning-exit-0 --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\""
    # What each road leaves on disk (untimed).
    printf 'open %s\nwait 1 3600\n' "$PDF" > "$WORK/open.txt"
    mkdir -p "$WORK/disk"
    row=$(cd "$WORK/disk" && TMPDIR="$WORK/disk" "$APP" run "$WORK/open.txt" 2>/dev/null |
      python3 -c 'import json, sys; print(json.load(sys.stdin)["tempBytes"])')
    rm -rf "$WORK/disk" && mkdir -p "$WORK/disk"
    split=0
    if [ $split_too = 1 ]; then
      "$PROBE" facade-split "$PDF" "$WORK/disk" > /dev/null
      split=$(du -sb "$WORK/disk" | cut -f1)
    fi
    rm -rf "$WORK/disk" && mkdir -p "$WORK/disk"
    qpdf --warning-exit-0 --split-pages "$PDF" "$WORK/disk/page.pdf"
    peer=$(du -sb "$WORK/disk" | cut -f1)
    rm -rf "$WORK/disk"
    echo "$kind x$N $(stat -c %s "$PDF") $row $split $peer" >> "$WORK/disk.txt"
    [ "$kind" = slides ] || rm -f "$PDF"
  done
done

summary "the open and the split at every length: medians, peak memory and the ratios ours / peers"
echo
echo "== growth: CPU time per page at each length over the first length's (1.00 = linear)"
python3 - "$WORK/runs.jsonl" "$WORK/disk.txt" <<'PY'
import json, re, sys
runs = [json.loads(l) for l in open(sys.argv[1])]
by = {}
for r in runs:
    m = re.match(r"(.*) x(\d+), (open|split)$", r["case"])
    if m:
        key = (m.group(1), m.group(3))
        by.setdefault(key, {}).setdefault(int(m.group(2)), {})["ours" if r["ours"] else "peers"] = r["cpu"]
for (name, road), sizes in by.items():
    # The 20-page attachment is no length of the series.
    series = {k: v for k, v in sizes.items() if k >= 100} or sizes
    first = min(series)
    base = {k: v / first for k, v in series[first].items()}
    for n in sorted(sizes):
        row = sizes[n]
        growth = lambda who: "x%.2f" % (row[who] / n / base[who]) if n in series and base[who] > 0 else "  -  "
        print("%-8s %-5s %6d pages  ours %7.2f s cpu  %s per page   peers %7.2f s cpu  %s per page   ours/peers %.2f"
              % (name, road, n, row["ours"], growth("ours"), row["peers"], growth("peers"),
                 row["ours"] / max(row["peers"], 1e-9)))
print()
print("== bytes on disk: the file, the row's page files once every page is drawn, the split's files, qpdf's")
for line in open(sys.argv[2]):
    name, n, size, row, split, peer = line.split()
    print("%-8s %-6s file %8.1f MB   row %8.1f MB   facade-split %8.1f MB   qpdf --split-pages %8.1f MB"
          % (name, n, int(size) / 1e6, int(row) / 1e6, int(split) / 1e6, int(peer) / 1e6))
PY
