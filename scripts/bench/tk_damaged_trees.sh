#!/usr/bin/env bash
# Damaged page trees the toolkit reads as the engine's loader does, each on
# N pages (N from PAGES, default 20000), every page drawing its own words:
#   - clean: a sound file, the baseline;
#   - empty-tree: the tree lists no page (Kids []): the pages are the page
#     objects of the file, in file order;
#   - lost-root: the trailer's Root names no object, the catalog has no Type
#     and every page's header follows a stray byte on its line: a scan of
#     the headers finds neither, so the file is read through its table
#     again and its page objects make the page list.
# For each file `pdfprobe tk-save` (the toolkit's load and full save, with
# the count of the pages the engine's loader reads in the source) next to
# `pdfprobe save` (the engine's loader and writer), `qpdf IN OUT` and
# `mutool clean IN OUT`, alternated on cores of their own
# (scripts/bench/harness.py run): median wall and CPU time, peak memory and
# ours / each. After each file, the pages each road wrote (qpdf's count).
# Usage: scripts/bench/tk_damaged_trees.sh [BUILD_DIR] [RUNS]
#        scripts/bench/tk_damaged_trees.sh --generate DIR   (only writes the files)
# Needs qpdf and mutool. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

generate() {
  python3 - "$1" "${PAGES:-20000}" <<'PY'
import os, sys
from pdf_fixture import stream

out, pages = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)


def assemble(objects, root=b"1 0 R", before=b"", misplace=0):
    """objects: (number, bytes) in file order; before: bytes put on each
    page header's line before it; misplace: table offsets that many bytes
    early."""
    body = bytearray(b"%PDF-1.5\n")
    offsets = {}
    for n, text in objects:
        if b"/Type /Page " in text:
            body += before
        offsets[n] = len(body)
        body += b"%d 0 obj\n" % n + text + b"\nendobj\n"
    size = max(offsets) + 1
    xref = len(body)
    body += b"xref\n0 %d\n" % size
    for n in range(size):
        if n in offsets:
            body += b"%010d 00000 n \n" % max(offsets[n] - misplace, 0)
        else:
            body += b"0000000000 %05d f \n" % (65535 if n == 0 else 0)
    body += b"trailer\n<< /Size %d /Root %s >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
    return bytes(body)


def doc(kids, catalog=b"<< /Type /Catalog /Pages 2 0 R >>"):
    first = 4  # pages 4.., their contents after them; the font is 3
    objs = [(1, catalog), (2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 300 100] >>" % pages),
            (3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")]
    for i in range(pages):
        objs.append((first + i, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>"
                     % (first + pages + i)))
    for i in range(pages):
        objs.append((first + pages + i, stream(b"", b"BT /F1 18 Tf 20 40 Td (Page%d) Tj ET" % (i + 1))))
    return objs


every = b" ".join(b"%d 0 R" % (4 + i) for i in range(pages))


def save(name, data):
    open(os.path.join(out, name + ".pdf"), "wb").write(data)


save("clean", assemble(doc(every)))
save("empty-tree", assemble(doc(b"")))
save("lost-root", assemble(doc(every, b"<< /Pages 2 0 R >>"), root=b"%d 0 R" % (10 * pages), before=b"\x0e"))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR}")"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need qpdf mutool
work_dir
generate "$WORK"

for f in clean empty-tree lost-root; do
  in="$WORK/$f.pdf"
  rm -f "$WORK"/{tk,save,qpdf,mutool}.pdf
  echo "== $f ($(du -h "$in" | cut -f1)): the loader reads $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf $(qpdf --show-npages "$in" 2>/dev/null || true) pages"
  run_case "$f" --ignore-failure \
    "pdfprobe tk-save=$PROBE tk-save '$in' '$WORK/tk.pdf'" \
    "pdfprobe save=$PROBE save '$in' '$WORK/save.pdf'" \
    "qpdf=qpdf '$in' '$WORK/qpdf.pdf'" \
    "mutool clean=mutool clean '$in' '$WORK/mutool.pdf'"
  for out in tk save qpdf mutool; do
    printf '%s: %s writes %s pages\n' "$f" "$out" "$(qpdf --show-npages "$WORK/$out.pdf" 2>/dev/null || echo 'no')"
  done
done

summary "medians, peak memory and ratios (pdfprobe tk-save / each)"
