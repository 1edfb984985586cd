#!/usr/bin/env bash
# One page with a large stored attachment (an EmbeddedFile stream without
# filters of 100 and 500 MB by default): the peak memory and the time of
# every engine road that reads or writes the whole file, beside
# `qpdf IN OUT`, alternating on cores of their own (scripts/bench/
# harness.py run): pdfprobe info, save, copy 1-1, merge (the file with
# itself), facade-split, and the editor's open (`appprobe open-time`).
# Stored data that is only passed through should cost a block of memory on
# its way: the last table gives each road's peak over the attachment's
# size (the editor's own start-up, about 50 MB, included).
#
# Usage: scripts/bench/large_streams.sh [BUILD_DIR] [RUNS] [MB...]
# Needs qpdf and python3 (and about three times the largest size free in
# /tmp). Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
SIZES=${*:-100 500}
need qpdf python3
work_dir
export QT_QPA_PLATFORM=offscreen

# attachment MB PATH: one page whose catalog attaches MB megabytes stored.
attachment() {
  python3 - "$1" "$2" <<'PY'
import sys
mb, out = int(sys.argv[1]), sys.argv[2]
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
obj(1, b"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(big.bin) 5 0 R] >> >> >>")
obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>")
c = b"0 0 1 rg 10 10 100 100 re f"
obj(4, b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream")
obj(5, b"<< /Type /Filespec /F (big.bin) /UF (big.bin) /EF << /F 6 0 R >> >>")
offsets[6] = pos
w(b"6 0 obj\n<< /Type /EmbeddedFile /Length %d >>\nstream\n" % (mb << 20))
block = bytes(range(256)) * 4096
for _ in range(mb):
    w(block)
w(b"\nendstream\nendobj\n")
x = pos
w(b"xref\n0 7\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % offsets[k] for k in range(1, 7)))
w(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % x)
PY
}

beside_qpdf() {
  compare "$1" "$2" "$3" "qpdf in out" "qpdf --warning-exit-0 '$4' \$BENCH_TMP/qpdf.pdf"
}

for mb in $SIZES; do
  in="$WORK/attached-$mb.pdf"
  attachment "$mb" "$in"
  name="attachment $mb MB"
  echo "== $name ($(du -h "$in" | cut -f1))"
  beside_qpdf "$name" "info" "$PROBE info '$in' >/dev/null" "$in"
  beside_qpdf "$name" "save" "$PROBE save '$in' \$BENCH_TMP/o.pdf" "$in"
  beside_qpdf "$name" "copy 1-1" "$PROBE copy '$in' 1-1 \$BENCH_TMP/o.pdf" "$in"
  beside_qpdf "$name" "merge" "$PROBE merge '$in' '$in' \$BENCH_TMP/o.pdf" "$in"
  beside_qpdf "$name" "facade-split" "$PROBE facade-split '$in' \$BENCH_TMP" "$in"
  beside_qpdf "$name" "open" "cd \$BENCH_TMP && TMPDIR=\$BENCH_TMP '$APP' open-time '$in' >/dev/null" "$in"
  rm -f "$in"
done

summary "every road: medians, peak memory and the ratios ours / qpdf"
echo
echo "== peak memory over the attachment's size"
python3 - "$WORK/runs.jsonl" <<'PY'
import json, re, sys
for r in map(json.loads, open(sys.argv[1])):
    if not r["ours"]:
        continue
    mb = int(re.match(r"attachment (\d+) MB", r["case"]).group(1)) * 1.048576
    print("%-20s %-14s %8.0f MB  %.2fx" % (r["case"], r["label"], r["rss_mb"], r["rss_mb"] / mb))
PY
