#!/usr/bin/env bash
# One page whose Resources name R fonts, R form XObjects and R graphics
# states, every name of a kind pointing at one shared object, and whose
# content uses every name once (R = 12,500, 25,000, 50,000 and 200,000).
# Each use of a name should cost constant time, so the times grow linearly
# with R. For each file, side by side with `qpdf IN OUT` on cores of their
# own (scripts/bench/harness.py run, through common.sh's compare):
#   - pdfprobe copy 1-1 (the facade's page copy),
#   - pdfprobe render of page 1 at 72 dpi,
#   - pdfprobe facade-split,
#   - pdfprobe tk-save and tk-stamp (the toolkit's roads).
# Then pictures-R and distinct-R: R fonts, R pictures and R graphics states
# (one object of each kind, or one for every name), and chain-R: R forms
# without resources of their own, each drawing the one named before it,
# each copied with `copy 1-1` beside `qpdf in out`. The ratios
# to qpdf and the growth of our times from the second largest R to the
# largest are printed at the end.
# Usage: scripts/bench/many_resources.sh [BUILD_DIR] [RUNS] [R...]
#        scripts/bench/many_resources.sh --generate DIR [R...]  (only writes the files)
# Build a release tree for the figures:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target pdfprobe
# Needs qpdf. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

SIZES_DEFAULT="12500 25000 50000 200000"

