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
# Each pair alternates on cores of their own (scripts/bench/harness.py run,
# through common.sh's compare): median wall and CPU time and peak memory of
# each and the ratios, per pair and in one table at the end.
# Usage: scripts/bench/jbig2_declared.sh [BUILD_DIR] [RUNS] [MUTOOL_LIMIT_SECONDS]
# Needs jbig2dec and mutool. Not a test: run it by hand and read the
# figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-10}}
LIMIT=${3:-20}
SEED="$ROOT/engine/images/tests/data/jbig2_fuzz/huge-symbol-dictionary-160"
need jbig2dec mutool
work_dir
python3 - "$SEED" "$WORK" <<'PY'
import os, struct, sys
from pdf_fixture import one_page, stream
seed, out = sys.argv[1:]
coded = open(seed, "rb").read()[1:]
assert len(coded) == 160
# The dictionary's SDNUMNEWSYMS: page segment (30 bytes), the dictionary's
# header (11), flags (2), AT pixels (8) and SDNUMEXSYMS (4) come first.
one = bytearray(coded)
one[55:59] = struct.pack(">I", 1)

def pdf(data):
    return one_page(b"[0 0 20 6]", b"q 20 0 0 6 0 0 cm /Im Do Q", [stream(
        b"/Type /XObject /Subtype /Image /Width 20 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 1 "
        b"/Filter /JBIG2Decode", data)])

for name, data in (("seed", coded), ("one", bytes(one))):
    open(os.path.join(out, name + ".jb2"), "wb").write(data)
    open(os.path.join(out, name + ".pdf"), "wb").write(pdf(data))
PY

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

summary "medians, peak memory and ratios (ours / reference tool; 'mutool (limit)' stopped after $LIMIT s)"
