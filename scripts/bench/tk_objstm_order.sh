#!/usr/bin/env bash
# Reading objects out of object streams in an order other than the streams'
# own: `pdfprobe tk-save` next to `pdfprobe save`, `qpdf` (a plain rewrite)
# and `mutool clean`, in one hyperfine run per file:
#   - objstm-16k, objstm-32k: 16,000 and 32,000 small dictionaries in
#     Flate-compressed object streams of 250, listed by one array of the
#     catalog so that each next object lies in another stream than the one
#     before (stream k holds objects k, k + S, k + 2S, ...);
#   - any further files named on the command line (for example pdf-lib's
#     linearized_with_object_streams.pdf and pdfplumber's
#     scotus-transcript-p1.pdf).
# Usage: scripts/bench/tk_objstm_order.sh [BUILD_DIR] [RUNS] [FILE...]
# Needs hyperfine, qpdf and mutool. Not a test: run it by hand and read the
# mean times.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-3}
shift 2 || shift $# || true
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in hyperfine qpdf mutool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/corvane_tk_objstm_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

generate() {  # COUNT OUT
  python3 - "$1" "$2" <<'PY'
import sys, zlib
count, out = int(sys.argv[1]), sys.argv[2]
per = 250
streams = (count + per - 1) // per
first_obj = 10                       # the small objects: 10 .. 10 + count - 1
first_stream = first_obj + count     # their streams
data = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
entries = {}
def plain(n, body):
    entries[n] = (1, len(data), 0)
    data.extend(b"%d 0 obj\n" % n + body + b"\nendobj\n")
# Stream k holds the objects whose index is k modulo the stream count; the
# array lists them by index, so each next one lies in another stream.
refs = b" ".join(b"%d 0 R" % (first_obj + i) for i in range(count))
plain(1, b"<< /Type /Catalog /Pages 2 0 R /Filler 4 0 R >>")
plain(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
plain(3, b"<< /Type /Page /Parent 2 0 R >>")
plain(4, b"[" + refs + b"]")
for k in range(streams):
    members = [first_obj + i for i in range(k, count, streams)]
    head, body = b"", b""
    for index, n in enumerate(members):
        head += b"%d %d " % (n, len(body))
        body += b"<< /Index %d /Name /Object%d >>\n" % (n - first_obj, n)
        entries[n] = (2, first_stream + k, index)
    packed = zlib.compress(head + body)
    entries[first_stream + k] = (1, len(data), 0)
    data.extend(b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                % (first_stream + k, len(members), len(head), len(packed)) + packed + b"\nendstream\nendobj\n")
xref_number = first_stream + streams
size = xref_number + 1
entries[xref_number] = (1, len(data), 0)
rows = bytearray()
for n in range(size):
    t, f2, f3 = entries.get(n, (0, 0, 65535 if n == 0 else 0))
    rows += bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
packed = zlib.compress(bytes(rows))
xref = len(data)
data.extend(b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n"
            % (xref_number, size, len(packed)) + packed + b"\nendstream\nendobj\n")
data.extend(b"startxref\n%d\n%%%%EOF\n" % xref)
open(out, "wb").write(bytes(data))
PY
}

files=()
for count in 16000 32000; do
  generate "$count" "$WORK/objstm-$((count / 1000))k.pdf"
  files+=("$WORK/objstm-$((count / 1000))k.pdf")
done
files+=("$@")

for in in "${files[@]}"; do
  echo "== $(basename "$in") ($(du -h "$in" | cut -f1))"
  hyperfine -N -i -w 1 -r "$RUNS" --export-json "$WORK/t.json" \
    -n "pdfprobe tk-save" "$PROBE tk-save $in $WORK/tk.pdf" \
    -n "pdfprobe save" "$PROBE save $in $WORK/save.pdf" \
    -n "qpdf" "qpdf $in $WORK/qpdf.pdf" \
    -n "mutool clean" "mutool clean $in $WORK/mutool.pdf" >/dev/null
  python3 - "$WORK/t.json" "$(basename "$in")" >>"$WORK/summary.txt" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("%-40s " % sys.argv[2] + "   ".join("%s %.3f s" % (k, v) for k, v in r.items()))
PY
  # What tk-save wrote reads back.
  qpdf --check "$WORK/tk.pdf" >/dev/null 2>&1 && echo "tk-save output passes qpdf --check" || echo "tk-save output FAILS qpdf --check"
done
echo
echo "== mean times"
cat "$WORK/summary.txt"
