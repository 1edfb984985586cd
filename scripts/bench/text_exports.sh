#!/usr/bin/env bash
# Text on the page outputs that are written as text or records, against
# the peers that write the same kind of file: a generated one-page file of
# N text operators (each "Tm (TextN) Tj" in Helvetica), every other one far
# off the page, at N = 100,000 and 1,000,000 (by default). The page is
# written at 72 dpi by `pdfprobe render-file --format F --jobs 1`:
#   - eps  beside `pdftocairo -eps`;
#   - html beside `mutool convert` (HTML);
#   - emf and wmf beside `pdftocairo -svg` (no peer writes metafiles: the
#     nearest vector output).
# The harness (scripts/bench/harness.py) times each case on cores of its
# own: median wall, CPU (user + system) and peak memory, ours / the peer,
# and the size of what each wrote (figure "bytes").
# Usage: scripts/bench/text_exports.sh [BUILD_DIR] [RUNS] [COUNTS] [FORMATS]
#   COUNTS: operator counts, space separated in one argument (default
#   "100000 1000000"); FORMATS: default "eps html emf wmf".
# BENCH_CORES and BENCH_JSON as the harness takes them (--help). Needs
# pdftocairo, mutool and python3. Not a test: run it by hand and read the
# figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
COUNTS=${3:-100000 1000000}
FORMATS=${4:-eps html emf wmf}
need pdftocairo mutool python3
work_dir
for count in $COUNTS; do
  python3 - "$WORK/text$count.pdf" "$count" <<'PY'
import sys
from pdf_fixture import pdf, stream
out, n = sys.argv[1], int(sys.argv[2])
lines = [b"BT /F1 10 Tf"]
for i in range(n):
    if i % 2 == 0:
        x, y = 20 + (i // 2 % 10) * 55, 20 + (i // 20 % 75) * 10
    else:
        x, y = 2000 + (i % 1000), -3000 - (i % 700)
    lines.append(b"1 0 0 1 %d %d Tm (Text%d) Tj" % (x, y, i % 10))
lines.append(b"ET")
open(out, "wb").write(pdf([
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F1 5 0 R >> >> >>",
    stream(b"", b"\n".join(lines)), b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]))
PY
done

size='stat -c "bytes %s"'
for count in $COUNTS; do
  pdf="$WORK/text$count.pdf"
  for format in $FORMATS; do
    ours="ours=$PROBE render-file '$pdf' 1 72 \"\$BENCH_TMP/out.$format\" --format $format --jobs 1 && $size \"\$BENCH_TMP/out.$format\""
    case $format in
      eps) peer="pdftocairo-eps=pdftocairo -eps '$pdf' \"\$BENCH_TMP/p.eps\" && $size \"\$BENCH_TMP/p.eps\"" ;;
      html) peer="mutool-html=mutool convert -o \"\$BENCH_TMP/m.html\" '$pdf' && $size \"\$BENCH_TMP/m.html\"" ;;
      emf|wmf) peer="pdftocairo-svg=pdftocairo -svg '$pdf' \"\$BENCH_TMP/p.svg\" && $size \"\$BENCH_TMP/p.svg\"" ;;
      *) echo "unknown format $format" >&2; exit 2 ;;
    esac
    label=${peer%%=*}
    run_case "$count operators, half off the page: $format" --timeout 600 \
      --figure "ours.bytes=re:bytes ([0-9]+)" --figure "$label.bytes=re:bytes ([0-9]+)" \
      "$ours" "$peer"
  done
done
summary "text exports"
