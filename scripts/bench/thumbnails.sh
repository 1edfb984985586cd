#!/usr/bin/env bash
# The processor cost of a row's thumbnails, through the shared harness
# (scripts/bench/harness.py): the 160 x 160 thumbnail of every page through
# RenderThumbnailToStream (thumbnail_bench: one thread, every page from the
# whole document loaded once; a row's workers draw each page from its own
# one-page document) against mutool draw -w 160
# -h 160 of the same pages, alternated on cores of their own: wall, CPU and
# peak memory side by side. Both write their thumbnails to files.
#
# Each FILE may carry a page count and how it is repeated to it
# (FILE:PAGES:COPIES, COPIES "distinct" copies of the file by default, or
# "self"; harness.py repeat, which keeps the file's catalog); without a count
# the file is taken as it is. Default: the 117-page corpus book.
# BEFORE=path times another thumbnail_bench (an older build) in the same
# rounds; DPI=n adds our road at that resolution for reference (300 by
# default when no FILE is given). BENCH_CORES and BENCH_JSON as the harness
# takes them (--help).
# Usage: scripts/bench/thumbnails.sh [BUILD_DIR] [RUNS] [FILE[:PAGES[:COPIES]]...]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-3}
shift $(($# < 2 ? $# : 2))
case $BUILD in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
BENCH="$BUILD/thumbnail_bench"
[ -x "$BENCH" ] || { echo "build it first: cmake --build $BUILD --target thumbnail_bench" >&2; exit 1; }
for tool in qpdf mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
if [ $# -eq 0 ]; then
  set -- "$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
  DPI=${DPI:-300}
fi
H=(python3 scripts/bench/harness.py)

for item in "$@"; do
  IFS=: read -r FILE PAGES COPIES <<<"$item"
  [ -f "$FILE" ] || { echo "no file at $FILE" >&2; exit 1; }
  if [ -n "${PAGES:-}" ]; then
    PDF=$("${H[@]}" repeat "$FILE" "$PAGES" --copies "${COPIES:-distinct}")
    KIND="${COPIES:-distinct} copies"
  else
    PDF=$(realpath "$FILE")
    KIND="the file"
  fi
  N=$(qpdf --show-npages "$PDF")
  CMDS=("ours=mkdir \"\$BENCH_TMP/t\" && $BENCH '$PDF' \"\$BENCH_TMP/t\""
        "mutool=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N 2>/dev/null")
  [ -n "${DPI:-}" ] && CMDS+=("ours at $DPI dpi=mkdir \"\$BENCH_TMP/d\" && $BENCH '$PDF' \"\$BENCH_TMP/d\" $DPI")
  [ -n "${BEFORE:-}" ] && CMDS+=("before=mkdir \"\$BENCH_TMP/t\" && $BEFORE '$PDF' \"\$BENCH_TMP/t\"")
  "${H[@]}" run --case "thumbnails of $(basename "$FILE"): $N pages, $KIND" --rounds "$RUNS" "${CMDS[@]}"
done
