#!/usr/bin/env bash
# Long rows of a real multi-object document saved in the application, next
# to qpdf writing the same pages in the same order, one size after another,
# side by side on cores of their own (scripts/bench/harness.py run):
#   - the book (a PDF of many objects per page, for example a chapter of a
#     programming book of some 60 pages and 3,000 objects) repeated with
#     itself to each size asked for (harness.py repeat --copies self);
#     without a book, a generated document of 59 pages whose pages share
#     fonts and each hold forms of their own stands in;
#   - ours: appprobe opens a fresh copy of it, selects every page, moves them
#     before page 1, saves (Save, over the file) and saves again under
#     another name (Save As): "open" is the open's seconds and "save" the
#     Save's as appprobe reports them, "own" the Save As's;
#   - open: appprobe only opens the file (its peak beside ours' in "x peak");
#   - qpdf --empty --pages long.pdf 1-N.
# The x columns are ours / each: x own the Save As's seconds over qpdf's
# wall time. Then how ours' peak grew with the pages, and the key-deletion
# case: a two-page file whose catalog's Dests names 100,000 places, half on
# page 2; page 2 deleted and the row saved (the writer drops 50,000 names;
# "own" is the save's seconds), next to qpdf writing page 1.
# Usage: scripts/bench/row_save_book.sh [BUILD_DIR] [BOOK.pdf|-] [PAGES...]
#        (PAGES defaults to 590 1180 3015; "-" generates the stand-in; RUNS
#        in the environment sets the rounds, 1 by default)
# Needs qpdf and python3. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
BOOK=${2:--}
shift $(( $# > 2 ? 2 : $# ))
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(590 1180 3015)
RUNS=${RUNS:-${BENCH_ROUNDS:-1}}
need qpdf python3
work_dir
export QT_QPA_PLATFORM=offscreen

[ "$BOOK" = - ] || BOOK=$(from_caller "$BOOK")
if [ "$BOOK" = - ] || ! have_file "$BOOK" "any long document of many objects a page will do; a generated one stands in"; then
  BOOK="$WORK/book.pdf"
  python3 - "$BOOK" <<'PY'
import sys
from pdf_fixture import pdf, stream
pages, fonts, forms = 59, 20, 12
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
for f in range(fonts):
    n = 10 + 3 * f
    objs[n] = b"<< /Type /Font /Subtype /TrueType /BaseFont /Font%d /FontDescriptor %d 0 R >>" % (f, n + 1)
    objs[n + 1] = b"<< /Type /FontDescriptor /FontName /Font%d /Flags 32 /FontFile2 %d 0 R >>" % (f, n + 2)
    objs[n + 2] = stream(b"", (b"glyphs%d " % f) * 400)
kids = []
for p in range(pages):
    base = 100 + p * (forms + 3)
    kids.append(b"%d 0 R" % base)
    used = [(p + k) % fonts for k in range(8)]
    font_names = b" ".join(b"/F%d %d 0 R" % (f, 10 + 3 * f) for f in used)
    xobjects = b" ".join(b"/X%d %d 0 R" % (k, base + 3 + k) for k in range(forms))
    content = b"".join(b"BT /F%d 11 Tf 72 %d Td (Page %d line %d) Tj ET\n" % (f, 700 - 20 * i, p + 1, i)
                       for i, f in enumerate(used))
    content += b"".join(b"q 1 0 0 1 %d 40 cm /X%d Do Q\n" % (40 * k, k) for k in range(forms))
    objs[base] = b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources %d 0 R >>" % (base + 1, base + 2)
    objs[base + 1] = stream(b"", content)
    objs[base + 2] = b"<< /Font << " + font_names + b" >> /XObject << " + xobjects + b" >> >>"
    for k in range(forms):
        objs[base + 3 + k] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 40 40]", b"0 0 m %d %d l S" % (k + 5, p + 5))
objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 612 792] >>" % pages
open(sys.argv[1], "wb").write(pdf(objs))
PY
fi
echo "book: $BOOK ($(qpdf --show-npages "$BOOK") pages, $(stat -c %s "$BOOK") bytes)"

# The application in the run's own folder (its temporary files there too).
app="cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run"
for n in "${SIZES[@]}"; do
  source=$("${H[@]}" repeat "$BOOK" "$n" --copies self --catalog drop)
  limit=$((n * 2 + 120))
  printf 'open long.pdf\nwait 1 %d\nselect 1 1-%d\nmove 1 1\nsave 1\nsave 1 as.pdf\n' "$limit" "$n" >"$WORK/s.txt"
  printf 'open long.pdf\nwait 1 %d\n' "$limit" >"$WORK/o.txt"
  run_case "$n pages" --warmup 0 --prepare "cp '$source' long.pdf" \
    --figure ours=json:seconds.6 --figure ours.open=json:seconds.1+seconds.2 --figure ours.save=json:seconds.5 \
    "ours=$app '$WORK/s.txt' 2>/dev/null && mv long.pdf as.pdf '$WORK/'" \
    "open=$app '$WORK/o.txt' >/dev/null 2>&1" \
    "qpdf=qpdf --empty --pages '$source' 1-$n -- \"\$BENCH_TMP/q.pdf\""
  for f in long.pdf as.pdf; do
    got=$(qpdf --show-npages "$WORK/$f" 2>/dev/null || echo "?")
    [ "$got" = "$n" ] || echo "  $f: $got pages instead of $n" >&2
    qpdf --check "$WORK/$f" >/dev/null 2>&1 || echo "  $f: qpdf --check reports errors" >&2
  done
done
# How ours' peak grew from one size to the next.
python3 - "$WORK/runs.jsonl" <<'PY'
import json, re, sys
ours = [r for r in map(json.loads, open(sys.argv[1])) if r["ours"]]
for a, b in zip(ours, ours[1:]):
    pa, pb = (int(re.match(r"\d+", r["case"]).group()) for r in (a, b))
    print("%s -> %s: peak memory x%.2f for the pages x%.2f" % (a["case"], b["case"], b["rss_mb"] / a["rss_mb"], pb / pa))
PY

# Key deletion: 100,000 named destinations, half lost with page 2.
python3 - "$WORK/dests.pdf" <<'PY'
import sys
from pdf_fixture import pdf
dests = b"".join(b"/D%d [%d 0 R /Fit]\n" % (i, 4 if i % 2 else 3) for i in range(100000))
open(sys.argv[1], "wb").write(pdf([b"<< /Type /Catalog /Pages 2 0 R /Dests 5 0 R >>",
                                   b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
                                   b"<< /Type /Page /Parent 2 0 R >>", b"<< /Type /Page /Parent 2 0 R >>",
                                   b"<< " + dests + b">>"], trailer=b" /ID [<0D0D> <0D0D>]"))
PY
printf 'open %s\nwait 1 600\nselect 1 2\ndelete\nsave 1 dests-out.pdf\n' "$WORK/dests.pdf" >"$WORK/d.txt"
run_case "dests: page 2 of 2 deleted, 50,000 of 100,000 names with it" --warmup 0 --figure ours=json:seconds.5 \
  "ours=$app '$WORK/d.txt' 2>/dev/null && mv dests-out.pdf '$WORK/'" \
  "qpdf page 1=qpdf '$WORK/dests.pdf' --pages '$WORK/dests.pdf' 1 -- \"\$BENCH_TMP/dq.pdf\""
kept=$(qpdf --qdf --object-streams=disable "$WORK/dests-out.pdf" - 2>/dev/null | grep -c '^ */D[0-9]* \[' || true)
echo "dests: $kept of 100000 names kept"
