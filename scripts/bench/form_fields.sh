#!/usr/bin/env bash
# Forms against qpdf, side by side: how the engine's roads grow with the
# number of form fields.
#
# Two families of documents:
#   - fields: one page holding N top-level text fields (generated), for N in
#     FIELDS (default "1000 2000 4000 8000 16000");
#   - form: a one-page form (FORM.pdf, e.g. a sample form with a few dozen
#     fields) repeated to P pages with `qpdf --empty --pages`, which keeps
#     every repeat's fields, for P in PAGES (default "50 100 1000").
# For each document, RUNS times and alternating, on CORES processors:
#   copy          pdfprobe copy IN 1-last OUT   qpdf --empty --pages IN 1-z -- OUT
#   save          pdfprobe save IN OUT          qpdf IN OUT
#   merge         pdfprobe merge IN IN OUT      qpdf --empty --pages IN IN -- OUT
#   facade-split  pdfprobe facade-split IN DIR  qpdf --split-pages IN DIR/page.pdf
#   open          appprobe open-time IN         qpdf --split-pages plus mutool draw
#                                               of 160x160 thumbnails
# The table gives the medians of wall seconds, processor seconds (user and
# system: what the road costs whatever else the machine runs) and peak
# memory of the whole process (/usr/bin/time -v), and ours / qpdf's.
#
# Usage: scripts/bench/form_fields.sh [FORM.pdf] [BUILD_DIR] [RUNS]
#   FORM.pdf may be "-" to measure the generated fields only. Environment:
#   (FIELDS or PAGES set empty leaves that family out)
#   FIELDS, PAGES (space separated), ROADS (default
#   "copy save merge facade-split open"), CORES (2 by default; 0 leaves the
#   processors as they are), LIMIT (seconds a run may take, 600).
# Needs qpdf, mutool, python3 and GNU time. Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
FORM=${1:--}
BUILD=${2:-build}
RUNS=${3:-3}
FIELDS=${FIELDS-1000 2000 4000 8000 16000}
PAGES=${PAGES-50 100 1000}
ROADS=${ROADS:-copy save merge facade-split open}
CORES=${CORES:-2}
LIMIT=${LIMIT:-600}
PDFPROBE=${PDFPROBE:-$PWD/$BUILD/tools/pdfprobe/pdfprobe}
APPPROBE=${APPPROBE:-$PWD/$BUILD/tools/appprobe/appprobe}
for exe in "$PDFPROBE" "$APPPROBE"; do
  [ -x "$exe" ] || { echo "build it first: cmake --build $BUILD --target pdfprobe appprobe" >&2; exit 1; }
done
for tool in qpdf mutool python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ "$FORM" = - ] || FORM=$(realpath "$FORM")
OUT=$(mktemp -d /tmp/corvane_form_fields_XXXXXX)
trap 'rm -rf "$OUT"' EXIT
export QT_QPA_PLATFORM=offscreen
PIN=()
[ "$CORES" != 0 ] && PIN=(taskset -c "0-$((CORES - 1))")

# One page with N top-level text fields, each its own widget.
fields_pdf() {
  python3 - "$1" "$2" <<'EOF'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
objs = []
first = 6
objs.append("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] /DA (/Helv 0 Tf 0 g) "
            "/DR << /Font << /Helv 5 0 R >> >> >> >>" % " ".join("%d 0 R" % (first + i) for i in range(n)))
objs.append("<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> /Annots [%s] >>" % " ".join("%d 0 R" % (first + i) for i in range(n)))
text = "BT /F1 24 Tf 72 740 Td (Fields) Tj ET"
objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
objs.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
for i in range(n):
    x, y = 20 + (i % 40) * 14, 20 + (i // 40) % 50 * 14
    objs.append("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (%d) /P 3 0 R /F 4 "
                "/Rect [%d %d %d %d] >>" % (i, i, x, y, x + 12, y + 12))
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, body in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body.encode())
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(path, "wb").write(out)
EOF
}

# FORM repeated to P pages.
form_pdf() {
  local pages=$1 out=$2 args=() n left
  n=$(qpdf --show-npages "$FORM")
  left=$pages
  while [ "$left" -ge "$n" ]; do args+=("$FORM"); left=$((left - n)); done
  [ "$left" -gt 0 ] && args+=("$FORM" "1-$left")
  qpdf --empty --pages "${args[@]}" -- "$out"
}

