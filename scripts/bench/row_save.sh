#!/usr/bin/env bash
# Saving a row of 200 pages in the application (appprobe: open, then save,
# the save's own seconds as the harness reports them), next to mutool merge
# of the same 200 one-page files in one run. The document is the 117 pages
# of the corpus file followed by its first 83 again.
# Usage: scripts/bench/row_save.sh [BUILD_DIR] [RUNS]
# Needs hyperfine, qpdf and mutool. Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-5}
APP="$PWD/$BUILD_DIR/tools/appprobe/appprobe"
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
SOURCE="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
for tool in hyperfine qpdf mutool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/corvane_row_save_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
# ROW_SAVE_NAVIGATION=1 keeps the corpus file's own catalog (outline, named
# destinations, labels), so every split page carries that navigation.
if [ -n "${ROW_SAVE_NAVIGATION:-}" ]; then
  qpdf "$SOURCE" --pages "$SOURCE" "$SOURCE" 1-83 -- "$WORK/doc.pdf"
else
  qpdf --empty --pages "$SOURCE" "$SOURCE" 1-83 -- "$WORK/doc.pdf"
fi
qpdf --split-pages "$WORK/doc.pdf" "$WORK/in/p-%03d.pdf"
inputs=$(ls "$WORK"/in/*.pdf | tr '\n' ' ')
printf 'open doc.pdf\nwait 1 120\nsave 1 out.pdf\n' > "$WORK/s.txt"
total=0
for i in $(seq 1 "$RUNS"); do
  s=$(cd "$WORK" && TMPDIR="$WORK" QT_QPA_PLATFORM=offscreen "$APP" run s.txt 2>/dev/null | tail -1 |
      python3 -c 'import json,sys; print(json.load(sys.stdin)["seconds"]["3"])')
  total=$(python3 -c "print($total + $s)")
done
ours=$(python3 -c "print($total / $RUNS)")
hyperfine -N -w 1 -r "$RUNS" --export-json "$WORK/t.json" -n "mutool merge" "mutool merge -o $WORK/m.pdf $inputs" >/dev/null
python3 - "$WORK/t.json" "$ours" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))["results"][0]["mean"]
ours = float(sys.argv[2])
print("row save: %.3f s, mutool merge: %.3f s, ratio %.2f" % (ours, m, ours / m))
PY
qpdf --check "$WORK/out.pdf" >/dev/null && echo "qpdf --check: clean, $(qpdf --show-npages "$WORK/out.pdf") pages"
echo "sizes: row save $(stat -c %s "$WORK/out.pdf") bytes, mutool merge $(stat -c %s "$WORK/m.pdf") bytes, source $(stat -c %s "$SOURCE") bytes"
# ROW_SAVE_KEEP=DIR keeps the saved file and the document it was made from.
if [ -n "${ROW_SAVE_KEEP:-}" ]; then
  mkdir -p "$ROW_SAVE_KEEP"
  cp "$WORK/out.pdf" "$WORK/doc.pdf" "$ROW_SAVE_KEEP/"
fi
