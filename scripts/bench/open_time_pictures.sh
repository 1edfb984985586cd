#!/usr/bin/env bash
# Documents whose open is dominated by their pictures, each repeated to
# long rows and opened in the workspace against the peers on cores of their
# own (scripts/bench/open_time_book.sh: the repeats from distinct copies of
# the file, so that no picture is shared and decoded once for all pages, and
# the first copy's catalog and structure tree kept):
#   - a scan: a JPEG and fax (CCITT) stencils on every page, such as
#     pdfplumber's tests/pdfs/issue-203-decimalize.pdf;
#   - a tagged document of ICC-based JPEG pictures, such as pdfplumber's
#     tests/pdfs/chelsea_pdta.pdf;
#   - a tagged report, such as pdfplumber's examples/pdfs/ca-warn-report.pdf;
#   - slides that all show one picture with a soft mask, such as CERMINE's
#     cermine-web/src/main/webapp/static/docs/slides.pdf (CeON/CERMINE): a
#     picture the pages share in content, under other numbers in each copy,
#     decoded twice at most by each worker, not once a page (SIZES
#     "1008 2000 4000").
# Any PDF files will do (the first three come from the jsvine/pdfplumber
# repository); the table of each is open_time_book.sh's: the open's own
# seconds, the process's wall and CPU seconds and peak memory against qpdf
# --split-pages plus mutool draw -w 160 -h 160, and their ratios.
#
# Usage: scripts/bench/open_time_pictures.sh [BUILD_DIR] [RUNS] [SIZES] FILE.pdf...
#   SIZES defaults to "1000 3000"; COPIES=self repeats each file with itself.
# Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-1}}
SIZES=${3:-1000 3000}
shift $(( $# > 3 ? 3 : $# ))
[ $# -gt 0 ] || { echo "usage: $0 [BUILD_DIR] [RUNS] [SIZES] FILE.pdf..." >&2; exit 1; }
for f in "$@"; do
  f=$(from_caller "$f")
  have_file "$f" "any PDF file will do; the pictures' kinds above are in jsvine/pdfplumber's tests" || continue
  scripts/bench/open_time_book.sh "$f" "$BUILD" "$RUNS" "$SIZES"
done
