#!/bin/sh
# Opening, scrolling and saving a row in the workspace against the peers'
# split, thumbnails and merge, side by side in one hyperfine run per
# document: the 117-page corpus file and generated blank documents of 1,000,
# 2,000, 4,000 and 8,000 pages (one empty page content shared by every page).
#
# Open: `appprobe open-time` (the Load tool until every thumbnail of the row
# is drawn) against `qpdf --split-pages` of the file plus
# `mutool draw -w 160 -h 160` of every page, as one command so their times
# add. Two ratios come out of the same runs:
# - the open: the seconds `appprobe open-time` prints (its own clock around
#   the Load tool, collected from every timed run) over hyperfine's mean for
#   the peers;
# - the whole process: hyperfine's mean for `appprobe open-time` (the
#   program's start with its start timer, the open and the exit) over the
#   peers' mean.
# Row (generated documents only): `appprobe run` opens the document, selects
# every page as a user does (a click on page 1, the strip scrolled to the
# last page, Shift and a click on it) and saves the row under another name
# (Save As); the save's own seconds against `qpdf --empty --pages` of the
# one-page files the peers' split made (the same pages merged into one
# file), in the same hyperfine run. The select's seconds (the scroll to the
# end of the row and the selection of every page) are given per page.
#
# Usage: scripts/bench/open_time.sh [BUILD_DIR] [RUNS] [SIZES]
# (OPEN_TIME_WARMUP sets the warm-up runs, 1 by default.)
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
for tool in hyperfine qpdf mutool python3; do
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

# The figures of one hyperfine run: the JSON export, the lines the probe
# printed, the page count, and what to report (open or row).
report() {
  python3 - "$@" "$WARMUP" <<'EOF'
import json, statistics, sys
h = json.load(open(sys.argv[1]))["results"]
lines, pages, kind, warmup = sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
probe, peers = h[0], h[1]
peers["stddev"] = peers.get("stddev") or 0.0
# The warm-up runs print too; the timed runs come after them.
printed = [json.loads(l) for l in open(lines) if l.strip()][warmup:]
if kind == "open":
    secs = [o["seconds"] for o in printed]
    got = {o["pages"] for o in printed}
    if not secs or got != {pages}:
        sys.exit("open-time gave %d runs, pages %s" % (len(secs), sorted(got)))
    mean = statistics.mean(secs)
    print("%d pages, open: appprobe open-time (%d runs) mean %.3f s (min %.3f, max %.3f); peers mean %.3f s +- %.3f; "
          "open / peers %.2fx; whole process %.3f s, / peers %.2fx"
          % (pages, len(secs), mean, min(secs), max(secs), peers["mean"], peers["stddev"], mean / peers["mean"],
             probe["mean"], probe["mean"] / peers["mean"]))
else:
    if not printed or any(not {"3", "4"} <= set(p.get("seconds", {})) for p in printed):
        sys.exit("the row runs gave no seconds: %s" % printed[:1])
    sel = statistics.mean(p["seconds"]["3"] for p in printed)
    save = statistics.mean(p["seconds"]["4"] for p in printed)
    print("%d pages, row: select every page %.3f s (%.1f us a page); save %.3f s; qpdf merge mean %.3f s +- %.3f; "
          "save / qpdf merge %.2fx" % (pages, sel, sel / pages * 1e6, save, peers["mean"], peers["stddev"],
                                       save / peers["mean"]))
EOF
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $SIZES; do
  W="$OUT/$size"
  mkdir -p "$W"
  if [ "$size" = corpus ]; then
    PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
    N=117
  else
    PDF="$W/doc.pdf"
    N=$size
    blank "$N" "$PDF"
  fi
  hyperfine --runs "$RUNS" --warmup "$WARMUP" --export-json "$W/open.json" \
    -n "appprobe open-time" "$PROBE open-time '$PDF' >> '$W/open.jsonl'" \
    -n "qpdf --split-pages + mutool draw -w 160 -h 160" \
    "rm -rf '$W/p' && mkdir '$W/p' && qpdf --split-pages '$PDF' '$W/p/page.pdf' && mutool draw -q -w 160 -h 160 -o '$W/p/t%d.png' '$PDF' 1-N" \
    >/dev/null
  report "$W/open.json" "$W/open.jsonl" "$N" open
  [ "$size" = corpus ] && continue
  # The row: open, select every page, save as; the peers' one-page files
  # (left by the last peer run above) merged by qpdf.
  printf 'open doc.pdf\nwait 1 3600\nselect 1 1-%d\nsave 1 saved.pdf\n' "$N" > "$W/row.txt"
  { echo --empty; echo --pages; ls "$W"/p/page*.pdf | sort; echo --; echo "$W/merged.pdf"; } > "$W/merge.args"
  hyperfine --runs "$RUNS" --warmup "$WARMUP" --export-json "$W/row.json" \
    -n "appprobe run: open, select all, save as" \
    "cd '$W' && rm -f saved.pdf && '$PROBE' run row.txt 2>/dev/null | tail -1 >> '$W/row.jsonl'" \
    -n "qpdf --empty --pages (merge)" "qpdf '@$W/merge.args'" \
    >/dev/null
  report "$W/row.json" "$W/row.jsonl" "$N" row
  saved=$(qpdf --show-npages "$W/saved.pdf")
  [ "$saved" = "$N" ] || { echo "the saved row has $saved pages, not $N" >&2; exit 1; }
  qpdf --check "$W/saved.pdf" >/dev/null || { echo "qpdf --check found errors in the saved row" >&2; exit 1; }
  rm -rf "$W/p"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
