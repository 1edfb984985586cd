#!/usr/bin/env bash
# Documents whose open is dominated by their pictures, each repeated to
# long rows and opened in the workspace against the peers on the same
# processors (scripts/bench/open_time_book.sh, with the document kept as
# qpdf's primary input so that its catalog and structure tree stay):
#   - a scan: a JPEG and fax (CCITT) stencils on every page, such as
#     pdfplumber's tests/pdfs/issue-203-decimalize.pdf;
#   - a tagged document of ICC-based JPEG pictures, such as pdfplumber's
#     tests/pdfs/chelsea_pdta.pdf;
#   - a tagged report, such as pdfplumber's examples/pdfs/ca-warn-report.pdf.
# Any PDF files will do; the table of each is open_time_book.sh's: open,
# process and processor seconds and peak memory against qpdf --split-pages
# plus mutool draw -w 160 -h 160, and their ratios.
#
# Usage: scripts/bench/open_time_pictures.sh [BUILD_DIR] [RUNS] [SIZES] FILE.pdf...
#   SIZES defaults to "1000 3000"; CORES (environment, default 2) as there.
# Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-1}
SIZES=${3:-1000 3000}
shift $(( $# > 3 ? 3 : $# ))
[ $# -gt 0 ] || { echo "usage: $0 [BUILD_DIR] [RUNS] [SIZES] FILE.pdf..." >&2; exit 1; }
for f in "$@"; do
  echo "== $(basename "$f")"
  KEEP_CATALOG=1 scripts/bench/open_time_book.sh "$f" "$BUILD" "$RUNS" "$SIZES"
done
