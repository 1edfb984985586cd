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
# the stamp and then the save side by side with the two peers on cores of
# their own (scripts/bench/harness.py run): the median peak memory of each
# process tree over RUNS rounds, with wall and CPU time, and ours / each.
# Usage: scripts/bench/tk_stamp_fonts.sh [BUILD_DIR] [RUNS] [FONTS]
#        scripts/bench/tk_stamp_fonts.sh --generate FILE [FONTS]  (only writes the file)
# Needs qpdf and mutool. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

# Writes the file; qpdf packs the objects into a compressed object stream.
generate() {
  local file=$1 fonts=$2 plain
  plain=$(mktemp)
  python3 - "$plain" "$fonts" <<'PY'
import sys
from pdf_fixture import one_page
out, fonts = sys.argv[1], int(sys.argv[2])
entries = b" ".join(b"/F%d << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" % (i + 1) for i in range(fonts))
open(out, "wb").write(one_page(b"[0 0 300 100]", b"BT /F1 18 Tf 20 40 Td (Page1) Tj ET",
                               [b"<< /Font << " + entries + b" >> >>"], b"5 0 R"))
PY
  qpdf --object-streams=generate --compress-streams=y "$plain" "$file"
  rm -f "$plain"
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate FILE [FONTS]}")" "${3:-150000}"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
FONTS=${3:-150000}
need qpdf mutool
work_dir
PDF="$WORK/fonts.pdf"
generate "$PDF" "$FONTS"
echo "one page, $FONTS fonts in its resources: $(du -k "$PDF" | cut -f1) KB"
peers=("qpdf IN OUT=qpdf '$PDF' \"\$BENCH_TMP/q.pdf\"" "mutool clean IN OUT=mutool clean '$PDF' \"\$BENCH_TMP/m.pdf\"")
run_case "stamp, $FONTS fonts" \
  "pdfprobe tk-stamp=$PROBE tk-stamp '$PDF' \"\$BENCH_TMP/out.pdf\" --page 1 --at 10 10 --title Stamp" "${peers[@]}"
run_case "save, $FONTS fonts" "pdfprobe tk-save=$PROBE tk-save '$PDF' \"\$BENCH_TMP/out.pdf\"" "${peers[@]}"
