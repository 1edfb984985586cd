#!/usr/bin/env bash
# One page holding a raw grey picture stored without a filter (SIDE x SIDE
# samples, default 10,000 x 10,000: 100 MB) under a line of text, through
# every road that meets it, beside the reference tools:
#   - text:   `pdfprobe text` beside `pdftotext` and `mutool draw -F txt`
#             (the picture's samples are never read);
#   - render: `pdfprobe render` at 72 dpi beside `pdftoppm` and `mutool draw`
#             (the samples read once, where they lie);
#   - html:   `pdfprobe render-file --format html` (the canvas script, which
#             paints no pictures) beside `mutool draw -F html`;
#   - open:   `appprobe open-time` (the editor's open, thumbnails drawn) beside
#             `qpdf --split-pages` plus `mutool draw -w 160 -h 160`, when
#             appprobe is built.
# SIDES lists the sizes to generate (default "3000 10000": 9 MB and 100 MB),
# so a cost that grows faster than the picture shows. The files are made in
# /tmp and removed at the end. Each case runs on cores of its own
# (scripts/bench/harness.py run): median wall and CPU time (user + system)
# and peak memory of each, ours / each peer, per case and in one table.
# Usage: scripts/bench/raw_picture.sh [BUILD_DIR] [RUNS] [SIDES]
# Needs pdftotext, pdftoppm, mutool and qpdf. Not a test: run it by hand and
# read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
SIDES=${3:-3000 10000}
need pdftotext pdftoppm mutool qpdf
work_dir
for side in $SIDES; do
  python3 - "$WORK/raw$side.pdf" "$side" <<'PY'
import sys
from pdf_fixture import one_page, stream
out, n = sys.argv[1], int(sys.argv[2])
# Rows of grey ramps: every sample differs from its neighbours in a row.
row = bytes((x * 255 // max(n - 1, 1)) for x in range(n))
data = row * n
content = b"q 612 0 0 792 0 0 cm /Im Do Q BT /F1 24 Tf 72 700 Td (Hello picture) Tj ET"
resources = b"<< /XObject << /Im 5 0 R >> /Font << /F1 6 0 R >> >>"
with open(out, "wb") as f:
    f.write(one_page(b"[0 0 612 792]", content, [
        stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
               b"/BitsPerComponent 8" % (n, n), data),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"], resources))
PY
done

export QT_QPA_PLATFORM=offscreen
for side in $SIDES; do
  pdf="$WORK/raw$side.pdf"
  name="raw $side x $side ($(( $(stat -c %s "$pdf") / 1000000 )) MB)"
  run_case "$name, text" --timeout 600 \
    "ours=$PROBE text '$pdf' 1 >/dev/null" \
    "pdftotext=pdftotext -q '$pdf' \$BENCH_TMP/out.txt" \
    "mutool=mutool draw -q -F txt -o \$BENCH_TMP/out.txt '$pdf' 1"
  run_case "$name, render 72 dpi" --timeout 600 \
    "ours=$PROBE render '$pdf' 1 72 \$BENCH_TMP/ours.ppm >/dev/null" \
    "pdftoppm=pdftoppm -r 72 -singlefile '$pdf' \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.ppm '$pdf' 1"
  run_case "$name, html" --timeout 600 \
    "ours=$PROBE render-file '$pdf' 1 72 \$BENCH_TMP/ours_%d.html --format html --jobs 1 >/dev/null" \
    "mutool=mutool draw -q -F html -o \$BENCH_TMP/mutool.html '$pdf' 1"
  if [ -x "$APP" ]; then
    run_case "$name, open" --timeout 600 --figure ours=json:seconds \
      "ours=$APP open-time '$pdf'" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$pdf' \"\$BENCH_TMP/page.pdf\" &&
      mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$pdf' 1 2>/dev/null"
  else
    echo "open: skipped, appprobe is not built ($APP)" >&2
  fi
done
summary "a raw picture's page: text, render, html and open against the peers; ours / each"
