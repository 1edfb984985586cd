#!/usr/bin/env bash
# Pictures at the size caps, drawn against the reference tools:
#   - a page showing an 11,600 x 11,600 JPEG 540 points square (a smooth
#     photo-like picture, about 2 MB): `pdfprobe render` and `pdfprobe
#     render-file --format png` (the facade's road) beside `pdftoppm` and
#     `mutool draw`; the JPEG is past the image size cap at its own size and
#     is decoded at the scale the page shows;
#   - a page holding an inline CCITT stencil of 65,536 x 1,600 (the render
#     fuzzer's case): 300 bytes of data the fax decoder rejects (drawn
#     through the TIFF reader; an 830-byte page), and the same stencil coded
#     from stripes and a bar (6 KB): `pdfprobe render` beside `pdftoppm` and
#     `mutool draw`;
#   - each FILE given, page 1 (for example PdfPig's
#     src/UglyToad.PdfPig.Tests/Integration/SpecificTestDocuments/539_2671-3.pdf,
#     a map whose picture has a JBIG2 mask of 19,926 x 16,012): `pdfprobe
#     render` beside `pdftoppm` and `mutool draw`, then each page's score
#     against pdftoppm's (the mean absolute difference of the RGB bytes over
#     255, as scripts/pixel_score.py scores: 0 is the same page).
# All at DPI (default 72). Each case runs on cores of its own
# (scripts/bench/harness.py run): the median wall and CPU time (user +
# system) and the peak memory of each, ours / each peer, per case and in
# one table at the end.
# Usage: scripts/bench/capped_pictures.sh [BUILD_DIR] [RUNS] [DPI] [FILE...]
# BENCH_CORES and BENCH_JSON as the harness takes them (--help). Needs
# pdftoppm, mutool, tiffcp and python3 with Pillow and numpy
# (/usr/bin/python3). Not a test: run it by hand and read the figures (on a
# release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
DPI=${3:-72}
shift $(( $# < 3 ? $# : 3 ))
need pdftoppm mutool tiffcp
work_dir

/usr/bin/python3 - "$WORK" <<'PY'
import io, random, sys
import numpy as np
from PIL import Image, ImageDraw, TiffImagePlugin
from pdf_fixture import one_page, stream
Image.MAX_IMAGE_PIXELS = None
out = sys.argv[1]
# The JPEG: waves over two colour ramps, made in bands (never held whole
# as floats).
W = H = 11600
x = np.arange(W, dtype=np.float32)[None, :]
rgb = np.empty((H, W, 3), np.uint8)
for y0 in range(0, H, 1160):
    y = np.arange(y0, y0 + 1160, dtype=np.float32)[:, None]
    rgb[y0:y0 + 1160, :, 0] = (127 + 100 * np.sin(x / 180.0) * np.cos(y / 230.0)).astype(np.uint8)
    rgb[y0:y0 + 1160, :, 1] = np.broadcast_to((y * 255 / H).astype(np.uint8), (1160, W))
    rgb[y0:y0 + 1160, :, 2] = np.broadcast_to((x * 255 / W).astype(np.uint8), (1160, W))
data = io.BytesIO()
Image.fromarray(rgb, "RGB").save(data, "JPEG", quality=60)
del rgb
open(out + "/jpeg11600.pdf", "wb").write(one_page(b"[0 0 540 540]", b"q 540 0 0 540 0 0 cm /Im Do Q", [
    stream(b"/Type /XObject /Subtype /Image /Width 11600 /Height 11600 /ColorSpace /DeviceRGB "
           b"/BitsPerComponent 8 /Filter /DCTDecode", data.getvalue())]))

# The stencil's pages: 300 random bytes, and stripes with a bar coded as
# Group 4 by libtiff (put in one strip by tiffcp).
def stencil_page(name, data, parms):
    content = (b"q 612 0 0 792 0 0 cm BI /W 65536 /H 1600 /IM true /F /CCF /DP << " + parms +
               b" /Columns 65536 >> ID " + data + b" EI Q")
    open(out + "/" + name, "wb").write(one_page(b"[0 0 612 792]", content, [], resources=b"<< >>"))
random.seed(7)
stencil_page("fax65536_rejected.pdf", bytes(random.randrange(256) for _ in range(300)), b"/K -1")
im = Image.new("1", (65536, 1600), 1)
d = ImageDraw.Draw(im)
for x0 in range(0, 65536, 4096):
    d.rectangle([x0, 0, x0 + 511, 1599], fill=0)
d.rectangle([0, 700, 65535, 899], fill=0)
TiffImagePlugin.WRITE_LIBTIFF = True
im.save(out + "/strips.tif", "TIFF", compression="group4")
PY
tiffcp -c g4 -r 1600 "$WORK/strips.tif" "$WORK/one.tif"
/usr/bin/python3 - "$WORK" <<'PY'
import sys
from PIL import Image
from pdf_fixture import one_page
Image.MAX_IMAGE_PIXELS = None
out = sys.argv[1]
tif = Image.open(out + "/one.tif")
(offset,), (count,) = tif.tag_v2[273], tif.tag_v2[279]
# Pillow's one-bit pictures are BlackIsZero: the coded 1 bits are black.
assert tif.tag_v2[262] == 1
data = open(out + "/one.tif", "rb").read()[offset:offset + count]
content = (b"q 612 0 0 792 0 0 cm BI /W 65536 /H 1600 /IM true /F /CCF /DP << /K -1 /BlackIs1 true"
           b" /Columns 65536 >> ID " + data + b" EI Q")
open(out + "/fax65536_stripes.pdf", "wb").write(one_page(b"[0 0 612 792]", content, [], resources=b"<< >>"))
PY

draw_case() {
  local pdf=$1 label=$2
  run_case "$label at $DPI dpi ($(stat -c %s "$pdf") bytes)" --timeout 600 --ignore-failure \
    "ours=$PROBE render '$pdf' 1 $DPI \"\$BENCH_TMP/ours.ppm\"" \
    "pdftoppm=pdftoppm -r $DPI -f 1 -l 1 -singlefile '$pdf' \"\$BENCH_TMP/p\"" \
    "mutool=mutool draw -q -r $DPI -o \"\$BENCH_TMP/m.ppm\" '$pdf' 1"
}

JPEG="$WORK/jpeg11600.pdf"
draw_case "$JPEG" "11,600 x 11,600 JPEG, drawn"
run_case "11,600 x 11,600 JPEG at $DPI dpi, render-file png" --timeout 600 \
  "ours=$PROBE render-file '$JPEG' 1 $DPI \"\$BENCH_TMP/o_%d.png\" --format png --jobs 1" \
  "pdftoppm=pdftoppm -png -r $DPI -f 1 -l 1 -singlefile '$JPEG' \"\$BENCH_TMP/p\"" \
  "mutool=mutool draw -q -r $DPI -o \"\$BENCH_TMP/m.png\" '$JPEG' 1"
draw_case "$WORK/fax65536_rejected.pdf" "65,536 x 1,600 inline fax stencil, data the fax decoder rejects"
draw_case "$WORK/fax65536_stripes.pdf" "65,536 x 1,600 inline fax stencil, stripes"

for f in "$@"; do
  pdf=$(from_caller "$f")
  draw_case "$pdf" "$(basename "$pdf")"
  # The pages themselves, scored against pdftoppm's.
  "$PROBE" render "$pdf" 1 "$DPI" "$WORK/score_ours.ppm" >/dev/null || echo "ours: the render failed" >&2
  pdftoppm -r "$DPI" -f 1 -l 1 -singlefile "$pdf" "$WORK/score_poppler" 2>/dev/null
  mutool draw -q -r "$DPI" -o "$WORK/score_mutool.ppm" "$pdf" 1 2>/dev/null
  /usr/bin/python3 - "$WORK" "$(basename "$pdf")" <<'PY'
import sys
import numpy as np
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
out, name = sys.argv[1], sys.argv[2]
def page(p):
    try:
        return np.asarray(Image.open(p).convert("RGB"), dtype=np.float32)
    except OSError:
        return None
ref = page(out + "/score_poppler.ppm")
for tool in ("ours", "mutool"):
    p = page(out + "/score_%s.ppm" % tool)
    score = 1.0 if p is None or ref is None or p.shape != ref.shape else float(np.abs(p - ref).mean() / 255)
    print("%s: %s against pdftoppm %.4f" % (name, tool, score))
PY
done
summary "pictures at the size caps, ours / pdftoppm and mutool"
