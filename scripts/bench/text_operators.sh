#!/usr/bin/env bash
# The text road on one page of many text operators, beside pdftotext and
# mutool (text output): lines of words in a small face, a Tm at each line's
# start and a Tj and a Td per word, the lines running down a Letter page
# and over it again (each pass a hundredth of a point lower).
#   - opsN:      N text operators, all on the page;
#   - opsN_half: the same with every other line below the page (half the
#                text off the page, dropped by every tool).
# COUNTS lists the operator counts (default "100000 1000000"), so that a
# cost that grows faster than the page shows. pdftotext drops the words a
# later pass lays exactly over earlier ones; we and mutool keep them.
# Ours is `pdfprobe text PDF 1`; the commands alternate on cores of their own
# (scripts/bench/harness.py run): median wall and CPU time (user + system)
# and peak memory of each, ours / each peer, per case and in one table.
# Usage: scripts/bench/text_operators.sh [BUILD_DIR] [RUNS] [COUNTS]
# Needs pdftotext and mutool. Not a test: run it by hand and read the
# figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
COUNTS=${3:-100000 1000000}
need pdftotext mutool
work_dir
python3 - "$WORK" $COUNTS <<'PY'
import sys, zlib
from pdf_fixture import pdf
WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta"]
PER_LINE = 24

def page(ops, off):
    parts = [b"BT /F1 3 Tf"]
    n = line = 0
    while n < ops:
        y = 788 - (line % 262) * 3 + (line // 262) * 0.01
        if off and line % 2:
            y -= 1000
        parts.append(b"1 0 0 1 4 %.2f Tm" % y)
        n += 1
        for k in range(PER_LINE):
            if n >= ops:
                break
            parts.append(b"(%s) Tj 25 0 Td" % WORDS[(k + line) % len(WORDS)])
            n += 2
        line += 1
    parts.append(b"ET")
    content = zlib.compress(b"\n".join(parts), 6)
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                b"/Contents 4 0 R >>",
                b"<< /Filter /FlateDecode /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
                b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])

out = sys.argv[1]
for n in map(int, sys.argv[2:]):
    open("%s/ops%d.pdf" % (out, n), "wb").write(page(n, False))
    open("%s/ops%d_half.pdf" % (out, n), "wb").write(page(n, True))
PY

for n in $COUNTS; do
  for f in "ops$n" "ops${n}_half"; do
    run_case "$f" --timeout 600 \
      "ours=$PROBE text '$WORK/$f.pdf' 1 >/dev/null" \
      "pdftotext=pdftotext -q '$WORK/$f.pdf' \$BENCH_TMP/out.txt" \
      "mutool=mutool draw -q -F txt -o \$BENCH_TMP/out.txt '$WORK/$f.pdf' 1"
  done
done
summary "text of pages of many text operators: pdfprobe text against pdftotext and mutool draw -F txt"
