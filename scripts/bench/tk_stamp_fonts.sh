#!/usr/bin/env bash
# Peak resident memory of stamping a page whose resources name a huge number
# of fonts: one page, its /Font dictionary holding FONTS entries (150,000 by
# default), each a small Type1 font dictionary of its own, the page's
# resources packed into a compressed object stream (a few hundred KB). The
# same generated file goes through
#   - `pdfprobe tk-stamp` (a stamp on the page through the toolkit),
#   - `pdfprobe tk-save` (load and save through the toolkit),
#   - `qpdf IN OUT` (a rewrite),
#   - `mutool clean IN OUT` (a rewrite),
# each figure the maximum resident set size `/usr/bin/time -v` reports, best
# (lowest) of RUNS runs, with the ratio of each to qpdf's.
# Usage: scripts/bench/tk_stamp_fonts.sh [BUILD_DIR] [RUNS] [FONTS]
#        scripts/bench/tk_stamp_fonts.sh --generate FILE [FONTS]  (only writes the file)
# Needs qpdf, mutool and /usr/bin/time. Not a test: run it by hand and read
# the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Writes the file; qpdf packs the objects into a compressed object stream.
generate() {
  local file=$1 fonts=$2 plain
  plain=$(mktemp)
  python3 - "$plain" "$fonts" <<'PY'
import sys
out, fonts = sys.argv[1], int(sys.argv[2])
text = b"BT /F1 18 Tf 20 40 Td (Page1) Tj ET"
entries = b" ".join(b"/F%d << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" % (i + 1) for i in range(fonts))
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources 5 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Font << " + entries + b" >> >>"]
data = bytearray(b"%PDF-1.5\n")
offs = []
for n, body in enumerate(objs, 1):
    offs.append(len(data))
    data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offs:
    data += b"%010d 00000 n \n" % o
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(out, "wb").write(data)
PY
  qpdf --object-streams=generate --compress-streams=y "$plain" "$file"
  rm -f "$plain"
}

if [ "${1:-}" = "--generate" ]; then
  generate "${2:?usage: $0 --generate FILE [FONTS]}" "${3:-150000}"
  exit 0
fi

BUILD=${1:-build}
RUNS=${2:-3}
FONTS=${3:-150000}
PROBE="$BUILD/tools/pdfprobe/pdfprobe"
[ -x "$PROBE" ] || { echo "build it first: cmake --build $BUILD --target pdfprobe" >&2; exit 1; }
for tool in qpdf mutool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
PDF="$OUT/fonts.pdf"
generate "$PDF" "$FONTS"
echo "one page, $FONTS fonts in its resources: $(du -k "$PDF" | cut -f1) KB"

# Runs a command RUNS times; prints its best peak RSS in KB. A run that
# fails stops the script.
peak() {
  local name=$1 best= r=0 kb
  shift
  while [ "$r" -lt "$RUNS" ]; do
    rm -f "$OUT/out.pdf"
    if ! /usr/bin/time -v -o "$OUT/time.txt" "$@" >"$OUT/$name.out" 2>&1; then
      echo "$name failed: $(tail -c 300 "$OUT/$name.out")" >&2
      exit 1
    fi
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$OUT/time.txt")
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
    r=$((r + 1))
  done
  echo "$best"
}
stamp=$(peak tk-stamp "$PROBE" tk-stamp "$PDF" "$OUT/out.pdf" --page 1 --at 10 10 --title Stamp)
save=$(peak tk-save "$PROBE" tk-save "$PDF" "$OUT/out.pdf")
qpdf_kb=$(peak qpdf qpdf "$PDF" "$OUT/out.pdf")
mutool_kb=$(peak mutool mutool clean "$PDF" "$OUT/out.pdf")
row() { awk -v n="$1" -v kb="$2" -v q="$qpdf_kb" 'BEGIN { printf "  %-28s %7.1f MB  %5.2f x qpdf\n", n, kb / 1024, kb / q }'; }
echo "peak RSS, best of $RUNS runs:"
row "pdfprobe tk-stamp" "$stamp"
row "pdfprobe tk-save" "$save"
row "qpdf IN OUT" "$qpdf_kb"
row "mutool clean IN OUT" "$mutool_kb"
