#!/bin/sh
# Opening, scrolling and saving a row in the workspace against the peers'
# split, thumbnails and merge, side by side on cores of their own
# (scripts/bench/harness.py run) per document: the 117-page corpus file and
# generated blank documents of 1,000, 2,000, 4,000 and 8,000 pages (one
# empty page content shared by every page).
#
# Open: `appprobe open-time` (the Load tool until every thumbnail of the row
# is drawn) against `qpdf --split-pages` of the file plus
# `mutool draw -w 160 -h 160` of every page, as one command so their times
# add. Two ratios come out of the same runs:
# - x own: the seconds `appprobe open-time` prints (its own clock around
#   the Load tool) over the peers' wall time;
# - x wall and x cpu: the whole `appprobe open-time` process (the program's
#   start with its start timer, the open and the exit) over the peers'.
# Row (generated documents only): `appprobe run` opens the document, selects
# every page as a user does (a click on page 1, the strip scrolled to the
# last page, Shift and a click on it) and saves the row under another name
# (Save As); the save's own seconds (own) against `qpdf --empty --pages` of
# the one-page files of the peers' split (the same pages merged into one
# file). The select's seconds (the scroll to the end of the row and the
# selection of every page) are given per page too.
#
# Usage: scripts/bench/open_time.sh [BUILD_DIR] [RUNS] [SIZES]
# (OPEN_TIME_WARMUP sets the warm-up rounds, 1 by default.)
# SIZES: page counts of generated documents and/or "corpus", space
# separated, in one argument; default "corpus 1000 2000 4000 8000".
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
SIZES=${3:-corpus 1000 2000 4000 8000}
WARMUP=${OPEN_TIME_WARMUP:-1}
# APPPROBE names another build's appprobe (a before-and-after comparison).
PROBE=${APPPROBE:-$PWD/$BUILD/tools/appprobe/appprobe}
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target appprobe" >&2; exit 1; }
for tool in qpdf mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
OUT=$(mktemp -d /tmp/corvane_open_time_XXXXXX)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen

# A document of N blank US Letter pages.
blank() {
  python3 - "$1" "$2" <<'EOF'
import sys
n, out = int(sys.argv[1]), sys.argv[2]
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        ("<< /Type /Pages /Count %d /Kids [%s] >>" % (n, " ".join("%d 0 R" % (4 + i) for i in range(n)))).encode(),
        b"<< /Length 0 >>\nstream\n\nendstream"]
objs += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 3 0 R >>"] * n
buf = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(buf))
    buf += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(buf)
buf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
buf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
buf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(out, "wb").write(buf)
EOF
}

H="python3 $(dirname "$0")/harness.py"
JSON="$OUT/runs.jsonl"

for size in $SIZES; do
  W="$OUT/$size"
  mkdir -p "$W"
  if [ "$size" = corpus ]; then
    PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
    N=117
    [ -f "$PDF" ] || { echo "no corpus file at $PDF (set CORVANE_CORPUS_DIR)" >&2; exit 1; }
  else
    PDF="$W/doc.pdf"
    N=$size
    blank "$N" "$PDF"
  fi
  $H run --case "$N pages, open" --rounds "$RUNS" --warmup "$WARMUP" --json "$JSON" \
    --figure ours=json:seconds --expect "ours=json:pages=$N" \
    "ours=$PROBE open-time '$PDF'" \
    "qpdf+mutool=qpdf --split-pages '$PDF' \"\$BENCH_TMP/page.pdf\" &&
      mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$PDF' 1-N"
  [ "$size" = corpus ] && continue
  # The row: open, select every page, save as; the peers' one-page files
  # (split once, untimed) merged by qpdf.
  mkdir "$W/p"
  qpdf --split-pages "$PDF" "$W/p/page.pdf"
  printf 'open %s\nwait 1 3600\nselect 1 1-%d\nsave 1 saved.pdf\n' "$PDF" "$N" > "$W/row.txt"
  { echo --empty; echo --pages; ls "$W"/p/page*.pdf | sort; echo --; } > "$W/merge.args"
  $H run --case "$N pages, row" --rounds "$RUNS" --warmup "$WARMUP" --json "$JSON" \
    --figure ours=json:seconds.4 --figure ours.select=json:seconds.3 \
    "ours=cd \"\$BENCH_TMP\" && '$PROBE' run '$W/row.txt' 2>/dev/null && mv saved.pdf '$W/saved.pdf'" \
    "qpdf merge=qpdf '@$W/merge.args' \"\$BENCH_TMP/merged.pdf\""
  python3 -c '
import json, sys
ours = [r for r in map(json.loads, open(sys.argv[1])) if r["ours"]][-1]
sel = ours["figures"]["select"]
print("select every page: %.3f s, %.1f us a page" % (sel, sel / int(sys.argv[2]) * 1e6))' "$JSON" "$N"
  saved=$(qpdf --show-npages "$W/saved.pdf")
  [ "$saved" = "$N" ] || { echo "the saved row has $saved pages, not $N" >&2; exit 1; }
  qpdf --check "$W/saved.pdf" >/dev/null || { echo "qpdf --check found errors in the saved row" >&2; exit 1; }
  rm -rf "$W"
done
