#!/usr/bin/env bash
# Peak resident memory of opening a long document: the 117-page corpus file
# nine times over (1,053 pages, from distinct copies of the file; COPIES=self
# joins the file with itself) opened in the workspace with
# `appprobe open-time` (the Load tool until every thumbnail of the row is
# drawn), beside qpdf splitting the same file into one-page files and mutool
# drawing every page of it at 160 x 160; then the same open followed by a
# save of the row (`appprobe run`: open, wait, save) beside qpdf writing the
# same pages into one file. The harness (scripts/bench/harness.py run) gives
# the median peak of each process tree over RUNS rounds, with wall and CPU
# time; the open's own seconds are in the "own" column.
# Usage: scripts/bench/open_memory.sh [BUILD_DIR] [RUNS] [TIMES]
# Needs qpdf, mutool and the public corpus. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
TIMES=${3:-9}
need qpdf mutool python3
have_corpus_book || exit 0
work_dir
export QT_QPA_PLATFORM=offscreen
PDF=$("${H[@]}" repeat "$CORPUS_BOOK" $((117 * TIMES)) --copies "${COPIES:-distinct}" --catalog drop)
PAGES=$(qpdf --show-npages "$PDF")
echo "$(basename "$CORPUS_BOOK") $TIMES times over: $PAGES pages, $(du -k "$PDF" | cut -f1) KB"
run_case "open, $PAGES pages" --figure ours=json:seconds --expect "ours=json:pages=$PAGES" \
  "ours=$APP open-time '$PDF'" \
  "qpdf --split-pages=qpdf --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\"" \
  "mutool draw=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N"
printf 'open %s\nwait 1 300\nsave 1 saved.pdf\n' "$PDF" >"$WORK/save.txt"
run_case "open and save, $PAGES pages" --figure ours=json:seconds.3 \
  "ours=cd \"\$BENCH_TMP\" && '$APP' run '$WORK/save.txt' > run.json && grep -q '\"errors\": \[\]' run.json &&
    cat run.json && mv saved.pdf '$WORK/saved.pdf'" \
  "qpdf --empty --pages=qpdf --empty --pages '$PDF' 1-z -- \"\$BENCH_TMP/saved.pdf\""
saved=$(qpdf --show-npages "$WORK/saved.pdf")
[ "$saved" = "$PAGES" ] || { echo "the saved row has $saved pages, not $PAGES" >&2; exit 1; }