# Wall seconds, peak kilobytes and processor seconds (user and system) of
# one /usr/bin/time -v report, or "fail".
timed() {
  python3 - "$1" <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", t)
if not m:
    print("fail"); sys.exit()
secs = sum(float(p) * 60 ** i for i, p in enumerate(reversed(m.group(1).split(":"))))
kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
cpu = sum(float(re.search(r"%s time \(seconds\): (\S+)" % k, t).group(1)) for k in ("User", "System"))
status = re.search(r"Exit status: (\d+)", t)
print("%.3f %d %.3f" % (secs, kb, cpu) if status and status.group(1) == "0" else "fail")
EOF
}

# Runs one command under time; prints "seconds kilobytes cpu" or "fail".
run() {
  local report="$OUT/time.txt"
  rm -f "$report"
  /usr/bin/time -v -o "$report" "${PIN[@]}" timeout "$LIMIT" "$@" >/dev/null 2>&1 || true
  timed "$report"
}

ours() {
  local road=$1 in=$2 w=$3 pages=$4
  rm -rf "$w/o" && mkdir -p "$w/o"
  case $road in
    copy) run "$PDFPROBE" copy "$in" "1-$pages" "$w/o/out.pdf" ;;
    save) run "$PDFPROBE" save "$in" "$w/o/out.pdf" ;;
    merge) run "$PDFPROBE" merge "$in" "$in" "$w/o/out.pdf" ;;
    facade-split) run "$PDFPROBE" facade-split "$in" "$w/o" ;;
    open) run "$APPPROBE" open-time "$in" ;;
  esac
}

peer() {
  local road=$1 in=$2 w=$3
  rm -rf "$w/o" && mkdir -p "$w/o"
  case $road in
    copy) run qpdf --empty --pages "$in" 1-z -- "$w/o/out.pdf" ;;
    save) run qpdf "$in" "$w/o/out.pdf" ;;
    merge) run qpdf --empty --pages "$in" "$in" -- "$w/o/out.pdf" ;;
    facade-split) run qpdf --split-pages "$in" "$w/o/page.pdf" ;;
    open) run sh -c "qpdf --split-pages '$in' '$w/o/page.pdf' && mutool draw -q -w 160 -h 160 -o '$w/o/t%d.png' '$in' 1-N" ;;
  esac
}

docs=()
for n in $FIELDS; do docs+=("fields:$n"); done
[ "$FORM" != - ] && for p in $PAGES; do docs+=("form:$p"); done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); processors: ${CORES/#0/all}"
printf '%-12s %6s %6s %-13s | %8s %7s %8s | %8s %7s %8s | %7s %7s %7s\n' document pages fields road "ours s" \
  "cpu s" "ours MB" "qpdf s" "cpu s" "qpdf MB" time/q cpu/q mem/q
for doc in "${docs[@]}"; do
  kind=${doc%%:*} size=${doc#*:}
  W="$OUT/$kind-$size"
  mkdir -p "$W"
  if [ "$kind" = fields ]; then fields_pdf "$size" "$W/in.pdf"; else form_pdf "$size" "$W/in.pdf"; fi
  pages=$(qpdf --show-npages "$W/in.pdf")
  count=$(qpdf --json=2 --json-key=acroform "$W/in.pdf" |
    python3 -c 'import json,sys; print(len(json.load(sys.stdin)["acroform"]["fields"]))')
  for road in $ROADS; do
    : > "$W/ours.txt"
    : > "$W/peer.txt"
    for _ in $(seq "$RUNS"); do
      ours "$road" "$W/in.pdf" "$W" "$pages" >> "$W/ours.txt"
      peer "$road" "$W/in.pdf" "$W" >> "$W/peer.txt"
    done
    python3 - "$kind-$size" "$pages" "$count" "$road" "$W/ours.txt" "$W/peer.txt" <<'EOF'
import statistics as st, sys
name, pages, count, road = sys.argv[1:5]
def med(path):
    rows = [l.split() for l in open(path) if l.strip()]
    if not rows or any(r[0] == "fail" for r in rows):
        return None
    return (st.median(float(r[0]) for r in rows), st.median(float(r[2]) for r in rows),
            st.median(float(r[1]) for r in rows) / 1024)
o, q = med(sys.argv[5]), med(sys.argv[6])
cell = lambda v: ("%8.2f %7.2f %8.0f" % v) if v else "%8s %7s %8s" % ("fail", "-", "-")
ratio = ("%6.2fx %6.2fx %6.2fx" % (o[0] / max(q[0], 0.001), o[1] / max(q[1], 0.001), o[2] / max(q[2], 1))
         if o and q else "%7s %7s %7s" % ("-", "-", "-"))
print("%-12s %6s %6s %-13s | %s | %s | %s" % (name, pages, count, road, cell(o), cell(q), ratio))
EOF
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
