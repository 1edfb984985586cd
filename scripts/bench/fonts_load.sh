#!/bin/sh
# Time to load every font of every page of a document (default: the 117-page
# corpus file), as page rendering does (a fresh font collection per page) and
# with one collection for the whole document. Prints the best of RUNS runs.
# Usage: scripts/bench/fonts_load.sh [PDF] [RUNS]   (BUILD_DIR defaults to build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
probe="$root/${BUILD_DIR:-build}/tools/pdfprobe/pdfprobe"
pdf=${1:-}
[ -n "$pdf" ] || pdf="${CORVANE_CORPUS_DIR:-$root/../shared/corpus}/pdf/pypdf__GeoTopo-komprimiert.pdf"
runs=${2:-5}
[ -x "$probe" ] || { echo "build pdfprobe first: ninja -C build pdfprobe" >&2; exit 1; }
i=0
while [ "$i" -lt "$runs" ]; do
  "$probe" fonts-bench "$pdf"
  i=$((i + 1))
done | /usr/bin/python3 -c '
import json, sys
rows = [json.loads(l) for l in sys.stdin if l.strip()]
best = lambda k: min(r[k] for r in rows)
r = rows[0]
print("%d pages, %d font selections, best of %d runs:" % (r["pages"], r["fonts"], len(rows)))
print("  a collection per page: %.1f ms" % best("perPageMs"))
print("  one collection:        %.1f ms" % best("sharedMs"))
'
