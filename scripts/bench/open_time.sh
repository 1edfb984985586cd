#!/usr/bin/env bash
# Opening, scrolling and saving a row in the workspace against the peers'
# split, thumbnails and merge, side by side on cores of their own
# (scripts/bench/harness.py run) per document: the 117-page corpus file and
# generated blank documents of 1,000, 2,000, 4,000 and 8,000 pages (one
# empty page content shared by every page).
#
# Open: `appprobe open-time` (the Load tool until every thumbnail of the row
# is drawn) against `qpdf --split-pages` of the file plus
# `mutool draw -w 160 -h 160` of every page, as one command so their times
# add. Two ratios come out of the same runs:
# - x own: the seconds `appprobe open-time` prints (its own clock around
#   the Load tool) over the peers' wall time;
# - x wall and x cpu: the whole `appprobe open-time` process (the program's
#   start with its start timer, the open and the exit) over the peers'.
# Row (generated documents only): `appprobe run` opens the document, selects
# every page as a user does (a click on page 1, the strip scrolled to the
# last page, Shift and a click on it) and saves the row under another name
# (Save As); the save's own seconds (own) against `qpdf --empty --pages` of
# the one-page files of the peers' split (the same pages merged into one
# file). The select's seconds (the scroll to the end of the row and the
# selection of every page) are given per page too.
#
# Usage: scripts/bench/open_time.sh [BUILD_DIR] [RUNS] [SIZES]
# (APPPROBE=path times another build's appprobe instead, for a
# before-and-after comparison; BENCH_WARMUP sets the warm-up rounds.)
# SIZES: page counts of generated documents and/or "corpus", space
# separated, in one argument; default "corpus 1000 2000 4000 8000".
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
SIZES=${3:-corpus 1000 2000 4000 8000}
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen

for size in $SIZES; do
  W="$WORK/$size"
  mkdir -p "$W"
  if [ "$size" = corpus ]; then
    have_corpus_book || continue
    PDF=$CORPUS_BOOK
    N=117
  else
    PDF="$W/doc.pdf"
    N=$size
    # N blank US Letter pages sharing one empty content.
    python3 - "$N" "$PDF" <<'PY'
import sys
from pdf_fixture import pdf, stream
n = int(sys.argv[1])
kids = b" ".join(b"%d 0 R" % (4 + i) for i in range(n))
page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 3 0 R >>"
open(sys.argv[2], "wb").write(pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                                   b"<< /Type /Pages /Count %d /Kids [%s] >>" % (n, kids), stream(b"", b"")] + [page] * n))
PY
  fi
  run_case "$N pages, open" \
    --figure ours=json:seconds --expect "ours=json:pages=$N" \
    "ours=$APP open-time '$PDF'" \
    "qpdf+mutool=qpdf --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
      mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N"
  [ "$size" = corpus ] && continue
  # The row: open, select every page, save as; the peers' one-page files
  # (split once, untimed) merged by qpdf.
  mkdir "$W/p"
  qpdf --split-pages "$PDF" "$W/p/page.pdf"
  printf 'open %s\nwait 1 3600\nselect 1 1-%d\nsave 1 saved.pdf\n' "$PDF" "$N" > "$W/row.txt"
  { echo --empty; echo --pages; ls "$W"/p/page*.pdf | sort; echo --; } > "$W/merge.args"
  run_case "$N pages, row" \
    --figure ours=json:seconds.4 --figure ours.select=json:seconds.3 \
    "ours=cd \"\$BENCH_TMP\" && '$APP' run '$W/row.txt' 2>/dev/null && mv saved.pdf '$W/saved.pdf'" \
    "qpdf merge=qpdf '@$W/merge.args' \"\$BENCH_TMP/merged.pdf\""
  python3 -c '
import json, sys
ours = [r for r in map(json.loads, open(sys.argv[1])) if r["ours"]][-1]
sel = ours["figures"]["select"]
print("select every page: %.3f s, %.1f us a page" % (sel, sel / int(sys.argv[2]) * 1e6))' "$WORK/runs.jsonl" "$N"
  saved=$(qpdf --show-npages "$W/saved.pdf")
  [ "$saved" = "$N" ] || { echo "the saved row has $saved pages, not $N" >&2; exit 1; }
  qpdf --check "$W/saved.pdf" >/dev/null || { echo "qpdf --check found errors in the saved row" >&2; exit 1; }
  rm -rf "$W"
done
