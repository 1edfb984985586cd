#!/usr/bin/env bash
# Reading objects out of object streams in an order other than the streams'
# own: `pdfprobe tk-save` next to `pdfprobe save`, `qpdf` (a plain rewrite)
# and `mutool clean`, side by side on cores of their own per file
# (scripts/bench/harness.py run: median wall and CPU time, peak memory and
# ours / each):
#   - objstm-16k, objstm-32k: 16,000 and 32,000 small dictionaries in
#     Flate-compressed object streams of 250, listed by one array of the
#     catalog so that each next object lies in another stream than the one
#     before (stream k holds objects k, k + S, k + 2S, ...; objstm_order.py);
#   - any further files named on the command line (for example pdf-lib's
#     linearized_with_object_streams.pdf and pdfplumber's
#     scotus-transcript-p1.pdf).
# After each file, whether what tk-save wrote passes qpdf --check.
# Usage: scripts/bench/tk_objstm_order.sh [BUILD_DIR] [RUNS] [FILE...]
#   COUNTS (environment) sets the generated sizes, default "16000 32000".
# Needs qpdf and mutool. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
need qpdf mutool python3
work_dir

files=()
for count in ${COUNTS:-16000 32000}; do
  python3 scripts/bench/objstm_order.py "$count" "$WORK/objstm-$((count / 1000))k.pdf"
  files+=("$WORK/objstm-$((count / 1000))k.pdf")
done
for f in "$@"; do
  f=$(from_caller "$f")
  have_file "$f" "name a PDF file that exists (any file with object streams)" && files+=("$f")
done

for in in "${files[@]}"; do
  run_case "$(basename "$in") ($(du -h "$in" | cut -f1))" \
    "pdfprobe tk-save=$PROBE tk-save '$in' '$WORK/tk.pdf'" \
    "pdfprobe save=$PROBE save '$in' \"\$BENCH_TMP/save.pdf\"" \
    "qpdf=qpdf '$in' \"\$BENCH_TMP/qpdf.pdf\"" \
    "mutool clean=mutool clean '$in' \"\$BENCH_TMP/mutool.pdf\""
  # What tk-save wrote reads back.
  qpdf --check "$WORK/tk.pdf" >/dev/null 2>&1 && echo "tk-save output passes qpdf --check" ||
    echo "tk-save output FAILS qpdf --check"
done
summary "every file: medians, peak memory and ours / each"
