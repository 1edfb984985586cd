#!/usr/bin/env bash
# Pages whose cost the page bounds, against the reference renderers side by
# side:
#   - cells63:   63 page-sized tiling cells stepped far apart, each holding a
#                transparency group with a dashed line, each filling the page
#                under a small clip (72 dpi);
#   - rlbomb:    a 1000 x 1 RGB picture whose [/FlateDecode /RunLengthDecode]
#                expands to 512 MiB (72 dpi);
#   - flatebomb: the same picture under /FlateDecode alone, 256 MiB (72 dpi);
#   - devicen:   an 81915 x 1 picture in a DeviceN space of 3,277 colorants,
#                its Flate data 268 MB decoded (72 dpi);
#   - bigjpeg:   a 5000 x 5000 CMYK JPEG on a 64 pt page (36 dpi).
# Further PDF files given after the arguments are drawn too (page 1, 72 dpi).
# Each page is drawn by `pdfprobe render`, by `pdftoppm` and by
# `mutool draw`, alternating on cores of their own (scripts/bench/harness.py
# run): the median wall and CPU time and the peak memory of each and our
# ratios to them, per page and in one table of every page at the end.
# Usage: scripts/bench/render_bounded.sh [BUILD_DIR] [RUNS] [PDF...]
# Needs pdftoppm, mutool and python3 with PIL. Not a test: run it by hand and
# read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
shift $(( $# < 2 ? $# : 2 ))
need pdftoppm mutool
work_dir
/usr/bin/python3 - "$WORK" <<'PY'
import io, sys, zlib
from pdf_fixture import one_page, stream
out = sys.argv[1]

def pdf(objs, box=b"[0 0 595 842]"):
    # objs: the content, the page's resources (object 5) and the further objects.
    return one_page(box, objs[0], objs[1:], b"5 0 R")

# 63 patterns (objects 6, 8, ...), each with its form (7, 9, ...).
content, pats, objs = [], [], []
for i in range(63):
    x = 14 + (i % 9) * 64
    y = 100 + (i // 9) * 100
    content.append(b"q %d %d 60 90 re W n /Pattern cs /p%d scn 0 0 595.28 841.89 re f Q" % (x, y, i))
    pats.append(b"/p%d %d 0 R" % (i, 6 + 2 * i))
    objs.append(stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 596 842] /XStep 2876 /YStep 2876 "
                       b"/Matrix [1 0 0 1 0 0] /Resources << /XObject << /x %d 0 R >> >>" % (7 + 2 * i), b"/x Do"))
    objs.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 596 842] "
                       b"/Group << /S /Transparency /CS /DeviceRGB >> /Resources << >>",
                       b"q 0.75 0.75 0.75 RG 0.4 w 1 j [2 1.6] 0 d %d %d m %d %d l S Q" % (x + 5, y, x + 5, y + 90)))
open(out + "/cells63.pdf", "wb").write(pdf([b"\n".join(content),
                                            b"<< /Pattern << " + b" ".join(pats) + b" >> >>"] + objs))

row = bytes([220, 20, 20]) * 500 + bytes([20, 20, 200]) * 500
lit = b"".join(bytes([len(row[i:i + 128]) - 1]) + row[i:i + 128] for i in range(0, len(row), 128))
image = lambda d, data: stream(b"/Type /XObject /Subtype /Image " + d, data)
draw = b"q 500 0 0 100 50 600 cm /Im Do Q"
res = b"<< /XObject << /Im 6 0 R >> >>"
rl = zlib.compress(lit + b"\x81\x00" * ((512 << 20) // 128), 9)
open(out + "/rlbomb.pdf", "wb").write(pdf([draw, res, image(
    b"/Width 1000 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode /RunLengthDecode]", rl)]))
fl = zlib.compressobj(9)
flate = fl.compress(row) + b"".join(fl.compress(bytes(1 << 20)) for _ in range(256)) + fl.flush()
open(out + "/flatebomb.pdf", "wb").write(pdf([draw, res, image(
    b"/Width 1000 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", flate)]))
dn = zlib.compressobj(9)
total = 81915 * 3277
devn = b"".join(dn.compress(bytes(min(1 << 20, total - i))) for i in range(0, total, 1 << 20)) + dn.flush()
names = b" ".join(b"/a%x" % i for i in range(3277))
open(out + "/devicen.pdf", "wb").write(pdf([draw, res, image(
    b"/Width 81915 /Height 1 /BitsPerComponent 8 /Filter /FlateDecode /ColorSpace [/DeviceN [" + names +
    b"] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]", devn)]))
from PIL import Image
img = Image.new("CMYK", (5000, 5000), (0, 0, 0, 0))
for k in range(10):
    img.paste((25 * k, 255 - 25 * k, 40, 10), (k * 500, 0, k * 500 + 500, 5000))
jpeg = io.BytesIO()
img.save(jpeg, "JPEG", quality=85)
open(out + "/bigjpeg.pdf", "wb").write(pdf([b"q 64 0 0 64 0 0 cm /Im Do Q", res, image(
    b"/Width 5000 /Height 5000 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode "
    b"/Decode [1 0 1 0 1 0 1 0]", jpeg.getvalue())], b"[0 0 64 64]"))
PY

pages=("cells63:$WORK/cells63.pdf:72" "rlbomb:$WORK/rlbomb.pdf:72" "flatebomb:$WORK/flatebomb.pdf:72"
       "devicen:$WORK/devicen.pdf:72" "bigjpeg:$WORK/bigjpeg.pdf:36")
for extra in "$@"; do pages+=("$(basename "$extra" .pdf):$(from_caller "$extra"):72"); done
for entry in "${pages[@]}"; do
  IFS=: read -r name pdf dpi <<<"$entry"
  run_case "$name" --ignore-failure \
    "ours=$PROBE render '$pdf' 1 $dpi \$BENCH_TMP/ours.ppm" \
    "pdftoppm=pdftoppm -r $dpi -singlefile '$pdf' \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r $dpi -o \$BENCH_TMP/mutool.png '$pdf' 1"
done
summary "every page: pdfprobe render, pdftoppm, mutool; ours / each"
