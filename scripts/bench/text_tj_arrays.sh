#!/usr/bin/env bash
# The text road on pages of table text shown one glyph per string, against
# pdftotext and mutool (text output), side by side:
#   - tj75, tj150, tj300, tj1200:
#                   a page of that many lines, each one TJ array of about
#                   150 one-glyph strings in 24 cells, kerned between glyphs
#                   and set apart by wide gaps (a print driver's table);
#   - strings300:   the same 300 lines as one Tj per glyph, each glyph placed
#                   by its own Td;
#   - objects300:   the same 300 lines, every glyph a text object of its own
#                   (BT, Tm, Tj, ET);
#   - real:         page 2 of jsoma/natural-pdf's pdfs/tiny-text-tables.pdf
#                   (299 TJ arrays of one glyph per string), when the outside
#                   corpora are unpacked beside the worktrees or NATURAL_PDF
#                   names a clone (a work tree or a bare git directory).
# Ours is `pdfprobe text PDF PAGE`; the peers are `pdftotext -f P -l P` and
# `mutool draw -F txt`. The commands alternate on cores of their own
# (scripts/bench/harness.py run): median wall and CPU time and peak memory of
# each, our ratios to the peers, per case and in one table at the end.
# Usage: scripts/bench/text_tj_arrays.sh [BUILD_DIR] [RUNS]
# Needs pdftotext and mutool. Not a test: run it by hand and read the figures
# (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need pdftotext mutool
work_dir
python3 - "$WORK" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
out = sys.argv[1]
WORDS = [b"Total", b"12,345", b"Vancouver", b"2019", b"Force", b"n/a", b"Report", b"0.5%"]

def cells(i):
    """The glyphs of line i: (glyph, kern after it) per glyph, None between cells."""
    row = []
    for cell in range(24):
        word = WORDS[(i + cell) % len(WORDS)]
        row += [(bytes([ch]), (k * 7) % 40 - 20) for k, ch in enumerate(word)]
        row.append(None)
    return row

def esc(g):
    return b"\\" + g if g in b"()\\" else g

def page(lines, style):
    height = max(792, 40 + 2.6 * lines)
    top = height - 12
    parts = [b"BT /F1 6 Tf"] if style != "objects" else []
    for i in range(lines):
        y = top - 2.55 * i
        row = cells(i)
        if style == "tj":
            items = []
            for g in row:
                items.append(b"-1800" if g is None else b"(" + esc(g[0]) + b") %d" % g[1])
            parts.append(b"1 0 0 1 20 %.2f Tm [%s] TJ" % (y, b" ".join(items)))
            continue
        # Glyph by glyph: the same advances as the TJ line (Helvetica widths
        # are not known here, so a fixed 3.2-unit advance stands in).
        x = 20.0
        for g in row:
            if g is None:
                x += 10.8
                continue
            if style == "strings":
                parts.append(b"1 0 0 1 %.2f %.2f Tm (%s) Tj" % (x, y, esc(g[0])))
            else:
                parts.append(b"BT /F1 6 Tf 1 0 0 1 %.2f %.2f Tm (%s) Tj ET" % (x, y, esc(g[0])))
            x += 3.2 - g[1] * 0.006
    if style != "objects":
        parts.append(b"ET")
    content = zlib.compress(b"\n".join(parts), 6)
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1224 %d] /Resources << /Font << /F1 << /Type /Font "
                b"/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>" % height,
                stream(b"/Filter /FlateDecode", content)])

for n in (75, 150, 300, 1200):
    open("%s/tj%d.pdf" % (out, n), "wb").write(page(n, "tj"))
open("%s/strings300.pdf" % out, "wb").write(page(300, "strings"))
open("%s/objects300.pdf" % out, "wb").write(page(300, "objects"))
PY

text_case() {
  local name=$1 pdf=$2 page=${3:-1}
  run_case "$name" --ignore-failure --timeout 300 \
    "ours=$PROBE text '$pdf' $page >/dev/null" \
    "pdftotext=pdftotext -q -f $page -l $page '$pdf' \$BENCH_TMP/out.txt" \
    "mutool=mutool draw -q -F txt -o \$BENCH_TMP/out.txt '$pdf' $page"
}

for f in tj75 tj150 tj300 tj1200 strings300 objects300; do
  text_case "$f" "$WORK/$f.pdf"
done
REAL=${NATURAL_PDF:-$ROOT/../../corpora/jsoma+natural-pdf}
if [ -d "$REAL" ] && git --git-dir="$REAL" rev-parse --git-dir >/dev/null 2>&1 &&
   ! [ -f "$REAL/pdfs/tiny-text-tables.pdf" ]; then
  git --git-dir="$REAL" show HEAD:pdfs/tiny-text-tables.pdf >"$WORK/tiny-text-tables.pdf"
  REAL_FILE="$WORK/tiny-text-tables.pdf"
else
  REAL_FILE="$REAL/pdfs/tiny-text-tables.pdf"
fi
if have_file "$REAL_FILE" "it is jsoma/natural-pdf's pdfs/tiny-text-tables.pdf (NATURAL_PDF names a clone)"; then
  text_case real "$REAL_FILE" 2
fi
summary "text of long TJ arrays: pdfprobe text against pdftotext and mutool draw -F txt"
