#!/usr/bin/env bash
# A two-page file whose 100,000 object streams are listed by the
# cross-reference stream as lying inside one another, read and written by
# the engine and the toolkit next to mutool on the same file:
#   - chain-100k: object stream k's entry says it lies in stream k+1, the
#     last one has a sound entry; the pages sit in the first stream;
#   - cycle-100k: the same, with the last stream's entry pointing back into
#     the first.
# Each stream also holds one small object of its own. For each file, each
# pair alternating on cores of their own (scripts/bench/harness.py run,
# through common.sh's compare): `pdfprobe info`, `save`, `copy 1-2`, `merge`
# (the file with itself), `facade-split` and `tk-save` against
# `mutool clean IN OUT` (`merge` against `mutool merge`), with the wall and
# CPU time and peak memory of each. The ratios are printed at the end.
# Usage: scripts/bench/objstm_chain.sh [BUILD_DIR] [RUNS] [STREAMS]
#        scripts/bench/objstm_chain.sh --generate DIR [STREAMS]  (only writes the files)
# Needs mutool. Not a test: run it by hand and read the figures (the
# issue's figures are for a release build).
. "$(dirname "$0")/common.sh"

generate() {
  python3 - "$1" "$2" <<'PY'
import os, sys
from pdf_fixture import xref_stream
out, count = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)

def build(cycle, extends):
    data = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    entries = {}  # number -> (type, field2, field3)
    def plain(n, body):
        entries[n] = (1, len(data), 0)
        data.extend(b"%d 0 obj\n" % n + body + b"\nendobj\n")
    plain(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    plain(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] "
             b"/Resources << /Font << /F1 7 0 R >> >> >>")
    for n, text in ((5, b"Page 1"), (6, b"Page 2")):
        content = b"BT /F1 24 Tf 40 100 Td (" + text + b") Tj ET"
        plain(n, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    plain(7, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    first = 10
    filler = first + count
    for k in range(count):
        stream = first + k
        if k == 0:
            objs = [(3, b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"),
                    (4, b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")]
        else:
            objs = [(filler + k, b"<< /Filler %d >>" % k)]
        head, body = b"", b""
        for index, (n, text) in enumerate(objs):
            head += b"%d %d " % (n, len(body))
            body += text + b"\n"
            entries[n] = (2, stream, index)
        payload = head + body
        offset = len(data)
        link = b""
        if extends and (k + 1 < count or cycle):
            link = b" /Extends %d 0 R" % (first + (k + 1) % count)
        data.extend(b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d%s /Length %d >>\nstream\n"
                    % (stream, len(objs), len(head), link, len(payload)) + payload + b"\nendstream\nendobj\n")
        if extends:
            entries[stream] = (1, offset, 0)
        elif k + 1 < count:
            entries[stream] = (2, stream + 1, 0)
        elif cycle:
            entries[stream] = (2, first, 0)
        else:
            entries[stream] = (1, offset, 0)
    return xref_stream(data, entries, filler + count)

label = "%dk" % (count // 1000) if count % 1000 == 0 else str(count)
open(os.path.join(out, "chain-%s.pdf" % label), "wb").write(build(False, False))
open(os.path.join(out, "cycle-%s.pdf" % label), "wb").write(build(True, False))
open(os.path.join(out, "extends-chain-%s.pdf" % label), "wb").write(build(False, True))
open(os.path.join(out, "extends-cycle-%s.pdf" % label), "wb").write(build(True, True))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR [STREAMS]}")" "${3:-100000}"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
STREAMS=${3:-100000}
need mutool
work_dir
generate "$WORK" "$STREAMS"
label=$( [ $((STREAMS % 1000)) -eq 0 ] && echo "$((STREAMS / 1000))k" || echo "$STREAMS")

for kind in chain cycle; do
  f="$kind-$label"
  in="$WORK/$f.pdf"
  echo "== $f ($(du -h "$in" | cut -f1)): pdfprobe info says $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), mutool $(mutool info "$in" 2>/dev/null | grep -o 'Pages: [0-9]*' || true)"
  clean="mutool clean $in $WORK/mutool.pdf"
  compare "$f" "pdfprobe info" "$PROBE info $in" "mutool clean" "$clean"
  compare "$f" "pdfprobe save" "$PROBE save $in $WORK/ours.pdf" "mutool clean" "$clean"
  compare "$f" "pdfprobe copy 1-2" "$PROBE copy $in 1-2 $WORK/copy.pdf" "mutool clean" "$clean"
  compare "$f" "pdfprobe merge" "$PROBE merge $in $in $WORK/merged.pdf" "mutool merge" "mutool merge -o $WORK/mutool-merged.pdf $in $in"
  rm -rf "$WORK/split"; mkdir -p "$WORK/split"
  compare "$f" "pdfprobe facade-split" "$PROBE facade-split $in $WORK/split" "mutool clean" "$clean"
  compare "$f" "pdfprobe tk-save" "$PROBE tk-save $in $WORK/tk.pdf" "mutool clean" "$clean"
  for out in ours copy merged tk; do
    echo "$f: $out.pdf holds $(mutool info "$WORK/$out.pdf" 2>/dev/null | grep -o 'Pages: [0-9]*' || echo '?')"
  done
done

summary "every pair: medians, peak memory and the ratios ours / mutool"
