#!/usr/bin/env bash
# Files whose line ends before the object headers were damaged into runs of
# zeros and whose table points into those runs, at several page counts
# (SIZES, default "2000 4000 20000"), every page drawing its own words:
#   - glued-N: each object's header follows 80 zeros glued to the "endobj"
#     before it (no header stands at a line start), the table's offsets 79
#     bytes early, inside the zeros; qpdf cannot read such numbers;
#   - lines-N: 80 zeros at the start of each header's line, the table's
#     offsets 5 bytes early.
# For each file: `pdfprobe info` (the document loader) beside `qpdf
# --show-npages` and `mutool pages`; `pdfprobe save` (loader and writer),
# `pdfprobe copy IN 1-N` (the streaming reader and writer) and `pdfprobe
# tk-save` (the toolkit) beside `qpdf IN OUT` and `mutool clean IN OUT`.
# Each set alternates on cores of its own (scripts/bench/harness.py run):
# median wall and CPU time, peak memory and ours / each. After each file,
# the pages each road wrote (pdfinfo's count).
# Usage: scripts/bench/zero_run_tables.sh [BUILD_DIR] [RUNS]
#        scripts/bench/zero_run_tables.sh --generate DIR   (only writes the files)
# Needs qpdf, mutool and pdfinfo. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

SIZES=${SIZES:-2000 4000 20000}

generate() {
  python3 - "$1" $SIZES <<'PY'
import os, sys
from pdf_fixture import stream

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def assemble(pages, zeros, early, glued):
    """pages pages (catalog 1, tree 2, font 3, pages 4.., their contents
    after them); zeros before each header, glued to the "endobj" before it
    or at the start of its line; table offsets early bytes before the
    number."""
    objects = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
               (2, b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + i) for i in range(pages)) +
                b"] /Count %d /MediaBox [0 0 300 100] >>" % pages),
               (3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")]
    for i in range(pages):
        objects.append((4 + i, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>"
                        % (4 + pages + i)))
    for i in range(pages):
        objects.append((4 + pages + i, stream(b"", b"BT /F1 18 Tf 20 40 Td (Page%d) Tj ET" % (i + 1))))
    body = bytearray(b"%PDF-1.5" if glued else b"%PDF-1.5\n")
    offsets = {}
    for n, text in objects:
        body += b"0" * zeros
        offsets[n] = len(body) - early
        body += b"%d 0 obj\n" % n + text + (b"\nendobj" if glued else b"\nendobj\n")
    if glued:
        body += b"\n"
    size = max(offsets) + 1
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        body += b"%010d 00000 n \n" % offsets[n]
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(body)


for pages in map(int, sys.argv[2:]):
    open(os.path.join(out, "glued-%d.pdf" % pages), "wb").write(assemble(pages, 80, 79, True))
    open(os.path.join(out, "lines-%d.pdf" % pages), "wb").write(assemble(pages, 80, 5, False))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR}")"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need qpdf mutool pdfinfo
work_dir
generate "$WORK"

for n in $SIZES; do
  for kind in glued lines; do
    f=$kind-$n
    in="$WORK/$f.pdf"
    rm -f "$WORK"/{save,copy,tk,qpdf,mutool}.pdf
    echo "== $f ($(du -h "$in" | cut -f1)): the loader reads $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf $(qpdf --show-npages "$in" 2>/dev/null || echo 'no'), pdfinfo $(pdfinfo "$in" 2>/dev/null | awk '/^Pages:/ {print $2}') pages"
    run_case "$f info" --ignore-failure \
      "pdfprobe info=$PROBE info '$in' >/dev/null" \
      "qpdf --show-npages=qpdf --show-npages '$in' >/dev/null" \
      "mutool pages=mutool pages '$in' >/dev/null"
    for road in save copy tk-save; do
      case $road in
        save) ours="$PROBE save '$in' '$WORK/save.pdf'" ;;
        copy) ours="$PROBE copy '$in' 1-$n '$WORK/copy.pdf'" ;;
        tk-save) ours="$PROBE tk-save '$in' '$WORK/tk.pdf'" ;;
      esac
      run_case "$f $road" --ignore-failure \
        "pdfprobe $road=$ours" \
        "qpdf=qpdf '$in' '$WORK/qpdf.pdf'" \
        "mutool clean=mutool clean '$in' '$WORK/mutool.pdf'"
    done
    for out in save copy tk qpdf mutool; do
      printf '%s: %s writes %s pages\n' "$f" "$out" \
        "$(pdfinfo "$WORK/$out.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}' | grep . || echo 'no')"
    done
  done
done

summary "zero runs before headers: medians, peak memory and ratios (ours / each)"
