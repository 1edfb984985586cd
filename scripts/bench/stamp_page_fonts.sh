#!/usr/bin/env bash
# Twelve stamps applied to one PDF/A-3 page through the page editor, as a
# user places them (`appprobe run`: the stamp panel's text typed, Place
# clicked, the layers applied and the page saved), in the stamp panel's
# first face (C059 here, a CFF face) and, as a second case, the same twelve
# in Arabic ("مرحبا بالعالم" and a number, shaped) in DejaVu Sans. The page is
# made by Ghostscript as PDF/A-3b (an output intent, its two fonts embedded
# as subsets). Side by side on cores of their own (scripts/bench/harness.py
# run), over RUNS rounds, wall and CPU time, peak memory and the saved
# page's size (figure "kb"):
#   - ours: this build's appprobe;
#   - before: another build's appprobe (BEFORE_BUILD_DIR, e.g. main's), to
#     show what a change did to the page's size.
# Usage: scripts/bench/stamp_page_fonts.sh [BUILD_DIR] [RUNS] [BEFORE_BUILD_DIR]
# Needs gs (ghostscript) and qpdf. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
BEFORE=""
if [ -n "${3:-}" ]; then
  BEFORE="$(from_caller "$3")/tools/appprobe/appprobe"
  [ -x "$BEFORE" ] || { echo "no appprobe in $3" >&2; exit 1; }
fi
need gs qpdf
work_dir
ICC=$(ls /usr/share/ghostscript/*/iccprofiles/srgb.icc 2>/dev/null | head -1)
PDFA_DEF=$(ls /usr/share/ghostscript/*/lib/PDFA_def.ps 2>/dev/null | head -1)
have_file "$ICC" "install ghostscript (its sRGB profile makes the output intent)" || exit 0
have_file "$PDFA_DEF" "install ghostscript (its PDF/A prefix)" || exit 0
# Ghostscript's PDF/A prefix reads the sRGB profile from the folder it runs in.
cp "$ICC" "$WORK/srgb.icc"
cp "$PDFA_DEF" "$WORK/PDFA_def.ps"
python3 - "$WORK/report.ps" <<'PY'
import sys
lines = ["%!PS", "/Helvetica-Bold findfont 16 scalefont setfont 72 770 moveto (Quarterly report) show",
         "/Times-Roman findfont 11 scalefont setfont"]
for i in range(1, 45):
    lines.append("72 %d moveto (Line %d of the report: revenue, costs and notes for the period, checked.) show"
                 % (755 - 15 * i, i))
lines.append("showpage")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
(cd "$WORK" && gs -q -dNOSAFER -dPDFA=3 -dBATCH -dNOPAUSE -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
  -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o page.pdf PDFA_def.ps report.ps)
grep -aq "pdfaid:part='3'" "$WORK/page.pdf" || { echo "Ghostscript made no PDF/A-3 page" >&2; exit 1; }
echo "the PDF/A-3 page: $(( $(stat -c %s "$WORK/page.pdf") / 1024 )) KB"
# The stamps: a column of twelve on the page picture (300 dpi).
stamps() {
  local i
  for ((i = 0; i < 12; i++)); do
    if [ "$1" = latin ]; then echo "stamp $((300 + 1200 * (i % 2))) $((300 + 250 * (i / 2))) \"Approved $i\" size=14"
    else echo "stamp $((300 + 1200 * (i % 2))) $((300 + 250 * (i / 2))) \"مرحبا بالعالم $i\" \"font=DejaVu Sans\" size=14"; fi
  done
}
for kind in latin arabic; do
  { printf 'open page.pdf\nwait 1\nedit 1 1\n'; stamps "$kind"; printf 'apply\nsave 1\n'; } > "$WORK/$kind.txt"
done
# One apply and save from a fresh copy of the page; the saved page's size.
apply_cmd() {
  echo "cp '$WORK/page.pdf' \"\$BENCH_TMP/page.pdf\" && cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$1' run '$WORK/$2.txt' >/dev/null && echo kb=\$(( \$(stat -c %s page.pdf) / 1024 ))"
}
for kind in latin arabic; do
  cmds=("ours=$(apply_cmd "$APP" "$kind")")
  figures=(--figure "ours.kb=re:kb=(\d+)")
  if [ -n "$BEFORE" ]; then
    cmds+=("before=$(apply_cmd "$BEFORE" "$kind")")
    figures+=(--figure "before.kb=re:kb=(\d+)")
  fi
  run_case "twelve stamps ($kind) on a PDF/A-3 page" "${figures[@]}" "${cmds[@]}"
done
summary "twelve stamps on a PDF/A-3 page, ours / before"
