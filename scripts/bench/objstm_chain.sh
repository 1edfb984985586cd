#!/usr/bin/env bash
# A two-page file whose 100,000 object streams are listed by the
# cross-reference stream as lying inside one another, read and written by
# the engine and the toolkit next to mutool on the same file:
#   - chain-100k: object stream k's entry says it lies in stream k+1, the
#     last one has a sound entry; the pages sit in the first stream;
#   - cycle-100k: the same, with the last stream's entry pointing back into
#     the first.
# Each stream also holds one small object of its own. For each file, each
# pair alternating on cores of their own (compare_peer.sh, through
# scripts/bench/harness.py run): `pdfprobe info`, `save`, `copy 1-2`, `merge`
# (the file with itself), `facade-split` and `tk-save` against
# `mutool clean IN OUT` (`merge` against `mutool merge`), with the wall and
# CPU time and peak memory of each. The ratios are printed at the end.
# Usage: scripts/bench/objstm_chain.sh [BUILD_DIR] [RUNS] [STREAMS]
#        scripts/bench/objstm_chain.sh --generate DIR [STREAMS]  (only writes the files)
# Needs mutool and GNU time. Not a test: run it by hand and read
# the figures (the issue's figures are for a release build).
set -euo pipefail
cd "$(dirname "$0")/../.."

generate() {
  python3 - "$1" "$2" <<'PY'
import os, sys, zlib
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
    size = filler + count
    xref_number = size
    entries[xref_number] = (1, len(data), 0)
    size += 1
    rows = bytearray()
    for n in range(size):
        t, f2, f3 = entries.get(n, (0, 0, 65535 if n == 0 else 0))
        rows += bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
    packed = zlib.compress(bytes(rows))
    xref = len(data)
    data.extend(b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n"
                % (xref_number, size, len(packed)) + packed + b"\nendstream\nendobj\n")
    data.extend(b"startxref\n%d\n%%%%EOF\n" % xref)
    return bytes(data)

label = "%dk" % (count // 1000) if count % 1000 == 0 else str(count)
open(os.path.join(out, "chain-%s.pdf" % label), "wb").write(build(False, False))
open(os.path.join(out, "cycle-%s.pdf" % label), "wb").write(build(True, False))
open(os.path.join(out, "extends-chain-%s.pdf" % label), "wb").write(build(False, True))
open(os.path.join(out, "extends-cycle-%s.pdf" % label), "wb").write(build(True, True))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "${2:?usage: $0 --generate DIR [STREAMS]}" "${3:-100000}"
  exit 0
fi

BUILD_DIR=${1:-build}
RUNS=${2:-3}
STREAMS=${3:-100000}
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_objstm_chain_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
generate "$WORK" "$STREAMS"
label=$( [ $((STREAMS % 1000)) -eq 0 ] && echo "$((STREAMS / 1000))k" || echo "$STREAMS")

# shellcheck source=compare_peer.sh
. scripts/bench/compare_peer.sh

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

echo
echo "== every pair: medians, peak memory and the ratios ours / mutool"
compare_summary
