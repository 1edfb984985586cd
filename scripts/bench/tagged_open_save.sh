#!/usr/bin/env bash
# Long tagged documents and long forms opened and saved in the workspace, and
# a tagged document split page by page, each next to its peer in one run:
#   - every DOC repeated to each page count of SIZES
#     (`qpdf DOC --pages DOC 1-z DOC 1-z ... -- long.pdf`, the last repeat cut
#     short), then
#       appprobe: open (until every thumbnail is drawn), and in a second run
#       open plus Save As; the harness's seconds, the process's peak memory
#       and CPU seconds (/usr/bin/time);
#       peers: `qpdf --split-pages` plus `mutool draw -w 160 -h 160` of every
#       page for the open, `qpdf --empty --pages long.pdf 1-z` for the save;
#   - SPLIT (a tagged file with outline, names and form, e.g. a linearized
#     file with object streams): `pdfprobe facade-split` against
#     `qpdf --split-pages`: seconds, peak memory, total size of the page
#     files.
# The table gives open / peers (wall), cpu / peers and the save's peak over
# the open's own peak.
#
# Usage: scripts/bench/tagged_open_save.sh BUILD_DIR "SIZES" SPLIT.pdf DOC.pdf...
#   SIZES: page counts, e.g. "1000 3000"; SPLIT may be "-" to leave the
#   split out. CORES (environment) pins the processes to that many
#   processors (2 by default; 0 leaves them as they are).
# Needs qpdf, mutool, python3 and GNU time. Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR "SIZES" SPLIT.pdf DOC.pdf...}
SIZES=${2:?sizes}
SPLIT=${3:?split file or -}
shift 3
CORES=${CORES:-2}
APP="$PWD/$BUILD/tools/appprobe/appprobe"
PROBE="$PWD/$BUILD/tools/pdfprobe/pdfprobe"
for tool in qpdf mutool python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$APP" ] && [ -x "$PROBE" ] || { echo "build appprobe and pdfprobe first" >&2; exit 1; }
WORK=$(mktemp -d /tmp/corvane_tagged_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PIN=()
[ "$CORES" != 0 ] && PIN=(taskset -c "0-$((CORES - 1))")

# Wall seconds, peak kilobytes and CPU seconds of one /usr/bin/time -v report.
timed() {
  python3 - "$1" <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", t)
secs = sum(float(p) * 60 ** i for i, p in enumerate(reversed(m.group(1).split(":"))))
kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
cpu = sum(float(re.search(r"%s time \(seconds\): (\S+)" % k, t).group(1)) for k in ("User", "System"))
print("%.2f %d %.2f" % (secs, kb, cpu))
EOF
}

# DOC repeated to PAGES pages.
repeat() {
  local doc=$1 pages=$2 out=$3 n left args=()
  n=$(qpdf --show-npages "$doc")
  left=$pages
  while [ "$left" -ge "$n" ]; do args+=("$doc" 1-z); left=$((left - n)); done
  [ "$left" -gt 0 ] && args+=("$doc" "1-$left")
  qpdf "$doc" --pages "${args[@]}" -- "$out"
}

# The harness's seconds of script line N.
line_s() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["seconds"].get(sys.argv[2], 0))' "$1" "$2"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); processors: ${CORES/#0/all}"
printf '%-26s %5s | %7s %6s %7s | %7s %7s %7s | %7s %6s %7s | %6s %6s %6s\n' document pages \
  "open s" "cpu s" "open MB" "peers s" "cpu s" "peer MB" "save s" "qpdf s" "save MB" open/p cpu/p save/o
for doc in "$@"; do
  for size in $SIZES; do
    W="$WORK/$(basename "$doc" .pdf)_$size"
    mkdir -p "$W"
    repeat "$doc" "$size" "$W/long.pdf"
    pages=$(qpdf --show-npages "$W/long.pdf")
    printf 'open long.pdf\nwait 1 %d\n' "$pages" >"$W/o.txt"
    printf 'open long.pdf\nwait 1 %d\nsave 1 as.pdf\n' "$pages" >"$W/s.txt"
    (cd "$W" && TMPDIR="$W" QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$W/o.time" "${PIN[@]}" "$APP" run o.txt \
      >"$W/o.out" 2>/dev/null) || { echo "open failed: $doc $size" >&2; continue; }
    (cd "$W" && TMPDIR="$W" QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$W/s.time" "${PIN[@]}" "$APP" run s.txt \
      >"$W/s.out" 2>/dev/null) || { echo "save failed: $doc $size" >&2; continue; }
    mkdir -p "$W/p"
    /usr/bin/time -v -o "$W/p.time" "${PIN[@]}" sh -c \
      "qpdf --split-pages '$W/long.pdf' '$W/p/page.pdf' && mutool draw -q -w 160 -h 160 -o '$W/p/t%d.png' '$W/long.pdf' 1-N 2>/dev/null"
    /usr/bin/time -v -o "$W/q.time" "${PIN[@]}" qpdf --empty --pages "$W/long.pdf" 1-z -- "$W/q.pdf"
    read -r _ openKB openCPU < <(timed "$W/o.time")
    read -r _ saveKB _ < <(timed "$W/s.time")
    read -r peerS peerKB peerCPU < <(timed "$W/p.time")
    read -r qpdfS _ _ < <(timed "$W/q.time")
    openS=$(line_s "$W/o.out" 1)
    saveS=$(line_s "$W/s.out" 3)
    python3 - "$(basename "$doc")" "$pages" "$openS" "$openCPU" "$openKB" "$peerS" "$peerCPU" "$peerKB" "$saveS" \
      "$qpdfS" "$saveKB" <<'EOF'
import sys
name, pages = sys.argv[1], int(sys.argv[2])
o, ocpu, okb, p, pcpu, pkb, s, q, skb = map(float, sys.argv[3:])
print("%-26s %5d | %7.2f %6.2f %7.0f | %7.2f %7.2f %7.0f | %7.2f %6.2f %7.0f | %5.2fx %5.2fx %5.2fx"
      % (name[:26], pages, o, ocpu, okb / 1024, p, pcpu, pkb / 1024, s, q, skb / 1024, o / max(p, 0.01),
         ocpu / max(pcpu, 0.01), skb / max(okb, 1)))
EOF
    rm -rf "$W"
  done
done

if [ "$SPLIT" != "-" ]; then
  W="$WORK/split"
  mkdir -p "$W/ours" "$W/qpdf"
  /usr/bin/time -v -o "$W/ours.time" "${PIN[@]}" "$PROBE" facade-split "$SPLIT" "$W/ours" >/dev/null
  /usr/bin/time -v -o "$W/qpdf.time" "${PIN[@]}" qpdf --split-pages "$SPLIT" "$W/qpdf/page.pdf"
  read -r oS oKB _ < <(timed "$W/ours.time")
  read -r qS qKB _ < <(timed "$W/qpdf.time")
  printf '\nsplit of %s (%s pages)\n%-12s %8s %8s %9s\n' "$(basename "$SPLIT")" "$(qpdf --show-npages "$SPLIT")" \
    "" seconds "peak MB" "files MB"
  printf '%-12s %8s %8d %9d\n' facade-split "$oS" $((oKB / 1024)) $(($(du -sk "$W/ours" | cut -f1) / 1024))
  printf '%-12s %8s %8d %9d\n' qpdf "$qS" $((qKB / 1024)) $(($(du -sk "$W/qpdf" | cut -f1) / 1024))
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
