#!/usr/bin/env bash
# Long operands and empty transparency groups against the reference readers,
# side by side:
#   - tj2m, tj10m:  one Tj of a 2 MB and a 10 MB string (Flate content, a few
#                   kilobytes of file), standard Helvetica;
#   - hex100m:      one Tj of a 100 MB hexadecimal string (Flate content);
#   - inline100m:   an inline picture of 1000 x 1000 grey samples followed by
#                   99 MB of data before EI (Flate content), and the same page
#                   with the content stored (a 100 MB file);
#   - groups32k,
#     groups600:    200 forms, each an isolated transparency group of a
#                   +-32,768 (or +-300) unit box, painting a small square;
#   - groupsreal:   page 1 of a print driver's file of nested empty groups
#                   under small clips (docling's skipped_2pages.pdf, when the
#                   outside corpora are unpacked beside the worktrees);
#   - tkstring:     a page whose dictionary holds a 50 MB literal string and a
#                   50 MB hexadecimal string, loaded and saved by the toolkit
#                   (`pdfprobe tk-save`) against qpdf;
#   - tkunclosed:   1000 objects, each a dictionary whose string is never
#                   closed (a 0.4 MB file), saved by the toolkit against qpdf;
#   - the toolkit's roads on the long-operand files: `pdfprobe tk-save`,
#     `tk-stamp` and `tk-watermark` (which pass page content through
#     untokenised) against qpdf's copy of the file.
# Renders are `pdfprobe render` at 72 dpi against pdftoppm and mutool draw;
# text is `pdfprobe text` against pdftotext. The commands alternate on cores
# of their own (scripts/bench/harness.py run): median wall and CPU time and
# peak memory of each, our ratios to the peers, per case and in one table at
# the end.
# Usage: scripts/bench/render_long_operands.sh [BUILD_DIR] [RUNS] [PEER_LIMIT_SECONDS]
# Needs pdftoppm, pdftotext, mutool and qpdf. Not a test: run it by hand and
# read the figures (on a release build).
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
LIMIT=${3:-300}
need pdftoppm pdftotext mutool qpdf
work_dir
python3 - "$WORK" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
out = sys.argv[1]
helv = b"/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"

def page(content, resources=helv, extra=(), compress=True):
    data = zlib.compress(content, 6) if compress else content
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
                b" >> /Contents 4 0 R >>",
                stream(b"/Filter /FlateDecode" if compress else b"", data)] + list(extra))

