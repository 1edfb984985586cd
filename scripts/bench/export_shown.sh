#!/usr/bin/env bash
# Pictures far larger than they are shown, written by the page outputs that
# are not bitmaps, against the peers that write the same kind of file:
#   - stencil1600: a 65,536 x 1,600 fax stencil (all painted, a few hundred
#                  bytes of Group 4 data) shown 1 pt square;
#   - stencil3200: the same, 65,536 x 3,200;
#   - smask:       a 2 x 2 picture whose 8,192 x 8,192 soft mask is shown
#                  1 pt square.
# Each page is written at 72 dpi by `pdfprobe render-file --format F`:
#   - eps     beside `pdftops -eps`, Ghostscript's eps2write and
#             `mutool draw -F ps`;
#   - html    beside `pdftohtml -s` and `mutool draw -F html`;
#   - emfplus beside `mutool draw -F svg` (no peer writes EMF+: the nearest
#             vector output);
#   - png     beside `pdftoppm -png` and `mutool draw`, for scale.
# The harness (scripts/bench/harness.py) times each case on cores of its
# own: median wall, CPU (user + system) and peak memory, ours / each peer.
# Usage: scripts/bench/export_shown.sh [BUILD_DIR] [RUNS] [FORMATS]
#   FORMATS: space separated in one argument, default "eps html emfplus png".
# BENCH_CORES and BENCH_JSON as the harness takes them (--help). Needs
# pdftops, pdftohtml, pdftoppm, gs, mutool and python3. Not a test: run it
# by hand and read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
FORMATS=${3:-eps html emfplus png}
need pdftops pdftohtml pdftoppm gs mutool python3
work_dir
python3 - "$WORK" <<'PY'
import sys, zlib
from pdf_fixture import one_page, stream
out = sys.argv[1]
one_pt = b"q 1 0 0 1 50 50 cm /Im Do Q"
box = b"[0 0 100 100]"
# Group 4 rows each coded as the row above (one vertical-0 bit): blank rows,
# painted throughout by Decode [1 0].
for rows in (1600, 3200):
    open(out + "/stencil%d.pdf" % rows, "wb").write(one_page(box, one_pt, [stream(
        b"/Type /XObject /Subtype /Image /Width 65536 /Height %d /ImageMask true /Decode [1 0] "
        b"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 65536 >>" % rows, b"\xff" * (rows // 8))]))
ramp = bytes(range(256)) * 32
mask = zlib.compress(ramp * 8192, 9)
open(out + "/smask.pdf", "wb").write(one_page(box, one_pt, [
    stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/SMask 6 0 R", bytes([200, 30, 30] * 4)),
    stream(b"/Type /XObject /Subtype /Image /Width 8192 /Height 8192 /ColorSpace /DeviceGray "
           b"/BitsPerComponent 8 /Filter /FlateDecode", mask)]))
PY

for name in stencil1600 stencil3200 smask; do
  pdf="$WORK/$name.pdf"
  for format in $FORMATS; do
    ours="ours=$PROBE render-file '$pdf' 1 72 \"\$BENCH_TMP/out.$format\" --format $format --jobs 1"
    case $format in
      eps) peers=("pdftops=pdftops -eps '$pdf' \"\$BENCH_TMP/p.eps\""
                  "gs-eps2write=gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write -sOutputFile=\"\$BENCH_TMP/g.eps\" '$pdf'"
                  "mutool-ps=mutool draw -q -r 72 -F ps -o \"\$BENCH_TMP/m.ps\" '$pdf' 1") ;;
      html) peers=("pdftohtml=pdftohtml -q -s '$pdf' \"\$BENCH_TMP/p\""
                   "mutool-html=mutool draw -q -F html -o \"\$BENCH_TMP/m.html\" '$pdf' 1") ;;
      emfplus) peers=("mutool-svg=mutool draw -q -F svg -o \"\$BENCH_TMP/m.svg\" '$pdf' 1") ;;
      png) peers=("pdftoppm=pdftoppm -r 72 -png -singlefile '$pdf' \"\$BENCH_TMP/p\""
                  "mutool=mutool draw -q -r 72 -o \"\$BENCH_TMP/m.png\" '$pdf' 1") ;;
      *) echo "unknown format $format" >&2; exit 2 ;;
    esac
    run_case "$name $format ($(stat -c %s "$pdf") bytes)" --timeout 300 \
      "$ours" "${peers[@]}"
  done
done
