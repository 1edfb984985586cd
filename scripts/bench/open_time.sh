#!/bin/sh
# Opening the 117-page corpus file in the workspace (appprobe open-time: the
# Load tool until every thumbnail of the row is drawn, the program's start
# included) against the peers' split and thumbnails, side by side in one
# hyperfine run: qpdf --split-pages of the file plus mutool draw -w 160
# -h 160 of every page, as one command so their times add. Also prints the
# open time the harness measures inside the program.
# Usage: scripts/bench/open_time.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
PROBE="$BUILD/tools/appprobe/appprobe"
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target appprobe" >&2; exit 1; }
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen
hyperfine --runs "$RUNS" --warmup 1 \
  -n "appprobe open-time" "$PROBE open-time '$PDF'" \
  -n "qpdf --split-pages + mutool draw -w 160 -h 160" \
  "rm -rf '$OUT/p' && mkdir '$OUT/p' && qpdf --split-pages '$PDF' '$OUT/p/page.pdf' && mutool draw -q -w 160 -h 160 -o '$OUT/p/t%d.png' '$PDF' 1-117"
"$PROBE" open-time "$PDF"
