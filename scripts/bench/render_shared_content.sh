#!/usr/bin/env bash
# A page whose Contents names one stream 4,000 times, the stream inflating
# through three Flate filters to 1,000,000 digits (4 GB of content in all),
# against the reference readers side by side:
#   - render: `pdfprobe render` (72 dpi) against pdftoppm, mutool draw and
#     Ghostscript;
#   - text:   `pdfprobe text` against pdftotext.
# Further PDF files given after the arguments are run the same way (page 1).
# The commands alternate on cores of their own (scripts/bench/harness.py
# run): the median wall and CPU time and the peak memory of each and our
# ratios to them, per case and in one table at the end. The peers take about
# a minute a run on the generated page; mutool gives up with an error
# (counted as a run).
# Usage: scripts/bench/render_shared_content.sh [BUILD_DIR] [RUNS] [PDF...]
# Needs pdftoppm, pdftotext, mutool and gs. Not a test: run it by
# hand and read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(( $# < 2 ? $# : 2 ))
need pdftoppm pdftotext mutool gs
work_dir
python3 - "$WORK" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
data = b"3" * 1000000
for _ in range(3):
    data = zlib.compress(data)
open(sys.argv[1] + "/shared4000.pdf", "wb").write(pdf([
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + b"4 0 R " * 4000 + b"] >>",
    stream(b"/Filter [/Fl /Fl /Fl]", data)]))
PY

pages=("shared4000:$WORK/shared4000.pdf")
for extra in "$@"; do pages+=("$(basename "$extra" .pdf):$(from_caller "$extra")"); done
for entry in "${pages[@]}"; do
  IFS=: read -r name pdf <<<"$entry"
  run_case "$name-render" --ignore-failure --timeout 600 \
    "ours=$PROBE render '$pdf' 1 72 \$BENCH_TMP/ours.ppm" \
    "pdftoppm=pdftoppm -r 72 -f 1 -l 1 -singlefile '$pdf' \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png '$pdf' 1" \
    "gs=gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dFirstPage=1 -dLastPage=1 -sOutputFile=\$BENCH_TMP/gs.ppm '$pdf'"
  run_case "$name-text" --ignore-failure --timeout 600 \
    "ours=$PROBE text '$pdf' 1" \
    "pdftotext=pdftotext -q -f 1 -l 1 '$pdf' \$BENCH_TMP/page.txt"
done
summary "every case: ours / each peer"
