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
. "$(dirname "$0")/common.sh"
use_build "${1:-}" thumbnail_bench
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
BENCH="$BUILD/thumbnail_bench"
need qpdf mutool python3
work_dir
if [ $# -eq 0 ]; then
  have_corpus_book || exit 0
  set -- "$CORPUS_BOOK"
  DPI=${DPI:-300}
fi

for item in "$@"; do
  IFS=: read -r FILE PAGES COPIES <<<"$item"
  FILE=$(from_caller "$FILE")
  have_file "$FILE" "name a PDF file that exists" || continue
  if [ -n "${PAGES:-}" ]; then
    PDF=$("${H[@]}" repeat "$FILE" "$PAGES" --copies "${COPIES:-distinct}")
    KIND="${COPIES:-distinct} copies"
  else
    PDF=$FILE
    KIND="the file"
  fi
  N=$(qpdf --show-npages "$PDF")
  CMDS=("ours=mkdir \"\$BENCH_TMP/t\" && $BENCH '$PDF' \"\$BENCH_TMP/t\""
        "mutool=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N 2>/dev/null")
  [ -n "${DPI:-}" ] && CMDS+=("ours at $DPI dpi=mkdir \"\$BENCH_TMP/d\" && $BENCH '$PDF' \"\$BENCH_TMP/d\" $DPI")
  [ -n "${BEFORE:-}" ] && CMDS+=("before=mkdir \"\$BENCH_TMP/t\" && $BEFORE '$PDF' \"\$BENCH_TMP/t\"")
  run_case "thumbnails of $(basename "$FILE"): $N pages, $KIND" "${CMDS[@]}"
done
