#!/usr/bin/env bash
# A one-page file drawn by many tiny content streams (20,000 by default,
# about 2.5 MB), once with each stream Flate-compressed and once stored
# plain: `pdfprobe tk-save`, `tk-save --incremental --touch-page 1`,
# `tk-stamp` and the engine's `save`, each next to `qpdf IN OUT` and
# `mutool clean IN OUT` (through scripts/bench/harness.py run): median wall
# and CPU time, peak memory and the ratios ours / peer.
# Usage: scripts/bench/tk_flate_streams.sh [BUILD_DIR] [RUNS] [STREAMS]
# Needs qpdf, mutool and GNU time. Not a test: run it by hand and read the
# figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-2}
STREAMS=${3:-20000}
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in qpdf mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/corvane_tk_flate_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" "$STREAMS" <<'PY'
import os, sys, zlib
out, count = sys.argv[1], int(sys.argv[2])

def build(flate):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    refs = b" ".join(b"%d 0 R" % (10 + i) for i in range(count))
    objects[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + refs + b"] >>"
    for i in range(count):
        data = b"0 0 m %d 10 l S\n" % (i % 200)
        if flate:
            data = zlib.compress(data)
        filt = b" /Filter /FlateDecode" if flate else b""
        objects[10 + i] = b"<< /Length %d%s >>\nstream\n" % (len(data), filt) + data + b"\nendstream"
    parts, offsets, pos = [b"%PDF-1.4\n"], {}, 9
    for n in sorted(objects):
        offsets[n] = pos
        text = b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
        parts.append(text)
        pos += len(text)
    size = max(objects) + 1
    parts.append(b"xref\n0 %d\n" % size)
    parts.append(b"".join(b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
                          for n in range(size)))
    parts.append(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, pos))
    return b"".join(parts)

open(os.path.join(out, "flate.pdf"), "wb").write(build(True))
open(os.path.join(out, "plain.pdf"), "wb").write(build(False))
PY

# shellcheck source=compare_peer.sh
. scripts/bench/compare_peer.sh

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
    python3 scripts/bench/harness.py run --case "$f $road" --rounds "$RUNS" --json "$WORK/runs.jsonl" \
      "pdfprobe $road=$ours" "qpdf=qpdf $in \$BENCH_TMP/q.pdf" "mutool clean=mutool clean $in \$BENCH_TMP/m.pdf"
  done
done

echo
echo "== every case: medians, peak memory and the ratios ours / peer"
compare_summary
