#!/bin/sh
# The application's thumbnail road against mutool, side by side on cores of
# their own (scripts/bench/harness.py run): the 160 x 160 thumbnail of every
# page of the 117-page corpus file through RenderThumbnailToStream
# (thumbnail_bench; the fast road, and the 300-dpi road for reference)
# against mutool draw -w 160 -h 160 of the same pages. Both write their
# thumbnails to files. The figure: the thumbnail road's wall and CPU time
# (user + system) over mutool's, from the same rounds.
# Usage: scripts/bench/thumbnails.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
BENCH="$PWD/$BUILD/thumbnail_bench"
[ -x "$BENCH" ] || { echo "build it first: cmake --build $BUILD --target thumbnail_bench" >&2; exit 1; }
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
[ -f "$PDF" ] || { echo "no corpus file at $PDF (set CORVANE_CORPUS_DIR)" >&2; exit 1; }
python3 "$(dirname "$0")/harness.py" run --case "thumbnails of $(basename "$PDF")" --rounds "$RUNS" \
  "RenderThumbnailToStream=$BENCH '$PDF' \"\$BENCH_TMP\"" \
  "mutool draw -w 160 -h 160=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/m%d.png\" '$PDF' 1-117" \
  "RenderThumbnailToStream at 300 dpi=$BENCH '$PDF' \"\$BENCH_TMP\" 300"
