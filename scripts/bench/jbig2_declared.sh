#!/usr/bin/env bash
# A 160-byte JBIG2 stream whose symbol dictionary declares 2^20 symbols and
# a first symbol of 60000 x 4000 pixels over a few bytes of coded data (the
# seed engine/images/tests/data/jbig2_fuzz/huge-symbol-dictionary-160 less
# its format byte), and the same stream declaring one symbol, decoded by the
# engine next to the reference tools:
#   - `pdfprobe jbig2 STREAM` against `jbig2dec` on both streams;
#   - `pdfprobe render` of a PDF holding the one-symbol stream as a 20 x 6
#     picture against `mutool draw` of the same page;
#   - `pdfprobe render` of the PDF holding the seed itself, with `mutool
#     draw` under a time limit (it makes symbols from fill for minutes).
# Each pair alternates on cores of their own (compare_peer.sh, through
# scripts/bench/harness.py run): median wall and CPU time and peak memory of
# each and the ratios, per pair and in one table at the end.
# Usage: scripts/bench/jbig2_declared.sh [BUILD_DIR] [RUNS] [MUTOOL_LIMIT_SECONDS]
# Needs jbig2dec, mutool and GNU time. Not a test: run it by hand
# and read the figures (on a release build).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-10}
LIMIT=${3:-20}
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
SEED="$PWD/engine/images/tests/data/jbig2_fuzz/huge-symbol-dictionary-160"
for tool in jbig2dec mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_jbig2_declared_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 - "$SEED" "$WORK" <<'PY'
import os, struct, sys
seed, out = sys.argv[1:]
stream = open(seed, "rb").read()[1:]
assert len(stream) == 160
# The dictionary's SDNUMNEWSYMS: page segment (30 bytes), the dictionary's
# header (11), flags (2), AT pixels (8) and SDNUMEXSYMS (4) come first.
one = bytearray(stream)
one[55:59] = struct.pack(">I", 1)

def pdf(data):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 6] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>"]
    content = b"q 20 0 0 6 0 0 cm /Im Do Q"
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(b"<< /Type /XObject /Subtype /Image /Width 20 /Height 6 /ColorSpace /DeviceGray "
                b"/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    body = bytearray(b"%PDF-1.5\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        body += b"%010d 00000 n \n" % o
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(body)

for name, data in (("seed", stream), ("one", bytes(one))):
    open(os.path.join(out, name + ".jb2"), "wb").write(data)
    open(os.path.join(out, name + ".pdf"), "wb").write(pdf(data))
PY

# shellcheck source=compare_peer.sh
. scripts/bench/compare_peer.sh

# The floor: the harness starting and failing on an empty stream.
: >"$WORK/empty.jb2"
compare empty "pdfprobe jbig2" "$PROBE jbig2 $WORK/empty.jb2" "jbig2dec" "jbig2dec -q -t pbm -o $WORK/ref.pbm $WORK/empty.jb2"
for f in seed one; do
  echo "== $f: pdfprobe jbig2 says: $("$PROBE" jbig2 "$WORK/$f.jb2" 2>&1 >/dev/null | head -n 1)"
  compare "$f" "pdfprobe jbig2" "$PROBE jbig2 $WORK/$f.jb2" "jbig2dec" "jbig2dec -q -t pbm -o $WORK/ref.pbm $WORK/$f.jb2"
done
compare one "pdfprobe render" "$PROBE render $WORK/one.pdf 1 72 $WORK/ours.ppm" \
  "mutool draw" "mutool draw -q -r 72 -o $WORK/mutool.png $WORK/one.pdf 1"
compare seed "pdfprobe render" "$PROBE render $WORK/seed.pdf 1 72 $WORK/ours.ppm" \
  "mutool (limit)" "timeout $LIMIT mutool draw -q -r 72 -o $WORK/mutool.png $WORK/seed.pdf 1"

echo
echo "== mean times, peak memory and ratios (ours / reference tool; 'mutool (limit)' stopped after $LIMIT s)"
compare_summary
