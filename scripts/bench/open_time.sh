#!/bin/sh
# Opening the 117-page corpus file in the workspace against the peers' split
# and thumbnails, side by side in one hyperfine run: `appprobe open-time`
# (the Load tool until every thumbnail of the row is drawn) against
# `qpdf --split-pages` of the file plus `mutool draw -w 160 -h 160` of every
# page, as one command so their times add.
# Two ratios come out of the same runs:
# - the open: the seconds `appprobe open-time` prints (its own clock around
#   the Load tool, collected from every timed run) over hyperfine's mean for
#   the peers;
# - the whole process: hyperfine's mean for `appprobe open-time` (the
#   program's start with its start timer, the open and the exit) over the
#   peers' mean.
# Usage: scripts/bench/open_time.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
WARMUP=1
PROBE="$BUILD/tools/appprobe/appprobe"
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target appprobe" >&2; exit 1; }
CORPUS=${CORVANE_CORPUS_DIR:-$PWD/../shared/corpus}
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
PDF="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --runs "$RUNS" --warmup "$WARMUP" --export-json "$OUT/h.json" \
  -n "appprobe open-time" "$PROBE open-time '$PDF' >> '$OUT/open.jsonl'" \
  -n "qpdf --split-pages + mutool draw -w 160 -h 160" \
  "rm -rf '$OUT/p' && mkdir '$OUT/p' && qpdf --split-pages '$PDF' '$OUT/p/page.pdf' && mutool draw -q -w 160 -h 160 -o '$OUT/p/t%d.png' '$PDF' 1-117"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$OUT/h.json" "$OUT/open.jsonl" "$WARMUP" <<'EOF'
import json, statistics, sys
h = json.load(open(sys.argv[1]))["results"]
probe, peers = h[0], h[1]
# The warm-up runs print too; the timed runs come after them.
opens = [json.loads(l) for l in open(sys.argv[2]) if l.strip()][int(sys.argv[3]):]
secs = [o["seconds"] for o in opens]
pages = {o["pages"] for o in opens}
if not secs or pages != {117}:
    sys.exit("open-time gave %d runs, pages %s" % (len(secs), sorted(pages)))
mean = statistics.mean(secs)
print("open as appprobe open-time prints it (%d runs): mean %.3f s, min %.3f, max %.3f" % (len(secs), mean, min(secs), max(secs)))
print("peers (hyperfine, %d runs): mean %.3f s +- %.3f" % (len(peers["times"]), peers["mean"], peers["stddev"]))
print("whole appprobe open-time process (hyperfine): mean %.3f s +- %.3f" % (probe["mean"], probe["stddev"]))
print("open / peers: %.2fx" % (mean / peers["mean"]))
print("whole process / peers: %.2fx" % (probe["mean"] / peers["mean"]))
EOF
