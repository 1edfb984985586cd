#!/usr/bin/env bash
# Reading objects out of object streams in an order other than the streams'
# own: `pdfprobe tk-save` next to `pdfprobe save`, `qpdf` (a plain rewrite)
# and `mutool clean`, in one hyperfine run per file:
#   - objstm-16k, objstm-32k: 16,000 and 32,000 small dictionaries in
#     Flate-compressed object streams of 250, listed by one array of the
#     catalog so that each next object lies in another stream than the one
#     before (stream k holds objects k, k + S, k + 2S, ...; objstm_order.py);
#   - any further files named on the command line (for example pdf-lib's
#     linearized_with_object_streams.pdf and pdfplumber's
#     scotus-transcript-p1.pdf).
# Usage: scripts/bench/tk_objstm_order.sh [BUILD_DIR] [RUNS] [FILE...]
# Needs hyperfine, qpdf and mutool. Not a test: run it by hand and read the
# mean times.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-3}
shift 2 || shift $# || true
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
PROBE="$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in hyperfine qpdf mutool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/corvane_tk_objstm_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

files=()
for count in 16000 32000; do
  python3 scripts/bench/objstm_order.py "$count" "$WORK/objstm-$((count / 1000))k.pdf"
  files+=("$WORK/objstm-$((count / 1000))k.pdf")
done
files+=("$@")

for in in "${files[@]}"; do
  echo "== $(basename "$in") ($(du -h "$in" | cut -f1))"
  hyperfine -N -i -w 1 -r "$RUNS" --export-json "$WORK/t.json" \
    -n "pdfprobe tk-save" "$PROBE tk-save $in $WORK/tk.pdf" \
    -n "pdfprobe save" "$PROBE save $in $WORK/save.pdf" \
    -n "qpdf" "qpdf $in $WORK/qpdf.pdf" \
    -n "mutool clean" "mutool clean $in $WORK/mutool.pdf" >/dev/null
  python3 - "$WORK/t.json" "$(basename "$in")" >>"$WORK/summary.txt" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("%-40s " % sys.argv[2] + "   ".join("%s %.3f s" % (k, v) for k, v in r.items()))
PY
  # What tk-save wrote reads back.
  qpdf --check "$WORK/tk.pdf" >/dev/null 2>&1 && echo "tk-save output passes qpdf --check" || echo "tk-save output FAILS qpdf --check"
done
echo
echo "== mean times"
cat "$WORK/summary.txt"
