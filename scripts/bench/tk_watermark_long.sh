#!/usr/bin/env bash
# The toolkit's watermark and stamp of a long file, beside qpdf's overlay,
# at several lengths (1,000 and 10,000 pages by default): the file is a page
# tree of N pages, each with a small compressed content stream of its own
# and one shared font, as FPDI's tests/_files/pdfs/1000.pdf and 10000.pdf are
# (pass FPDI_DIR=.../tests/_files/pdfs to time those files instead, when
# they hold the length asked). On cores of their own (scripts/bench/harness.py
# run): median wall and CPU time (user + system) and peak memory, and the
# ratios ours / qpdf, for
#   watermark: `pdfprobe tk-watermark IN OUT --text DRAFT` (a text on every
#              page) beside `qpdf IN --overlay ONE --repeat=1 -- OUT` (one
#              page laid over every page);
#   stamp:     `pdfprobe tk-stamp IN OUT --page 1 ...` (a stamp on the first
#              page, the file read, saved and checked) beside
#              `qpdf IN --overlay ONE --to=1 -- OUT` (one page over the first).
# Each output is checked once before the timing: every page there, the mark
# on every page (pdftotext), and `qpdf --check` clean.
#
# Usage: scripts/bench/tk_watermark_long.sh [BUILD_DIR] [RUNS] [PAGES...]
# Needs qpdf, pdftotext and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
SIZES=${*:-1000 10000}
need qpdf pdftotext python3
work_dir

# pages N PATH: N pages in one tree, each its own Flate content stream
# showing its number, all with one Helvetica font.
pages() {
  python3 - "$1" "$2" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
n, out = int(sys.argv[1]), sys.argv[2]
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(n)) +
           b"] /Count %d >>" % n,
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
for i in range(n):
    objs[4 + 2 * i] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
    objs[5 + 2 * i] = stream(b"/Filter /FlateDecode",
                             zlib.compress(b"BT /F1 28 Tf 100 650 Td (%d) Tj ET" % (i + 1)))
open(out, "wb").write(pdf(objs))
PY
}

# check LABEL OUT PAGES MARKS: the output holds PAGES pages, MARKS of them
# show DRAFT, and qpdf finds nothing wrong.
check() {
  local label=$1 out=$2 want=$3 marks=$4 got shown
  got=$(qpdf --show-npages "$out")
  shown=$(pdftotext -q "$out" - | grep -c DRAFT || true)
  qpdf --check "$out" >/dev/null || { echo "$label: qpdf --check finds faults in $out" >&2; exit 1; }
  [ "$got" = "$want" ] || { echo "$label: $got pages of $want" >&2; exit 1; }
  [ "$shown" = "$marks" ] || { echo "$label: DRAFT on $shown pages, not $marks" >&2; exit 1; }
  echo "$label: $got pages, the mark on $shown, qpdf --check clean"
}

echo "machine load: $(uptime)"
one="$WORK/one.pdf"
python3 - "$one" <<'PY'
import sys
from pdf_fixture import pdf, stream
open(sys.argv[1], "wb").write(pdf([
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /Font << /F1 5 0 R >> >> "
    b"/Contents 4 0 R >>",
    stream(b"", b"BT /F1 24 Tf 1 0 0 rg 0 818 Td (DRAFT) Tj ET"),
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]))
PY

for n in $SIZES; do
  in="$WORK/pages-$n.pdf"
  if [ -n "${FPDI_DIR:-}" ] && [ -f "$FPDI_DIR/$n.pdf" ]; then
    cp "$FPDI_DIR/$n.pdf" "$in"
    echo "== $n pages: FPDI's $n.pdf ($(du -h "$in" | cut -f1))"
  else
    pages "$n" "$in"
    echo "== $n pages: generated ($(du -h "$in" | cut -f1))"
  fi
  "$PROBE" tk-watermark "$in" "$WORK/wm.pdf" --text DRAFT >/dev/null
  check "tk-watermark" "$WORK/wm.pdf" "$n" "$n"
  qpdf "$in" --overlay "$one" --repeat=1 -- "$WORK/q.pdf"
  check "qpdf --overlay" "$WORK/q.pdf" "$n" "$n"
  "$PROBE" tk-stamp "$in" "$WORK/st.pdf" --page 1 --at 100 100 --title DRAFT >/dev/null
  check "tk-stamp" "$WORK/st.pdf" "$n" 1
  rm -f "$WORK"/wm.pdf "$WORK"/q.pdf "$WORK"/st.pdf

  compare "watermark, $n pages" \
    "tk-watermark --text" "$PROBE tk-watermark '$in' \$BENCH_TMP/o.pdf --text DRAFT" \
    "qpdf --overlay" "qpdf '$in' --overlay '$one' --repeat=1 -- \$BENCH_TMP/q.pdf"
  compare "stamp, $n pages" \
    "tk-stamp" "$PROBE tk-stamp '$in' \$BENCH_TMP/o.pdf --page 1 --at 100 100 --title DRAFT" \
    "qpdf --overlay, page 1" "qpdf '$in' --overlay '$one' --to=1 -- \$BENCH_TMP/q.pdf"
  rm -f "$in"
done

summary "the toolkit's watermark and stamp of a long file beside qpdf --overlay: medians, peak memory, ours / qpdf"
