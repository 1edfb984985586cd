#!/usr/bin/env bash
# A real book opened in the workspace against the peers, at several lengths:
# the book itself, the book three times over and the book repeated to about
# 3,000 pages (`qpdf --empty --pages`, so the repeats share the book's fonts
# and pictures as one long document would).
#
# For each length, RUNS times and alternating (so a change of machine load
# falls on both sides alike), on CORES processors (taskset):
#   - `appprobe open-time BOOK`: the Load tool until every thumbnail of the
#     row is drawn, its own seconds, and the whole process's wall time and
#     peak memory under /usr/bin/time -v;
#   - the peers as one command: `qpdf --split-pages` of the file plus
#     `mutool draw -w 160 -h 160` of every page, wall time and peak memory.
# The table gives the medians and open / peers (the probe's own seconds over
# the peers' wall time), process / peers (wall time over wall time) and
# cpu / peers (user and system seconds of the whole process over the peers'
# own: what the open costs whatever else the machine runs meanwhile).
#
# Usage: scripts/bench/open_time_book.sh BOOK.pdf [BUILD_DIR] [RUNS] [SIZES]
#   SIZES: "1x", "3x" or a page count, space separated in one argument;
#   default "1x 3x 3000". CORES (environment) sets the processors, 2 by
#   default; 0 leaves the processors as they are. KEEP_CATALOG=1 repeats
#   the book with itself as qpdf's primary input (`qpdf BOOK --pages BOOK
#   1-z ... --`), so that its catalog, structure tree and form stay, as in
#   a real long document.
# Needs qpdf, mutool, python3 and GNU time. Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
BOOK=${1:?usage: $0 BOOK.pdf [BUILD_DIR] [RUNS] [SIZES]}
BUILD=${2:-build}
RUNS=${3:-3}
SIZES=${4:-1x 3x 3000}
CORES=${CORES:-2}
PROBE=${APPPROBE:-$PWD/$BUILD/tools/appprobe/appprobe}
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target appprobe" >&2; exit 1; }
[ -f "$BOOK" ] || { echo "no book at $BOOK" >&2; exit 1; }
for tool in qpdf mutool python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
BOOK=$(realpath "$BOOK")
OUT=$(mktemp -d /tmp/corvane_open_time_book_XXXXXX)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen
PIN=()
if [ "$CORES" != 0 ]; then
  PIN=(taskset -c "0-$((CORES - 1))")
fi
N=$(qpdf --show-npages "$BOOK")

# The book repeated to Pages pages (the last repeat cut short).
repeat() {
  local pages=$1 out=$2 args=() left=$1
  while [ "$left" -ge "$N" ]; do args+=("$BOOK"); left=$((left - N)); done
  [ "$left" -gt 0 ] && args+=("$BOOK" "1-$left")
  if [ "${KEEP_CATALOG:-0}" = 1 ]; then
    local ranges=() i=0
    while [ $i -lt ${#args[@]} ]; do
      ranges+=("${args[$i]}")
      # A whole copy names its range, so that the next file is not taken for one.
      if [ $((i + 1)) -lt ${#args[@]} ] && [ "${args[$((i + 1))]}" != "$BOOK" ]; then
        ranges+=("${args[$((i + 1))]}")
        i=$((i + 2))
      else
        ranges+=(1-z)
        i=$((i + 1))
      fi
    done
    qpdf "$BOOK" --pages "${ranges[@]}" -- "$out"
  else
    qpdf --empty --pages "${args[@]}" -- "$out"
  fi
}

# Wall seconds and peak kilobytes of one /usr/bin/time -v report.
timed() {
  python3 - "$1" <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", t)
parts = [float(p) for p in m.group(1).split(":")]
secs = sum(p * 60 ** i for i, p in enumerate(reversed(parts)))
kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
cpu = sum(float(re.search(r"%s time \(seconds\): (\S+)" % k, t).group(1)) for k in ("User", "System"))
print("%.3f %d %.3f" % (secs, kb, cpu))
EOF
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); processors: ${CORES/#0/all}"
printf '%-7s %6s | %7s %9s %6s %8s | %7s %6s %8s | %7s %7s %7s\n' size pages "open s" "process s" "cpu s" "peak MB" \
  "peers s" "cpu s" "peak MB" open/p proc/p cpu/p
for size in $SIZES; do
  W="$OUT/$size"
  mkdir -p "$W"
  case $size in
    1x) PDF=$BOOK ;;
    *x) PDF="$W/book.pdf"; repeat $((N * ${size%x})) "$PDF" ;;
    *) PDF="$W/book.pdf"; repeat "$size" "$PDF" ;;
  esac
  PAGES=$(qpdf --show-npages "$PDF")
  : > "$W/probe.txt"
  : > "$W/peers.txt"
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -v -o "$W/time.txt" "${PIN[@]}" "$PROBE" open-time "$PDF" > "$W/line.json" 2>/dev/null ||
      { echo "appprobe open-time failed on $size" >&2; exit 1; }
    echo "$(python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); print(o["seconds"], o["pages"])' "$W/line.json") $(timed "$W/time.txt")" >> "$W/probe.txt"
    rm -rf "$W/p" && mkdir "$W/p"
    /usr/bin/time -v -o "$W/time.txt" "${PIN[@]}" sh -c \
      "qpdf --split-pages '$PDF' '$W/p/page.pdf' && mutool draw -q -w 160 -h 160 -o '$W/p/t%d.png' '$PDF' 1-N 2>/dev/null" ||
      { echo "the peers failed on $size" >&2; exit 1; }
    timed "$W/time.txt" >> "$W/peers.txt"
    rm -rf "$W/p"
  done
  python3 - "$size" "$PAGES" "$W/probe.txt" "$W/peers.txt" <<'EOF'
import statistics as st, sys
size, pages = sys.argv[1], int(sys.argv[2])
probe = [l.split() for l in open(sys.argv[3]) if l.strip()]
peers = [l.split() for l in open(sys.argv[4]) if l.strip()]
if any(int(p[1]) != pages for p in probe):
    sys.exit("open-time opened %s pages, not %d" % (sorted({p[1] for p in probe}), pages))
med = lambda rows, i: st.median(float(r[i]) for r in rows)
openS, procS, procKB, procCPU = med(probe, 0), med(probe, 2), med(probe, 3), med(probe, 4)
peerS, peerKB, peerCPU = med(peers, 0), med(peers, 1), med(peers, 2)
print("%-7s %6d | %7.2f %9.2f %6.2f %8.0f | %7.2f %6.2f %8.0f | %6.2fx %6.2fx %6.2fx"
      % (size, pages, openS, procS, procCPU, procKB / 1024, peerS, peerCPU, peerKB / 1024, openS / peerS,
         procS / peerS, procCPU / peerCPU))
EOF
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