def repeat(unit, n):
    return (unit * (n // len(unit) + 1))[:n]

files = {
    "tj2m": page(b"BT /F1 12 Tf 20 700 Td (" + repeat(b"Hello world ", 2000000) + b") Tj ET"),
    "tj10m": page(b"BT /F1 12 Tf 20 700 Td (" + repeat(b"Hello world ", 10000000) + b") Tj ET"),
    "hex100m": page(b"BT /F1 12 Tf 20 700 Td <" + repeat(b"48656C6C6F20776F726C6420", 100000000) + b"> Tj ET"),
}
row = bytes(255 * x // 999 for x in range(1000))
inline = (b"q 500 0 0 500 50 150 cm BI /W 1000 /H 1000 /CS /G /BPC 8 ID " + row * 1000 + bytes(99000000) +
          b"\nEI Q BT /F1 12 Tf 20 700 Td (After) Tj ET")
files["inline100m"] = page(inline)
files["inline100m-stored"] = page(inline, compress=False)
for name, half in (("groups32k", 32768), ("groups600", 300)):
    form = stream(b"/Type /XObject /Subtype /Form /BBox [-%d -%d %d %d] /Group << /S /Transparency /I true >>"
                  % (half, half, half, half), b"0 0 1 rg 0 0 10 10 re f")
    parts = [b"q 1 0 0 1 %d %d cm /G Do Q" % (20 + (i % 20) * 28, 40 + (i // 20) * 70) for i in range(200)]
    files[name] = page(b"\n".join(parts), b"/XObject << /G 5 0 R >>", [form])
big = repeat(b"Hello world ", 50000000)
files["tkstring"] = pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /PieceInfo << /Big ("
                         + big + b") /Hex <" + repeat(b"48656C6C6F20", 50000000) + b"> >> >>",
                         stream(b"", b"0 0 1 rg 10 10 100 100 re f")])
unclosed = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /PieceInfo << " +
            b" ".join(b"/K%d %d 0 R" % (i, i) for i in range(5, 1005)) + b" >> >>",
            stream(b"", b"0 0 1 rg 10 10 100 100 re f")]
unclosed += [b"<< /A (unclosed " + b"x" * 300 + b" >>" for i in range(5, 1005)]
files["tkunclosed"] = pdf(unclosed)
for name, data in files.items():
    open("%s/%s.pdf" % (out, name), "wb").write(data)
PY

render_case() {
  local name=$1 pdf=$2 page=${3:-1}
  run_case "$name-render" --ignore-failure --timeout "$LIMIT" \
    "ours=$PROBE render '$pdf' $page 72 \$BENCH_TMP/ours.ppm" \
    "pdftoppm=pdftoppm -r 72 -f $page -l $page -singlefile '$pdf' \$BENCH_TMP/poppler" \
    "mutool=mutool draw -q -r 72 -o \$BENCH_TMP/mutool.png '$pdf' $page"
}
text_case() {
  local name=$1 pdf=$2
  run_case "$name-text" --ignore-failure --timeout "$LIMIT" \
    "ours=$PROBE text '$pdf' 1 >/dev/null" \
    "pdftotext=pdftotext -q -f 1 -l 1 '$pdf' \$BENCH_TMP/out.txt"
}

for f in tj2m tj10m hex100m inline100m inline100m-stored; do
  render_case "$f" "$WORK/$f.pdf"
  text_case "$f" "$WORK/$f.pdf"
done
render_case groups32k "$WORK/groups32k.pdf"
render_case groups600 "$WORK/groups600.pdf"
REAL="$ROOT/../../corpora/docling-project+docling/tests/data/pdf/sources/skipped_2pages.pdf"
if have_file "$REAL" "it is docling-project/docling's tests/data/pdf/sources/skipped_2pages.pdf"; then
  render_case groupsreal "$REAL" 1
fi
run_case tkstring-save --ignore-failure --timeout "$LIMIT" \
  "ours=$PROBE tk-save '$WORK/tkstring.pdf' \$BENCH_TMP/ours.pdf" \
  "qpdf=qpdf '$WORK/tkstring.pdf' \$BENCH_TMP/qpdf.pdf"
run_case tkunclosed-save --ignore-failure --timeout "$LIMIT" \
  "ours=$PROBE tk-save '$WORK/tkunclosed.pdf' \$BENCH_TMP/ours.pdf" \
  "qpdf=qpdf '$WORK/tkunclosed.pdf' \$BENCH_TMP/qpdf.pdf"
for f in tj2m hex100m inline100m inline100m-stored; do
  run_case "$f-tk" --ignore-failure --timeout "$LIMIT" \
    "tk-save=$PROBE tk-save '$WORK/$f.pdf' \$BENCH_TMP/save.pdf" \
    "tk-stamp=$PROBE tk-stamp '$WORK/$f.pdf' \$BENCH_TMP/stamp.pdf --page 1 --at 100 100 --title Checked" \
    "tk-watermark=$PROBE tk-watermark '$WORK/$f.pdf' \$BENCH_TMP/mark.pdf --text Draft" \
    "qpdf=qpdf '$WORK/$f.pdf' \$BENCH_TMP/qpdf.pdf"
done
summary "long operands and empty groups: pdfprobe render / text / tk-save / tk-stamp / tk-watermark against pdftoppm, mutool, pdftotext, qpdf"
