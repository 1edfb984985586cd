#!/bin/sh
# Page rendering against mutool, side by side in one hyperfine run:
#   1. every page of the 117-page corpus file at 300 dpi as BMP files
#      (render-file) against mutool draw -r 300 (PPM files);
#   2. the 160-pixel thumbnails of every page (render-file --thumb 160,
#      the application's road through 300 dpi) against mutool draw -w 160 -h 160.
# Usage: scripts/bench/render_pages.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
PROBE="$BUILD/tools/pdfprobe/pdfprobe"
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
hyperfine --runs "$RUNS" --warmup 1 \
  -n "render-file 300 dpi bmp" "$PROBE render-file '$PDF' 1-117 300 '$OUT/p%d.bmp' --format bmp" \
  -n "mutool draw -r 300" "mutool draw -q -r 300 -o '$OUT/m%d.ppm' '$PDF' 1-117" \
  -n "render-file --thumb 160" "$PROBE render-file '$PDF' 1-117 0 '$OUT/t%d.png' --format png --thumb 160" \
  -n "mutool draw -w 160 -h 160" "mutool draw -q -w 160 -h 160 -o '$OUT/mt%d.png' '$PDF' 1-117"
