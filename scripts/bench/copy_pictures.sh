#!/usr/bin/env bash
# Page copies of files with large pictures, which a copy writes as it read
# them: time and peak memory of ours against the peers, through
# scripts/bench/harness.py (cores 6 and 7, under the bench lock).
#
# Files: two generated one-page files, a 4,000 x 4,000 RGB picture and an
# 11,500 x 11,500 grey one (Flate; 48 MB and 132 MB of samples), and any
# further files named on the command line (for example OCRmyPDF's
# tests/resources/enormous.pdf and multipage.pdf).
#
# For each file:
#   - copy: `pdfprobe copy IN 1 OUT` against `qpdf --empty --pages IN 1 --
#     OUT` and `mutool merge -o OUT IN 1`;
#   - split: `pdfprobe facade-split IN DIR` (every page through the facade)
#     against `qpdf --split-pages IN OUT` and `mutool merge` of each page in
#     turn.
# Usage: scripts/bench/copy_pictures.sh [BUILD_DIR] [RUNS] [FILE...]
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift 2 || shift $# || true
need qpdf mutool python3
work_dir

# OUT WIDTH HEIGHT COMPONENTS: a page drawing one picture of that many
# samples (Flate, compressed a band at a time), with a line of text.
picture() {
  python3 - "$@" <<'PY'
import sys, zlib
from pdf_fixture import one_page, stream
out, width, height, comps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
space = {1: b"/DeviceGray", 3: b"/DeviceRGB"}[comps]
z = zlib.compressobj(6)
row = bytes((x * 7 + c * 50) & 0xFF for x in range(width) for c in range(comps))
packed = bytearray()
for y in range(height):
    packed += z.compress(row[y % 97:] + row[:y % 97])
packed += z.flush()
content = b"BT /F1 24 Tf 20 20 Td (Picture page) Tj ET q 400 0 0 400 100 100 cm /Im1 Do Q"
open(out, "wb").write(one_page(b"[0 0 612 792]", content, [
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 "
           b"/Filter /FlateDecode" % (width, height, space), bytes(packed))],
    b"<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>"))
PY
}

picture "$WORK/rgb-4000.pdf" 4000 4000 3
picture "$WORK/gray-11500.pdf" 11500 11500 1
files=("$WORK/rgb-4000.pdf" "$WORK/gray-11500.pdf")
for f in "$@"; do files+=("$(from_caller "$f")"); done

for in in "${files[@]}"; do
  name=$(basename "$in")
  pages=$(qpdf --show-npages "$in")
  run_case "copy page 1: $name" \
    "ours=$PROBE copy '$in' 1 \"\$BENCH_TMP/out.pdf\"" \
    "qpdf=qpdf --empty --pages '$in' 1 -- \"\$BENCH_TMP/out.pdf\"" \
    "mutool=mutool merge -o \"\$BENCH_TMP/out.pdf\" '$in' 1"
  run_case "split: $name ($pages pages)" \
    "ours=$PROBE facade-split '$in' \"\$BENCH_TMP\"" \
    "qpdf=qpdf --split-pages '$in' \"\$BENCH_TMP/page-%d.pdf\"" \
    "mutool=for n in \$(seq $pages); do mutool merge -o \"\$BENCH_TMP/page-\$n.pdf\" '$in' \$n || exit 1; done"
done
