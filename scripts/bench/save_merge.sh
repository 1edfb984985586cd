#!/usr/bin/env bash
# Saving a 200-page document page by page, next to mutool merge of the same
# 200 one-page files, in one hyperfine run:
#   - pdfprobe save-merge: the save's steps (work files, a merge per page,
#     the twin moved over the target) through the facade's merge session;
#   - pdfprobe save-merge --whole: the same steps, each merge a full rewrite;
#   - mutool merge.
# The pages are the 117 pages of the corpus file, split with qpdf and taken
# in turn (pages repeated) up to 200.
# Usage: scripts/bench/save_merge.sh [BUILD_DIR] [RUNS]
# Needs hyperfine, qpdf and mutool. Not a test: run it by hand and read the
# figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-10}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
SOURCE="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
for tool in hyperfine qpdf mutool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_save_bench_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/in" "$WORK/tmp"
qpdf --split-pages "$SOURCE" "$WORK/src/p-%03d.pdf"
pages=("$WORK"/src/*.pdf)
for i in $(seq 0 199); do
  cp "${pages[$((i % ${#pages[@]}))]}" "$WORK/in/in-$(printf %03d "$i").pdf"
done
inputs=$(ls "$WORK"/in/*.pdf | tr '\n' ' ')
echo "== 200 one-page files ($(du -sh "$WORK/in" | cut -f1)) from $(basename "$SOURCE")"
# The facade's work files go to a folder of their own.
export TMPDIR="$WORK/tmp"
hyperfine -N -w 1 -r "$RUNS" --export-json "$WORK/times.json" \
  -n save-merge "$PROBE save-merge $WORK/ours.pdf $inputs" \
  -n "save-merge --whole" "$PROBE save-merge --whole $WORK/whole.pdf $inputs" \
  -n "mutool merge" "mutool merge -o $WORK/mutool.pdf $inputs"
python3 - "$WORK/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("save-merge / mutool merge: %.2f" % (r["save-merge"] / r["mutool merge"]))
PY
qpdf --check "$WORK/ours.pdf" >/dev/null && echo "qpdf --check: clean, $(qpdf --show-npages "$WORK/ours.pdf") pages"
