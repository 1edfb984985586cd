#!/usr/bin/env bash
# Pictures whose mask has another grid than they have, against the reference
# renderers side by side (pages of 200 x 200 points on green, at 72 dpi):
#   - thin_smask_1pt, thin_stencil_1pt:   a 1 x 65,535 picture with a
#       65,535 x 1 soft mask (or /Mask stencil) shown 1 pt square;
#   - thin_smask_10000pt, thin_stencil_10000pt: the same shown 10,000 pt
#       square from the page's corner (the page shows a corner of it);
#   - onepixel_mask: a 4,096 x 4,096 picture with a 1 x 1 soft mask, 180 pt;
#   - large_mask:    a 2 x 2 picture with an 8,192 x 8,192 soft mask, 180 pt.
# Each page is drawn by `pdfprobe render` (the default canvas, and with
# --canvas gdi), by `pdfprobe render-file` with the cairo renderer, as an
# EMF and as the 160-pixel thumbnail, each road against `pdftoppm` and
# `mutool draw` on cores of their own (scripts/bench/harness.py run): the
# median wall and CPU time and the peak memory of each, our ratios to them,
# and one table of every case at the end.
# Usage: scripts/bench/mask_grids.sh [BUILD_DIR] [RUNS] [CASE...]
# Needs pdftoppm, mutool and python3. Not a test: run it by hand
# and read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(( $# > 2 ? 2 : $# ))
need pdftoppm mutool
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
out = sys.argv[1]

def page(place, picture, mask):
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im 5 0 R >> >> "
                b"/Contents 4 0 R >>",
                stream(b"", b"0 1 0 rg 0 0 200 200 re f " + place), picture, mask])

def rgb(w, h, data, key):
    return stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  b"/Filter /FlateDecode %s 6 0 R" % (w, h, key), zlib.compress(data))

def grey(w, h, data):
    return stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
                  b"/Filter /FlateDecode" % (w, h), zlib.compress(data))

n = 65535
# A red-to-blue ramp down the picture's rows; eight bands along the mask.
ramp = b"".join(bytes((v, 0, 255 - v)) for v in (i * 255 // (n - 1) for i in range(n)))
soft = bytes(255 if (i * 8 // n) % 2 == 0 else 64 for i in range(n))
bits = bytearray((n + 7) // 8)
for i in range(n):
    if (i * 8 // n) % 2:
        bits[i >> 3] |= 0x80 >> (i & 7)
stencil = stream(b"/Type /XObject /Subtype /Image /Width %d /Height 1 /ImageMask true /BitsPerComponent 1 "
                 b"/Filter /FlateDecode" % n, zlib.compress(bytes(bits)))
for pt in (1, 10000):
    place = b"q %d 0 0 %d 10 10 cm /Im Do Q" % (pt, pt)
    open(out + "/thin_smask_%dpt.pdf" % pt, "wb").write(page(place, rgb(1, n, ramp, b"/SMask"), grey(n, 1, soft)))
    open(out + "/thin_stencil_%dpt.pdf" % pt, "wb").write(page(place, rgb(1, n, ramp, b"/Mask"), stencil))
place = b"q 180 0 0 180 10 10 cm /Im Do Q"
side = 4096
quarters = bytes((200, 30, 30)) * (side // 2) + bytes((30, 30, 200)) * (side // 2)
open(out + "/onepixel_mask.pdf", "wb").write(page(place, rgb(side, side, quarters * side, b"/SMask"),
                                                  grey(1, 1, b"\x80")))
side = 8192
rows = [bytes(255 if (x // 512 + y // 512) % 2 else 40 for x in range(side)) for y in (0, 512)]
large = b"".join(rows[(y // 512) % 2] for y in range(side))
open(out + "/large_mask.pdf", "wb").write(page(place, rgb(2, 2, bytes((200, 30, 30)) * 4, b"/SMask"),
                                               grey(side, side, large)))
PY

CASES=("$@")
[ ${#CASES[@]} -gt 0 ] || CASES=(thin_smask_1pt thin_stencil_1pt thin_smask_10000pt thin_stencil_10000pt onepixel_mask
                                 large_mask)
PEERS=("pdftoppm=pdftoppm -r 72 -singlefile \$PDF \$BENCH_TMP/poppler"
       "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png \$PDF 1")
for name in "${CASES[@]}"; do
  pdf="$WORK/$name.pdf"
  echo "$name: $(stat -c %s "$pdf") bytes"
  for road in default gdi cairo emf thumbnail; do
    case $road in
      default) ours="$PROBE render \$PDF 1 72 \$BENCH_TMP/ours.ppm" ;;
      gdi) ours="$PROBE render \$PDF 1 72 \$BENCH_TMP/ours.ppm --canvas gdi" ;;
      cairo) ours="$PROBE render-file \$PDF 1 72 \$BENCH_TMP/ours_%d.bmp --format bmp --renderer cairo --jobs 1" ;;
      emf) ours="$PROBE render-file \$PDF 1 72 \$BENCH_TMP/ours_%d.emf --format emf --jobs 1" ;;
      thumbnail) ours="$PROBE render-file \$PDF 1 72 \$BENCH_TMP/ours_%d.bmp --format bmp --thumb 160 --jobs 1" ;;
    esac
    PDF="$pdf" run_case "$name/$road" --timeout 120 --ignore-failure "ours=$ours" "${PEERS[@]}"
  done
done
summary "every case and road: pdfprobe, pdftoppm, mutool; ours / each"
