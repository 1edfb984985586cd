#!/usr/bin/env bash
# Whole-process timings of the facade's page split and sequential merge next
# to qpdf doing the same job:
#   - pdfprobe facade-split on the 117-page corpus file against
#     qpdf --split-pages;
#   - pdfprobe facade-merge of 200 one-page documents against
#     qpdf --empty --pages ... --, once with small one-page documents (pages
#     of a short text file) and once with font-heavy pages (pages of the
#     117-page file, about 100 KB each).
# Usage: scripts/bench/facade_split_merge.sh [BUILD_DIR] [RUNS]
# Needs hyperfine and qpdf. Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
RUNS=${2:-5}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
BIG="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
SMALL="$CORPUS/pdf/qpdf__11-pages.pdf"
for tool in hyperfine qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_bench_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

echo "== split: $(basename "$BIG")"
mkdir -p "$WORK/ours" "$WORK/qpdf"
hyperfine -N -w 1 -r "$RUNS" \
  -n facade-split "$PROBE facade-split $BIG $WORK/ours" \
  -n "qpdf --split-pages" "qpdf --split-pages $BIG $WORK/qpdf/page-%d.pdf"

# 200 one-page documents made from the pages of a source file, in turn.
make_inputs() {
  local source=$1 dir=$2
  mkdir -p "$dir/src" "$dir/in"
  qpdf --split-pages "$source" "$dir/src/p-%d.pdf"
  local pages=("$dir"/src/*.pdf)
  for i in $(seq 0 199); do
    cp "${pages[$((i % ${#pages[@]}))]}" "$dir/in/in-$(printf %03d "$i").pdf"
  done
}

for set in small:"$SMALL" fonts:"$BIG"; do
  name=${set%%:*}
  source=${set#*:}
  dir="$WORK/merge-$name"
  make_inputs "$source" "$dir"
  inputs=$(ls "$dir"/in/*.pdf | tr '\n' ' ')
  echo "== merge of 200 one-page documents ($name: pages of $(basename "$source"), $(du -sh "$dir/in" | cut -f1))"
  hyperfine -N -w 1 -r "$RUNS" \
    -n facade-merge "$PROBE facade-merge $dir/ours.pdf $inputs" \
    -n "qpdf --empty --pages" "qpdf --empty --pages $inputs -- $dir/qpdf.pdf"
done
