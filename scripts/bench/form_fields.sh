#!/usr/bin/env bash
# Forms against qpdf, side by side: how the engine's roads grow with the
# number of form fields.
#
# Two families of documents:
#   - fields: one page holding N top-level text fields (generated), for N in
#     FIELDS (default "1000 2000 4000 8000 16000");
#   - form: a one-page form (FORM.pdf, e.g. a sample form with a few dozen
#     fields such as pdf-lib's assets/pdfs/sample_form.pdf) repeated to P
#     pages with itself (harness.py repeat --copies self: `qpdf --empty
#     --pages`, which keeps every repeat's fields), for P in PAGES (default
#     "50 100 1000").
# For each document and road, ours and the peer alternate on cores of their
# own (scripts/bench/harness.py run), RUNS rounds:
#   copy          pdfprobe copy IN 1-last OUT   qpdf --empty --pages IN 1-z -- OUT
#   save          pdfprobe save IN OUT          qpdf IN OUT
#   merge         pdfprobe merge IN IN OUT      qpdf --empty --pages IN IN -- OUT
#   facade-split  pdfprobe facade-split IN DIR  qpdf --split-pages IN DIR/page.pdf
#   open          appprobe open-time IN         qpdf --split-pages plus mutool draw
#                                               of 160x160 thumbnails
# The tables give the medians of wall seconds, processor seconds (user and
# system: what the road costs whatever else the machine runs) and peak
# memory of the whole process tree, and ours / the peer's; a run that fails
# or outlasts LIMIT is counted as failed.
#
# Usage: scripts/bench/form_fields.sh [FORM.pdf] [BUILD_DIR] [RUNS]
#   FORM.pdf may be "-" to measure the generated fields only. Environment:
#   FIELDS, PAGES (space separated; set empty, that family is left out),
#   ROADS (default "copy save merge facade-split open"), LIMIT (seconds a
#   run may take, 600).
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
FORM=${1:--}
use_build "${2:-}" pdfprobe appprobe
RUNS=${3:-${BENCH_ROUNDS:-3}}
FIELDS=${FIELDS-1000 2000 4000 8000 16000}
PAGES=${PAGES-50 100 1000}
ROADS=${ROADS:-copy save merge facade-split open}
LIMIT=${LIMIT:-600}
need qpdf mutool python3
if [ "$FORM" != - ]; then
  FORM=$(from_caller "$FORM")
  have_file "$FORM" "any one-page form will do, e.g. pdf-lib's assets/pdfs/sample_form.pdf; the form family is left out" ||
    FORM=-
fi
work_dir
export QT_QPA_PLATFORM=offscreen

# One page with N top-level text fields, each its own widget.
fields_pdf() {
  python3 - "$1" "$2" <<'PY'
import sys
from pdf_fixture import pdf, stream
n, path = int(sys.argv[1]), sys.argv[2]
widgets = b" ".join(b"%d 0 R" % (6 + i) for i in range(n))
objs = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + widgets + b"] /DA (/Helv 0 Tf 0 g) "
        b"/DR << /Font << /Helv 5 0 R >> >> >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> /Annots [" + widgets + b"] >>",
        stream(b"", b"BT /F1 24 Tf 72 740 Td (Fields) Tj ET"),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i in range(n):
    x, y = 20 + (i % 40) * 14, 20 + (i // 40) % 50 * 14
    objs.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (%d) /P 3 0 R /F 4 "
                b"/Rect [%d %d %d %d] >>" % (i, i, x, y, x + 12, y + 12))
open(path, "wb").write(pdf(objs))
PY
}

# ROAD IN PAGES: the road's two commands, ours and the peer's, a line each
# as LABEL=COMMAND.
road_commands() {
  local in=$2 pages=$3 out='"$BENCH_TMP/out.pdf"' dir='"$BENCH_TMP"'
  case $1 in
    copy) echo "ours=$PROBE copy '$in' 1-$pages $out"
          echo "qpdf=qpdf --empty --pages '$in' 1-z -- $out" ;;
    save) echo "ours=$PROBE save '$in' $out"
          echo "qpdf=qpdf '$in' $out" ;;
    merge) echo "ours=$PROBE merge '$in' '$in' $out"
           echo "qpdf=qpdf --empty --pages '$in' '$in' -- $out" ;;
    facade-split) echo "ours=$PROBE facade-split '$in' $dir"
                  echo "qpdf=qpdf --split-pages '$in' $dir/page.pdf" ;;
    open) echo "ours=$APP open-time '$in'"
          echo "qpdf+mutool=qpdf --split-pages '$in' $dir/page.pdf && mutool draw -q -w 160 -h 160 -o $dir/t%d.png '$in' 1-N" ;;
    *) echo "unknown road $1" >&2; return 1 ;;
  esac
}

docs=()
for n in $FIELDS; do docs+=("fields:$n"); done
[ "$FORM" != - ] && for p in $PAGES; do docs+=("form:$p"); done
for doc in "${docs[@]}"; do
  kind=${doc%%:*} size=${doc#*:}
  if [ "$kind" = fields ]; then
    in="$WORK/fields-$size.pdf"
    fields_pdf "$size" "$in"
  else
    in=$("${H[@]}" repeat "$FORM" "$size" --copies self --catalog drop)
  fi
  pages=$(qpdf --show-npages "$in")
  count=$(qpdf --json=2 --json-key=acroform "$in" |
    python3 -c 'import json,sys; print(len(json.load(sys.stdin)["acroform"]["fields"]))')
  for road in $ROADS; do
    cmds=()
    while IFS= read -r line; do cmds+=("$line"); done < <(road_commands "$road" "$in" "$pages")
    [ ${#cmds[@]} -eq 2 ] || exit 2
    run_case "$kind-$size ($pages pages, $count fields): $road" --timeout "$LIMIT" --ignore-failure "${cmds[@]}"
  done
done
summary "every document and road: medians, peak memory and ours / the peer"
