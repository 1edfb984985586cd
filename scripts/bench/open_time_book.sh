#!/usr/bin/env bash
# A real book opened in the workspace against the peers, at several lengths:
# the book itself, the book three times over and the book repeated to about
# 3,000 pages (scripts/bench/harness.py repeat: from distinct copies of the
# file by default, so no picture or font is shared between the repeats).
#
# For each length, the harness times, alternating on cores of their own:
#   - ours: `appprobe open-time BOOK`: its own seconds (the Load tool until
#     every thumbnail of the row is drawn: "own") and the whole process's
#     wall time, CPU time and peak memory;
#   - the peers as one command: `qpdf --split-pages` of the file plus
#     `mutool draw -w 160 -h 160` of every page.
# The "x" columns are ours / peers: x own is the open's own seconds over the
# peers' wall time, x wall the whole process's, x cpu the user and system
# seconds (what the open costs whatever else the machine runs meanwhile).
#
# Usage: scripts/bench/open_time_book.sh BOOK.pdf [BUILD_DIR] [RUNS] [SIZES]
#   SIZES: "1x", "3x" or a page count, space separated in one argument;
#   default "1x 3x 3000". COPIES=self repeats the book with itself (the
#   repeats share its fonts and pictures); KEEP_CATALOG=0 starts the repeat
#   from an empty document instead of the book's catalog (structure tree,
#   form). BEFORE=path times another appprobe (an older build) in the same
#   rounds. BENCH_CORES and BENCH_JSON as the harness takes them (--help).
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
BOOK=$(from_caller "${1:?usage: $0 BOOK.pdf [BUILD_DIR] [RUNS] [SIZES]}")
use_build "${2:-}" appprobe
RUNS=${3:-${BENCH_ROUNDS:-3}}
SIZES=${4:-1x 3x 3000}
need qpdf mutool python3
have_file "$BOOK" "name a PDF file that exists (any long document; the issues name their sources)" || exit 0
work_dir
N=$(qpdf --show-npages "$BOOK")
COPIES=${COPIES:-distinct}
CATALOG=$([ "${KEEP_CATALOG:-1}" = 1 ] && echo keep || echo drop)
export QT_QPA_PLATFORM=offscreen

for size in $SIZES; do
  case $size in
    1x) PDF=$BOOK ;;
    *x) PDF=$("${H[@]}" repeat "$BOOK" $((N * ${size%x})) --copies "$COPIES" --catalog "$CATALOG") ;;
    *) PDF=$("${H[@]}" repeat "$BOOK" "$size" --copies "$COPIES" --catalog "$CATALOG") ;;
  esac
  PAGES=$(qpdf --show-npages "$PDF")
  KIND=$([ "$size" = 1x ] && echo "the file" || echo "$COPIES copies")
  CMDS=("ours=$APP open-time '$PDF'"
        "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
      mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N 2>/dev/null")
  FIGURES=(--figure ours=json:seconds --expect "ours=json:pages=$PAGES")
  if [ -n "${BEFORE:-}" ]; then
    CMDS+=("before=$BEFORE open-time '$PDF'")
    FIGURES+=(--figure before=json:seconds)
  fi
  run_case "$(basename "$BOOK") $size: $PAGES pages, $KIND" "${FIGURES[@]}" "${CMDS[@]}"
done
