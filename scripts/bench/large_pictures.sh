#!/usr/bin/env bash
# Pages that are one large picture, drawn and exported, against the
# reference tools: a generated page of 2,448 x 3,264 points filled by a
# JPEG photo of as many pixels (as cameras' pictures come), and each FILE
# given (for example sejda's with_exif_orientation.pdf, format-corpus's
# balloon_a1b_jp2k.pdf). At DPI (default 72) each page is
#   - drawn by `pdfprobe render` beside `pdftoppm` and `mutool draw`;
#   - recorded as EMF+, WMF and EMF by `pdfprobe render-file` (one job)
#     beside `pdftocairo -svg` (a vector file holding the picture).
# Each case runs on cores of its own (scripts/bench/harness.py run): the
# median wall and CPU time and the peak memory of each, ours / each peer,
# per case and in one table at the end. The 35,000-pixel fax picture has its
# own script (fax_picture.sh).
# Usage: scripts/bench/large_pictures.sh [BUILD_DIR] [RUNS] [DPI] [FILE...]
# BENCH_CORES and BENCH_JSON as the harness takes them (--help). Needs
# pdftoppm, pdftocairo, mutool and python3 with Pillow
# (/usr/bin/python3). Not a test: run it by hand and read the figures (on a
# release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
DPI=${3:-72}
shift $(( $# < 3 ? $# : 3 ))
need pdftoppm pdftocairo mutool
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import io, sys
import numpy as np
from PIL import Image
from pdf_fixture import one_page, stream
out = sys.argv[1]
W, H = 2448, 3264
# A photo-like picture: smooth colour ramps with fine detail on top.
x = np.arange(W)[None, :]
y = np.arange(H)[:, None]
rgb = np.stack([np.broadcast_to(x * 255 // W, (H, W)), np.broadcast_to(y * 255 // H, (H, W)),
                (x * 7 + y * 13) % 97 + 80], axis=2).astype(np.uint8)
im = Image.fromarray(rgb, "RGB")
data = io.BytesIO()
im.save(data, "JPEG", quality=85)
open(out + "/photo.pdf", "wb").write(one_page(b"[0 0 %d %d]" % (W, H), b"q %d 0 0 %d 0 0 cm /Im Do Q" % (W, H), [
    stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Filter /DCTDecode" % (W, H), data.getvalue())]))
PY

FILES=()
for f in "$@"; do FILES+=("$(from_caller "$f")"); done
for pdf in "$WORK/photo.pdf" ${FILES[@]+"${FILES[@]}"}; do
  name=$(basename "$pdf" .pdf)
  echo "$name: $(stat -c %s "$pdf") bytes at $DPI dpi"
  run_case "$name at $DPI dpi, drawn" --timeout 600 \
    "ours=$PROBE render '$pdf' 1 $DPI \$BENCH_TMP/ours.ppm" \
    "pdftoppm=pdftoppm -r $DPI -f 1 -l 1 -singlefile '$pdf' \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r $DPI -o \$BENCH_TMP/mutool.ppm '$pdf' 1"
  for format in emfplus wmf emf; do
    run_case "$name at $DPI dpi, $format" --timeout 600 \
      "ours=$PROBE render-file '$pdf' 1 $DPI \$BENCH_TMP/ours_%d.$format --format $format --jobs 1" \
      "pdftocairo-svg=pdftocairo -svg -r $DPI -f 1 -l 1 '$pdf' \$BENCH_TMP/cairo.svg"
  done
done
summary "every page drawn and recorded, beside pdftoppm, mutool and pdftocairo -svg; ours / each"