generate() {
  local out=$1
  shift
  python3 - "$out" "$@" <<'PY'
import os, sys
from pdf_fixture import pdf, stream
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def page_file(r):
    fonts = b" ".join(b"/F%d 5 0 R" % i for i in range(r))
    forms = b" ".join(b"/X%d 6 0 R" % i for i in range(r))
    states = b" ".join(b"/G%d 7 0 R" % i for i in range(r))
    content = b"".join(b"/G%d gs /X%d Do BT /F%d 1 Tf %d %d Td (a) Tj ET\n"
                       % (i, i, i, i % 190, (i // 190) % 190) for i in range(r))
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        b" /Resources << /Font << " + fonts + b" >> /XObject << " + forms +
        b" >> /ExtGState << " + states + b" >> >> >>",
        stream(b"", content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(b"/Type /XObject /Subtype /Form /BBox [0 0 2 2]", b"0 0 1 1 re f"),
        b"<< /Type /ExtGState /LW 0.5 /CA 1 /ca 1 >>",
    ])

# R forms without resources of their own, each drawing the one named before
# it; the content draws the last, and one more name is drawn by nothing (so
# a page copy has resources to leave out).
def chain_file(r):
    forms = b" ".join(b"/X%d %d 0 R" % (i, 10 + i) for i in range(r)) + b" /Unused 5 0 R"
    form = b"/Type /XObject /Subtype /Form /BBox [0 0 2 2]"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        b" /Resources << /XObject << " + forms + b" >> >> >>",
        stream(b"", b"/X%d Do" % (r - 1)),
        stream(form, b"0 0 1 1 re f"),
    ] + [b"null"] * 4
    objs += [stream(form, b"/X%d Do" % (i - 1) if i else b"0 0 1 1 re f") for i in range(r)]
    return pdf(objs)

# R fonts, R pictures (image XObjects of one sample) and R graphics states,
# each name drawn once; shared: every name of a kind points at one object,
# else each at an object of its own.
def pictures_file(r, shared):
    kinds = [(b"F", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
             (b"I", stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                           b" /BitsPerComponent 8", b"\x80")),
             (b"G", b"<< /Type /ExtGState /LW 0.5 /CA 1 /ca 1 >>")]
    first = 5
    names, objs = [], []
    for k, (prefix, body) in enumerate(kinds):
        base = first + k * (1 if shared else r)
        names.append(b" ".join(b"/%s%d %d 0 R" % (prefix, i, base + (0 if shared else i)) for i in range(r)))
        objs += [body] * (1 if shared else r)
    content = b"".join(b"/G%d gs q 1 0 0 1 %d %d cm /I%d Do Q BT /F%d 1 Tf %d %d Td (a) Tj ET\n"
                       % (i, i % 190, (i // 190) % 190, i, i, i % 190, (i // 190) % 190) for i in range(r))
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        b" /Resources << /Font << " + names[0] + b" >> /XObject << " + names[1] +
        b" >> /ExtGState << " + names[2] + b" >> >> >>",
        stream(b"", content),
    ] + objs)

for arg in sys.argv[2:]:
    r = int(arg)
    with open(os.path.join(out, "resources-%d.pdf" % r), "wb") as f:
        f.write(page_file(r))
    with open(os.path.join(out, "chain-%d.pdf" % r), "wb") as f:
        f.write(chain_file(r))
    with open(os.path.join(out, "pictures-%d.pdf" % r), "wb") as f:
        f.write(pictures_file(r, True))
    with open(os.path.join(out, "distinct-%d.pdf" % r), "wb") as f:
        f.write(pictures_file(r, False))
PY
}

if [ "${1:-}" = "--generate" ]; then
  dir=$(from_caller "${2:?usage: $0 --generate DIR [R...]}")
  shift 2
  # shellcheck disable=SC2086
  generate "$dir" ${*:-$SIZES_DEFAULT}
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
shift $(($# < 2 ? $# : 2))
SIZES=${*:-$SIZES_DEFAULT}
need qpdf
work_dir
# shellcheck disable=SC2086
generate "$WORK" $SIZES

# compare NAME LABEL COMMAND: the command beside qpdf rewriting the same file.
beside_qpdf() {
  compare "$1" "$2" "$3" "qpdf in out" "qpdf $WORK/$1.pdf \$BENCH_TMP/qpdf.pdf"
}

for r in $SIZES; do
  name=resources-$r
  in="$WORK/$name.pdf"
  echo "== $name ($(du -h "$in" | cut -f1))"
  beside_qpdf "$name" "copy 1-1" "$PROBE copy $in 1-1 \$BENCH_TMP/copy.pdf"
  beside_qpdf "$name" "render" "$PROBE render $in 1 72 \$BENCH_TMP/page.ppm"
  beside_qpdf "$name" "facade-split" "$PROBE facade-split $in \$BENCH_TMP"
  beside_qpdf "$name" "tk-save" "$PROBE tk-save $in \$BENCH_TMP/tk.pdf"
  beside_qpdf "$name" "tk-stamp" "$PROBE tk-stamp $in \$BENCH_TMP/tk.pdf --page 1 --at 10 10 --title Bench"
done
# R fonts, R pictures and R graphics states, one object of each kind
# (pictures) or one for every name (distinct): the page copy.
for kind in pictures distinct; do
  for r in $SIZES; do
    name=$kind-$r
    echo "== $name ($(du -h "$WORK/$name.pdf" | cut -f1))"
    beside_qpdf "$name" "copy 1-1" "$PROBE copy $WORK/$name.pdf 1-1 \$BENCH_TMP/copy.pdf"
  done
done
# The chains: a page copy follows every link once.
for r in $SIZES; do
  name=chain-$r
  echo "== $name ($(du -h "$WORK/$name.pdf" | cut -f1))"
  beside_qpdf "$name" "copy 1-1" "$PROBE copy $WORK/$name.pdf 1-1 \$BENCH_TMP/copy.pdf"
done

summary "every case: medians, peak memory and the ratios ours / qpdf"
# Growth of our wall time from the second largest R to the largest.
python3 - "$WORK/runs.jsonl" $SIZES <<'PY'
import json, sys
sizes = sorted(set(int(r) for r in sys.argv[2:]))
if len(sizes) < 2:
    sys.exit()
a, b = sizes[-2:]
ours = {(r["case"], r["label"]): r["wall"] for r in map(json.loads, open(sys.argv[1])) if r["ours"]}
for kind in ("resources", "chain", "pictures", "distinct"):
    for (case, label), wall in ours.items():
        if case == "%s-%d" % (kind, b) and (kind + "-%d" % a, label) in ours:
            print("%-10s %-14s %.1fx R: %.2fx the time" % (kind, label, b / a, wall / ours[(kind + "-%d" % a, label)]))
PY
