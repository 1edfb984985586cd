#!/usr/bin/env bash
# Tables whose word the objects' own headers overrule, read and written by
# the engine's readers next to qpdf on the same file, side by side on cores
# of their own (scripts/bench/harness.py run). Generated documents of PAGES
# pages (a content stream each, one shared font), in five forms:
#   - sound: the table lists every object where it stands (no scan may be
#     paid for it);
#   - unlisted: the table lists the catalog and the tree only, the pages
#     and their contents stand past its end (one scan finds them);
#   - generation: every page's line says generation 10000 for a page of
#     generation 0;
#   - free-marks: the catalog, the tree and every page marked free in a
#     chain of next free numbers (the table leads to no catalog and is
#     rebuilt from the headers);
#   - startxref-off: the startxref points 24 bytes before "xref", into the
#     data of the last content stream, whose Length is 10 bytes short.
# Per form: `pdfprobe info` against `qpdf --show-npages`, `pdfprobe save`
# against `qpdf IN OUT`, and `pdfprobe copy` of every page against
# `qpdf --empty --pages IN 1-z --`. With BEFORE set to another build folder,
# that build's pdfprobe runs as a second peer (a before-and-after figure).
# Usage: scripts/bench/table_lies.sh [BUILD_DIR] [PAGES] [FORMS]
# (BENCH_ROUNDS, BENCH_CORES and the harness's other settings apply.)
# Needs qpdf and python3.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
PAGES=${2:-20000}
FORMS=${3:-sound unlisted generation free-marks startxref-off}
need qpdf
BEFORE_PROBE=
[ -n "${BEFORE:-}" ] && BEFORE_PROBE="$(from_caller "$BEFORE")/tools/pdfprobe/pdfprobe"
work_dir

for form in $FORMS; do
  python3 - "$PAGES" "$form" "$WORK/$form.pdf" <<'EOF'
import sys
n, form, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Count %d /Kids [%s] /MediaBox [0 0 200 100] >>"
           % (n, b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(n))),
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
for i in range(n):
    objs[4 + 2 * i] = (b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>"
                       % (5 + 2 * i))
    s = b"BT /F1 18 Tf 20 40 Td (Page %d) Tj ET" % (i + 1)
    length = len(s) - 10 if form == "startxref-off" and i == n - 1 else len(s)
    objs[5 + 2 * i] = b"<< /Length %d >>\nstream\n" % length + s + b"\nendstream"
data = bytearray(b"%PDF-1.4\n")
at = {}
for k in sorted(objs):
    at[k] = len(data)
    data += b"%d 0 obj\n" % k + objs[k] + b"\nendobj\n"
size = max(objs) + 1
pages = {4 + 2 * i for i in range(n)}

def line(k):
    if k == 0:
        return b"0000000000 65535 f \n"
    if form == "generation" and k in pages:
        return b"%010d 10000 n \n" % at[k]
    if form == "free-marks" and (k <= 2 or k in pages):
        return b"%010d 00000 f \n" % ((k % 7) + 1)
    return b"%010d 00000 n \n" % at[k]

listed = 3 if form == "unlisted" else size
xref = len(data)
data += b"xref\n0 %d\n" % listed + b"".join(line(k) for k in range(listed))
start = xref - 24 if form == "startxref-off" else xref
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (listed, start)
open(out, "wb").write(bytes(data))
EOF
  in="$WORK/$form.pdf"
  echo "== $form: $PAGES pages, $(du -h "$in" | cut -f1); pdfprobe info: $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf: $(qpdf --show-npages "$in" 2>/dev/null || echo '?') pages"
  set -- "pdfprobe info=$PROBE info $in" "qpdf --show-npages=qpdf --show-npages $in"
  [ -n "$BEFORE_PROBE" ] && set -- "$@" "before=$BEFORE_PROBE info $in"
  run_case "$form info" --ignore-failure "$@"
  set -- "pdfprobe save=$PROBE save $in \$BENCH_TMP/o.pdf" "qpdf in out=qpdf $in \$BENCH_TMP/o.pdf"
  [ -n "$BEFORE_PROBE" ] && set -- "$@" "before=$BEFORE_PROBE save $in \$BENCH_TMP/o.pdf"
  run_case "$form save" --ignore-failure "$@"
  set -- "pdfprobe copy=$PROBE copy $in 1-$PAGES \$BENCH_TMP/o.pdf" \
    "qpdf --pages=qpdf --empty --pages $in 1-z -- \$BENCH_TMP/o.pdf"
  [ -n "$BEFORE_PROBE" ] && set -- "$@" "before=$BEFORE_PROBE copy $in 1-$PAGES \$BENCH_TMP/o.pdf"
  run_case "$form copy" --ignore-failure "$@"
done
summary "every form and road: ours / each"
