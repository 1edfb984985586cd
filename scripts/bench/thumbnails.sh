#!/bin/sh
# The application's thumbnail road against mutool, side by side in one
# hyperfine run: the 160 x 160 thumbnail of every page of the 117-page
# corpus file through RenderThumbnailToStream (thumbnail_bench; the fast
# road, and the 300-dpi road for reference) against mutool draw -w 160 -h 160
# of the same pages. Both write their thumbnails to files.
# Usage: scripts/bench/thumbnails.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
BENCH="$BUILD/thumbnail_bench"
[ -x "$BENCH" ] || { echo "build it first: cmake --build $BUILD --target thumbnail_bench" >&2; exit 1; }
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$OUT/ours" "$OUT/ours300"
hyperfine --runs "$RUNS" --warmup 1 --export-json "$OUT/times.json" \
  -n "RenderThumbnailToStream" "$BENCH '$PDF' '$OUT/ours'" \
  -n "mutool draw -w 160 -h 160" "mutool draw -q -w 160 -h 160 -o '$OUT/m%d.png' '$PDF' 1-117" \
  -n "RenderThumbnailToStream at 300 dpi" "$BENCH '$PDF' '$OUT/ours300' 300"
# The figure: the thumbnail road's time over mutool's, wall and CPU (user +
# system), from the same run.
/usr/bin/python3 - "$OUT/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
wall = r[0]["mean"] / r[1]["mean"]
cpu = (r[0]["user"] + r[0]["system"]) / (r[1]["user"] + r[1]["system"])
print(f"ratio to mutool: wall {wall:.3f}x, CPU {cpu:.3f}x")
PY
uptime
