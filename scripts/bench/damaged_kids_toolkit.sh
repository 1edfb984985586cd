#!/usr/bin/env bash
# Reading and saving a one-page file whose page list is long and damaged,
# through the toolkit (pdfprobe tk-save, tk-stamp) next to qpdf rewriting
# the same file, in one hyperfine run per file:
#   - pairs-400k: /Kids holds "3 0" 400,000 times (references that lost
#     their R; 1.6 MB);
#   - pairs-200k: the same with 200,000 pairs (0.8 MB);
#   - words-400k: /Kids holds "3 0 R" and then 400,000 bare words (0.8 MB).
# Prints hyperfine's table, each toolkit road's mean time and ratio to qpdf,
# and the pages each output holds.
# Usage: scripts/bench/damaged_kids_toolkit.sh [BUILD_DIR] [RUNS]
# Needs hyperfine and qpdf. Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-5}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in hyperfine qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_damaged_kids_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# The same damaged files the engine's benchmark reads.
scripts/bench/damaged_kids.sh --generate "$WORK"

for name in pairs-400k pairs-200k words-400k; do
  in="$WORK/$name.pdf"
  echo "== $name ($(du -h "$in" | cut -f1))"
  hyperfine -N -w 1 -r "$RUNS" --export-json "$WORK/times.json" \
    -n tk-save "$PROBE tk-save $in $WORK/save.pdf" \
    -n tk-stamp "$PROBE tk-stamp $in $WORK/stamp.pdf --page 1 --at 10 10 --title Bench" \
    -n qpdf "qpdf --warning-exit-0 $in $WORK/qpdf.pdf"
  python3 - "$WORK/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for road in ("tk-save", "tk-stamp"):
    print("%s %.3f s, qpdf %.3f s: ratio %.2f" % (road, r[road], r["qpdf"], r[road] / r["qpdf"]))
PY
  for out in save stamp qpdf; do
    echo "$out: $(qpdf --show-npages "$WORK/$out.pdf" 2>/dev/null || echo '?') pages"
  done
done
