#!/usr/bin/env bash
# Files whose table lists objects inside a stretch set to zero bytes: each
# page draws 180 lines of its own text (about 17 KB), and from offset 4 MiB
# on ZERO MiB of the file are zeros, so the table points hundreds of objects
# into the damage. SIZES lists PAGES:ZERO pairs (default "1000:4 2000:10").
# For each file: `pdfprobe info` beside `qpdf --show-npages`, `pdfinfo` and
# `mutool info`; `pdfprobe render` of page 1 at 72 dpi beside `pdftoppm`
# and `mutool draw` of page 1; `pdfprobe copy IN 1-N` (the streaming reader
# and writer) and `pdfprobe tk-save` (the toolkit) beside `qpdf IN OUT` and
# `mutool clean IN OUT`. Each set alternates on cores of its own
# (scripts/bench/harness.py run): median wall and CPU time, peak memory and
# ours / each, per case and in one table at the end. After each file, the
# pages each road wrote (pdfinfo's count).
# Usage: scripts/bench/damaged_runs.sh [BUILD_DIR] [RUNS]
#        scripts/bench/damaged_runs.sh --generate DIR   (only writes the files)
# Needs qpdf, mutool and poppler-utils. Not a test: run it by hand and read
# the figures.
. "$(dirname "$0")/common.sh"

SIZES=${SIZES:-1000:4 2000:10}

generate() {
  python3 - "$1" $SIZES <<'PY'
import os, sys
from pdf_fixture import pdf, stream

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for size in sys.argv[2:]:
    pages, zero = (int(v) for v in size.split(":"))
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages)) +
                  b"] /Count %d /MediaBox [0 0 612 792] >>" % pages,
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    for i in range(pages):
        lines = b"".join(b"BT /F1 9 Tf 20 %d Td (Page %d line %d of words words words words words words words) Tj ET\n"
                         % (780 - k % 75 * 10, i + 1, k) for k in range(180))
        objects[4 + 2 * i] = (b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>"
                              % (5 + 2 * i))
        objects[5 + 2 * i] = stream(b"", lines)
    data = bytearray(pdf(objects))
    start = 4 << 20
    end = min(len(data), start + (zero << 20))
    data[start:end] = bytes(end - start)
    open(os.path.join(out, "zeroed-%d.pdf" % pages), "wb").write(bytes(data))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR}")"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need qpdf mutool pdfinfo pdftoppm
work_dir
generate "$WORK"

for size in $SIZES; do
  n=${size%%:*}
  f=zeroed-$n
  in="$WORK/$f.pdf"
  rm -f "$WORK"/{copy,tk,qpdf,mutool}.pdf
  echo "== $f ($(du -m "$in" | cut -f1) MB, ${size#*:} MiB zeroed): the loader reads $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf $(qpdf --show-npages "$in" 2>/dev/null || echo 'no'), pdfinfo $(pdfinfo "$in" 2>/dev/null | awk '/^Pages:/ {print $2}') pages"
  run_case "$f info" --ignore-failure \
    "pdfprobe info=$PROBE info '$in' >/dev/null" \
    "qpdf --show-npages=qpdf --show-npages '$in' >/dev/null" \
    "pdfinfo=pdfinfo '$in' >/dev/null" \
    "mutool info=mutool info '$in' >/dev/null"
  run_case "$f render page 1" --ignore-failure \
    "pdfprobe render=$PROBE render '$in' 1 72 \"\$BENCH_TMP/p.ppm\" >/dev/null" \
    "pdftoppm=pdftoppm -r 72 -f 1 -l 1 '$in' \"\$BENCH_TMP/p\"" \
    "mutool draw=mutool draw -q -r 72 -o \"\$BENCH_TMP/p.ppm\" '$in' 1"
  for road in copy tk-save; do
    case $road in
      copy) ours="$PROBE copy '$in' 1-$n '$WORK/copy.pdf'" ;;
      tk-save) ours="$PROBE tk-save '$in' '$WORK/tk.pdf'" ;;
    esac
    run_case "$f $road" --ignore-failure \
      "pdfprobe $road=$ours" \
      "qpdf=qpdf '$in' '$WORK/qpdf.pdf'" \
      "mutool clean=mutool clean '$in' '$WORK/mutool.pdf'"
  done
  for out in copy tk qpdf mutool; do
    printf '%s: %s writes %s pages\n' "$f" "$out" \
      "$(pdfinfo "$WORK/$out.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}' | grep . || echo 'no')"
  done
done

summary "tables listing objects inside a zeroed stretch: medians, peak memory and ratios (ours / each)"
