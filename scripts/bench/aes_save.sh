#!/usr/bin/env bash
# `pdfprobe save` of an AES-256 file (user password "u") holding one stored
# picture stream of 100 and 500 MB by default, beside `qpdf --password=u IN
# OUT`, alternating on cores of their own (scripts/bench/harness.py run):
# median wall and CPU time (user + system) and peak memory, with the
# ratios ours / qpdf. The stream's data goes from the file to the output a
# block at a time, decrypted and encrypted on its way.
#
# Usage: scripts/bench/aes_save.sh [BUILD_DIR] [RUNS] [MB...]
# Needs qpdf and python3 (and about four times the largest size free in
# /tmp). Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
SIZES=${*:-100 500}
need qpdf python3
work_dir

# picture MB PATH: one page whose resources hold a grey picture of MB
# megabytes of pseudo-random samples, stored without a filter.
picture() {
  python3 - "$1" "$2" <<'PY'
import random, sys
mb, out = int(sys.argv[1]), sys.argv[2]
width = 10000
height = mb * 1000000 // width
offsets, pos = {}, 0
f = open(out, "wb")
def w(b):
    global pos
    f.write(b)
    pos += len(b)
def obj(n, body):
    offsets[n] = pos
    w(b"%d 0 obj\n" % n + body + b"\nendobj\n")
w(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       b"/Resources << /XObject << /Im1 5 0 R >> >> >>")
c = b"q 200 0 0 200 0 0 cm /Im1 Do Q"
obj(4, b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream")
offsets[5] = pos
w(b"5 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
  b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (width, height, width * height))
block = random.Random(1).randbytes(1 << 20)
left = width * height
while left:
    n = min(left, len(block))
    w(block[:n])
    left -= n
w(b"\nendstream\nendobj\n")
x = pos
w(b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % offsets[k] for k in range(1, 6)))
w(b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % x)
PY
}

for mb in $SIZES; do
  plain="$WORK/plain-$mb.pdf"
  in="$WORK/aes256-$mb.pdf"
  picture "$mb" "$plain"
  qpdf --compress-streams=n --encrypt u o 256 -- "$plain" "$in"
  rm -f "$plain"
  name="AES-256 save $mb MB"
  echo "== $name ($(du -h "$in" | cut -f1))"
  compare "$name" "save" "$PROBE save '$in' \$BENCH_TMP/o.pdf --password u" \
    "qpdf in out" "qpdf --warning-exit-0 --password=u '$in' \$BENCH_TMP/qpdf.pdf"
  rm -f "$in"
done

summary "AES-256 save: medians, peak memory and the ratios ours / qpdf"
