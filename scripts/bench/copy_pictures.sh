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
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-3}
shift 2 || shift $# || true
PROBE="$PWD/$BUILD/tools/pdfprobe/pdfprobe"
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }
for tool in qpdf mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
H=(python3 scripts/bench/harness.py)
WORK=$(mktemp -d /tmp/corvane_copy_pictures_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# OUT WIDTH HEIGHT COMPONENTS: a page drawing one picture of that many
# samples (Flate, compressed a band at a time), with a line of text.
picture() {
  python3 - "$@" <<'PY'
import sys, zlib
out, width, height, comps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
space = {1: b"/DeviceGray", 3: b"/DeviceRGB"}[comps]
z = zlib.compressobj(6)
row = bytes((x * 7 + c * 50) & 0xFF for x in range(width) for c in range(comps))
packed = bytearray()
for y in range(height):
    packed += z.compress(row[y % 97:] + row[:y % 97])
packed += z.flush()
content = b"BT /F1 24 Tf 20 20 Td (Picture page) Tj ET q 400 0 0 400 100 100 cm /Im1 Do Q"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 "
    b"/Filter /FlateDecode /Length %d >>\nstream\n" % (width, height, space, len(packed)) + bytes(packed) + b"\nendstream",
]
data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for n, body in enumerate(objects, 1):
    offsets.append(len(data))
    data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
data += b"".join(b"%010d 00000 n \n" % o for o in offsets)
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(out, "wb").write(data)
PY
}

picture "$WORK/rgb-4000.pdf" 4000 4000 3
picture "$WORK/gray-11500.pdf" 11500 11500 1
files=("$WORK/rgb-4000.pdf" "$WORK/gray-11500.pdf")
for f in "$@"; do files+=("$(realpath "$f")"); done

for in in "${files[@]}"; do
  name=$(basename "$in")
  pages=$(qpdf --show-npages "$in")
  "${H[@]}" run --case "copy page 1: $name" --rounds "$RUNS" \
    "ours=$PROBE copy '$in' 1 \"\$BENCH_TMP/out.pdf\"" \
    "qpdf=qpdf --empty --pages '$in' 1 -- \"\$BENCH_TMP/out.pdf\"" \
    "mutool=mutool merge -o \"\$BENCH_TMP/out.pdf\" '$in' 1"
  "${H[@]}" run --case "split: $name ($pages pages)" --rounds "$RUNS" \
    "ours=$PROBE facade-split '$in' \"\$BENCH_TMP\"" \
    "qpdf=qpdf --split-pages '$in' \"\$BENCH_TMP/page-%d.pdf\"" \
    "mutool=for n in \$(seq $pages); do mutool merge -o \"\$BENCH_TMP/page-\$n.pdf\" '$in' \$n || exit 1; done"
done
