#!/usr/bin/env bash
# Page copies of a long document whose pages draw one large content stream
# (a floor plan of about 145,000 path operators, Flate): the facade's split
# copies every page through one copy session, which scans a drawn stream
# once and keeps what it names. Time and peak memory of ours against the
# peers (and against an earlier build of ours, to show the scans saved),
# through scripts/bench/harness.py (cores 6 and 7, under the bench lock).
#
# Files: the plan page repeated to PAGES pages with itself (every page draws
# the same stream) and from distinct copies (each page its own stream).
# For each: `pdfprobe facade-split IN DIR` against `qpdf --split-pages IN
# OUT` and `mutool merge` of each page in turn.
# Usage: scripts/bench/copy_scans.sh [BUILD_DIR] [RUNS] [PAGES] [OTHER_PROBE] [PLAN]
#   OTHER_PROBE: a second pdfprobe to time alongside (e.g. main's build);
#   PLAN: a one-page file to repeat instead of the generated plan (for
#   example mozilla/pdf.js's test/pdfs/issue12810.pdf).
# Needs qpdf, mutool and python3. Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-3}
PAGES=${3:-100}
OTHER=${4:-}
PLAN=${5:-}
PROBE="$PWD/$BUILD/tools/pdfprobe/pdfprobe"
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }
for tool in qpdf mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
H=(python3 scripts/bench/harness.py)
WORK=$(mktemp -d /tmp/corvane_copy_scans_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

[ -n "$PLAN" ] || python3 - "$WORK/plan.pdf" <<'PY'
import sys, zlib
out = sys.argv[1]
# 48,430 strokes of three operators each (m, l, S), on a jittered grid.
ops = []
for i in range(48430):
    x, y = (i * 37) % 590 + 10, (i * 53) % 770 + 10
    ops.append(b"%d.%d %d.%d m %d.%d %d.%d l S" % (x, i % 10, y, i % 7, x + i % 13, i % 3, y + i % 11, i % 9))
content = zlib.compress(b"0.2 w BT /F1 12 Tf 20 20 Td (Plan) Tj ET\n" + b"\n".join(ops), 6)
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F1 5 0 R >> >> >>",
    b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for n, body in enumerate(objects, 1):
    offsets.append(len(data))
    data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
data += b"".join(b"%010d 00000 n \n" % o for o in offsets)
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(out, "wb").write(data)
PY

[ -n "$PLAN" ] && cp "$PLAN" "$WORK/plan.pdf"
for copies in self distinct; do
  in=$("${H[@]}" repeat "$WORK/plan.pdf" "$PAGES" --copies "$copies" --cache "$WORK/cache")
  pages=$(qpdf --show-npages "$in")
  cmds=("ours=$PROBE facade-split '$in' \"\$BENCH_TMP\"")
  [ -n "$OTHER" ] && cmds+=("ours before=$OTHER facade-split '$in' \"\$BENCH_TMP\"")
  cmds+=("qpdf=qpdf --split-pages '$in' \"\$BENCH_TMP/page-%d.pdf\""
         "mutool=for n in \$(seq $pages); do mutool merge -o \"\$BENCH_TMP/page-\$n.pdf\" '$in' \$n || exit 1; done")
  "${H[@]}" run --case "split: plan x$pages ($copies)" --rounds "$RUNS" "${cmds[@]}"
done
