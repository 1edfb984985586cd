#!/usr/bin/env bash
# A one-page file drawn by many tiny content streams (20,000 by default,
# about 2.5 MB), once with each stream Flate-compressed and once stored
# plain: `pdfprobe tk-save`, `tk-save --incremental --touch-page 1`,
# `tk-stamp` and the engine's `save`, each next to `qpdf IN OUT` and
# `mutool clean IN OUT` (through scripts/bench/harness.py run): median wall
# and CPU time, peak memory and the ratios ours / peer.
# Usage: scripts/bench/tk_flate_streams.sh [BUILD_DIR] [RUNS] [STREAMS]
# Needs qpdf and mutool. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-2}}
STREAMS=${3:-20000}
need qpdf mutool
work_dir

python3 - "$WORK" "$STREAMS" <<'PY'
import os, sys, zlib
from pdf_fixture import pdf, stream
out, count = sys.argv[1], int(sys.argv[2])

def build(flate):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    refs = b" ".join(b"%d 0 R" % (10 + i) for i in range(count))
    objects[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + refs + b"] >>"
    for i in range(count):
        data = b"0 0 m %d 10 l S\n" % (i % 200)
        objects[10 + i] = stream(b"/Filter /FlateDecode", zlib.compress(data)) if flate else stream(b"", data)
    return pdf(objects)

open(os.path.join(out, "flate.pdf"), "wb").write(build(True))
open(os.path.join(out, "plain.pdf"), "wb").write(build(False))
PY

for kind in flate plain; do
  in="$WORK/$kind.pdf"
  f="$kind-$STREAMS"
  echo "== $f ($(du -h "$in" | cut -f1))"
  for road in "tk-save" "tk-save --incremental --touch-page 1" "tk-stamp" "save"; do
    case $road in
      tk-stamp) ours="$PROBE tk-stamp $in \$BENCH_TMP/o.pdf --page 1 --at 20 20 --title Seen" ;;
      tk-save*) ours="$PROBE tk-save $in \$BENCH_TMP/o.pdf ${road#tk-save}" ;;
      save) ours="$PROBE save $in \$BENCH_TMP/o.pdf" ;;
    esac
    run_case "$f $road" "pdfprobe $road=$ours" "qpdf=qpdf $in \$BENCH_TMP/q.pdf" "mutool clean=mutool clean $in \$BENCH_TMP/m.pdf"
  done
done

summary "every case: medians, peak memory and the ratios ours / peer"
