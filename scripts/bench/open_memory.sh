#!/bin/sh
# Peak resident memory of opening a long document: the 117-page corpus file
# nine times over (1,053 pages, made with qpdf) opened in the workspace with
# `appprobe open-time` (the Load tool until every thumbnail of the row is
# drawn), beside qpdf splitting the same file into one-page files and mutool
# drawing every page of it at 160 x 160; then the same open followed by a save
# of the row (`appprobe run`: open, wait, save). Each figure is the maximum resident
# set size `/usr/bin/time -v` reports, best (lowest) of RUNS runs; the open's
# seconds are printed too.
# Usage: scripts/bench/open_memory.sh [BUILD_DIR] [RUNS] [COPIES]
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
COPIES=${3:-9}
PROBE="$BUILD/tools/appprobe/appprobe"
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target appprobe" >&2; exit 1; }
for tool in qpdf mutool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed" >&2; exit 1; }
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
SRC="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen
set --
i=0
while [ "$i" -lt "$COPIES" ]; do
  set -- "$@" "$SRC"
  i=$((i + 1))
done
PDF="$OUT/long.pdf"
qpdf --empty --pages "$@" -- "$PDF"
PAGES=$(qpdf --show-npages "$PDF")
echo "$(basename "$SRC") $COPIES times over: $PAGES pages, $(du -k "$PDF" | cut -f1) KB"
# Runs a command RUNS times; prints its best peak RSS in MB.
peak() {
  name=$1
  shift
  best=
  r=0
  while [ "$r" -lt "$RUNS" ]; do
    rm -rf "$OUT/p" && mkdir "$OUT/p"
    /usr/bin/time -v -o "$OUT/time.txt" "$@" >>"$OUT/$name.out" 2>/dev/null
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$OUT/time.txt")
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
    r=$((r + 1))
  done
  echo $((best / 1024))
}
ours=$(peak probe "$PROBE" open-time "$PDF")
printf 'open %s\nwait 1 300\nsave 1 %s\n' "$PDF" "$OUT/p/saved.pdf" >"$OUT/save.txt"
saved_mb=$(peak save "$PROBE" run "$OUT/save.txt")
[ "$(grep -c '"errors": \[\]' "$OUT/save.out")" -eq "$RUNS" ] || { echo "the save failed: $(tail -c 300 "$OUT/save.out")" >&2; exit 1; }
qpdf_mb=$(peak qpdf qpdf --split-pages "$PDF" "$OUT/p/page.pdf")
mutool_mb=$(peak mutool mutool draw -q -w 160 -h 160 -o "$OUT/p/t%d.png" "$PDF" "1-$PAGES")
python3 - "$OUT/probe.out" "$PAGES" <<PY
import json, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
if not runs or {r["pages"] for r in runs} != {int(sys.argv[2])}:
    sys.exit("open-time did not open every page: %s" % runs)
print("open (appprobe open-time), best of %d: %.2f s" % (len(runs), min(r["seconds"] for r in runs)))
PY
echo "peak RSS, best of $RUNS runs:"
echo "  appprobe open-time:                 $ours MB"
echo "  appprobe run (open, then save):     $saved_mb MB"
echo "  qpdf --split-pages:                 $qpdf_mb MB"
echo "  mutool draw -w 160 -h 160 (every page): $mutool_mb MB"
