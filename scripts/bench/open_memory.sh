#!/bin/sh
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
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
TIMES=${3:-9}
PROBE="$PWD/$BUILD/tools/appprobe/appprobe"
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target appprobe" >&2; exit 1; }
for tool in qpdf mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
H="python3 $(dirname "$0")/harness.py"
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
SRC="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
[ -f "$SRC" ] || { echo "no corpus file at $SRC (set CORVANE_CORPUS_DIR)" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen
PDF=$($H repeat "$SRC" $((117 * TIMES)) --copies "${COPIES:-distinct}" --catalog drop)
PAGES=$(qpdf --show-npages "$PDF")
echo "$(basename "$SRC") $TIMES times over: $PAGES pages, $(du -k "$PDF" | cut -f1) KB"
$H run --case "open, $PAGES pages" --rounds "$RUNS" --figure ours=json:seconds --expect "ours=json:pages=$PAGES" \
  "ours=$PROBE open-time '$PDF'" \
  "qpdf --split-pages=qpdf --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\"" \
  "mutool draw=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N"
printf 'open %s\nwait 1 300\nsave 1 saved.pdf\n' "$PDF" >"$OUT/save.txt"
$H run --case "open and save, $PAGES pages" --rounds "$RUNS" --figure ours=json:seconds.3 \
  "ours=cd \"\$BENCH_TMP\" && '$PROBE' run '$OUT/save.txt' > run.json && grep -q '\"errors\": \[\]' run.json &&
    cat run.json && mv saved.pdf '$OUT/saved.pdf'" \
  "qpdf --empty --pages=qpdf --empty --pages '$PDF' 1-z -- \"\$BENCH_TMP/saved.pdf\""
saved=$(qpdf --show-npages "$OUT/saved.pdf")
[ "$saved" = "$PAGES" ] || { echo "the saved row has $saved pages, not $PAGES" >&2; exit 1; }
