#!/usr/bin/env bash
# Damaged page lists that once took time growing with the square of their
# length, read and saved by the engine next to qpdf on the same file:
#   - pairs-400k: /Kids holds "3 0" (references that lost their R) 400,000
#     times (1.6 MB), one page;
#   - pairs-200k: the same with 200,000 pairs (0.8 MB);
#   - words-400k: /Kids holds one reference and then 400,000 bare words;
#   - offsets-32k: 32,000 pages whose table offsets all point 3 bytes into
#     their objects, and clean-32k, the same file with sound offsets.
# For each file: `pdfprobe info` against `qpdf --show-npages`, and
# `pdfprobe save` against `qpdf IN OUT`; for the three damaged lists also the
# toolkit's `tk-save` and `tk-stamp` against `qpdf IN OUT`. The ratios are
# printed at the end.
# Usage: scripts/bench/damaged_kids.sh [BUILD_DIR] [RUNS]
#        scripts/bench/damaged_kids.sh --generate DIR   (only writes the files)
# Needs hyperfine and qpdf. Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."

generate() {
  python3 - "$1" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def build(objs, shift=0):
    data = bytearray(b"%PDF-1.4\n")
    offs = {}
    for n, body in objs:
        offs[n] = len(data)
        data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(data)
    size = max(offs) + 1
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for i in range(1, size):
        data += b"%010d 00000 n \n" % (offs[i] + (shift if i > 2 else 0))
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(data)

def doc(kids, pages):
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
            (2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 200 200] >>" % pages)]
    objs += [(3 + i, b"<< /Type /Page /Parent 2 0 R >>") for i in range(pages)]
    return objs

def save(name, data):
    open(os.path.join(out, name), "wb").write(data)

save("pairs-400k.pdf", build(doc(b"3 0 " * 400000, 1)))
save("pairs-200k.pdf", build(doc(b"3 0 " * 200000, 1)))
save("words-400k.pdf", build(doc(b"3 0 R" + b" x" * 400000, 1)))
every = b" ".join(b"%d 0 R" % (3 + i) for i in range(32000))
save("offsets-32k.pdf", build(doc(every, 32000), shift=3))
save("clean-32k.pdf", build(doc(every, 32000)))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "${2:?usage: $0 --generate DIR}"
  exit 0
fi

BUILD_DIR=${1:-build}
RUNS=${2:-5}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in hyperfine qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_damaged_kids_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
generate "$WORK"
FILES="pairs-400k pairs-200k words-400k offsets-32k clean-32k"

# compare NAME OURS_LABEL OURS_COMMAND PEER_LABEL PEER_COMMAND: one hyperfine
# run of both commands; appends "NAME OURS/PEER ratio" to the summary.
compare() {
  local name=$1 ours=$2 ours_cmd=$3 peer=$4 peer_cmd=$5
  hyperfine -N -i -w 1 -r "$RUNS" --export-json "$WORK/t.json" -n "$ours" "$ours_cmd" -n "$peer" "$peer_cmd"
  python3 - "$WORK/t.json" "$name" "$ours" "$peer" >>"$WORK/summary.txt" <<'PY'
import json, sys
path, name, ours, peer = sys.argv[1:]
r = {x["command"]: x["mean"] for x in json.load(open(path))["results"]}
print("%-12s %-22s %7.3f s   %-22s %7.3f s   ratio %6.2f" % (name, ours, r[ours], peer, r[peer], r[ours] / r[peer]))
PY
}

: >"$WORK/summary.txt"
for f in $FILES; do
  in="$WORK/$f.pdf"
  echo "== $f ($(du -h "$in" | cut -f1)): pdfprobe info says $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf $(qpdf --show-npages "$in" 2>/dev/null || true) pages"
  compare "$f" "pdfprobe info" "$PROBE info $in" "qpdf --show-npages" "qpdf --show-npages $in"
  compare "$f" "pdfprobe save" "$PROBE save $in $WORK/ours.pdf" "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
done

# The toolkit's roads on the damaged lists: tk-save and tk-stamp against qpdf
# rewriting the same file.
for f in pairs-400k pairs-200k words-400k; do
  in="$WORK/$f.pdf"
  compare "$f" "pdfprobe tk-save" "$PROBE tk-save $in $WORK/tk.pdf" "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
  compare "$f" "pdfprobe tk-stamp" "$PROBE tk-stamp $in $WORK/tk.pdf --page 1 --at 10 10 --title Bench" \
    "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
  echo "$f: tk-save writes $(qpdf --show-npages "$WORK/tk.pdf" 2>/dev/null || echo '?') pages"
done

echo
echo "== mean times and ratios (ours / qpdf)"
cat "$WORK/summary.txt"
