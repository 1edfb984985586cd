#!/usr/bin/env bash
# One page whose Resources name R fonts, R form XObjects and R graphics
# states, every name of a kind pointing at one shared object, and whose
# content uses every name once (R = 12,500, 25,000, 50,000 and 200,000).
# Each use of a name should cost constant time, so the times grow linearly
# with R. For each file, side by side with `qpdf IN OUT` in one hyperfine run:
#   - pdfprobe copy 1-1 (the facade's page copy),
#   - pdfprobe render of page 1 at 72 dpi,
#   - pdfprobe facade-split,
#   - pdfprobe tk-save and tk-stamp (the toolkit's roads).
# Then chain-R: R forms without resources of their own, each drawing the one
# named before it, copied with `copy 1-1` beside `qpdf in out`. The ratios
# to qpdf and the growth from R = 50,000 to 200,000 are printed at the end.
# Usage: scripts/bench/many_resources.sh [BUILD_DIR] [RUNS]
#        scripts/bench/many_resources.sh --generate DIR [R...]  (only writes the files)
# Build a release tree for the figures:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target pdfprobe
# Needs hyperfine and qpdf. Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."

SIZES_DEFAULT="12500 25000 50000 200000"

generate() {
  local out=$1
  shift
  python3 - "$out" "$@" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def build(objs):
    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offs = {}
    for n, body in objs:
        offs[n] = len(data)
        data += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(data)
    size = max(offs) + 1
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for i in range(1, size):
        data += b"%010d 00000 n \n" % offs[i]
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(data)

def stream(dictionary, body):
    return dictionary[:-2] + b" /Length %d >>\nstream\n" % len(body) + body + b"\nendstream"

def page_file(r):
    fonts = b" ".join(b"/F%d 5 0 R" % i for i in range(r))
    forms = b" ".join(b"/X%d 6 0 R" % i for i in range(r))
    states = b" ".join(b"/G%d 7 0 R" % i for i in range(r))
    content = b"".join(b"/G%d gs /X%d Do BT /F%d 1 Tf %d %d Td (a) Tj ET\n"
                       % (i, i, i, i % 190, (i // 190) % 190) for i in range(r))
    objs = [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            b" /Resources << /Font << " + fonts + b" >> /XObject << " + forms +
            b" >> /ExtGState << " + states + b" >> >> >>"),
        (4, stream(b"<< >>", content)),
        (5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
        (6, stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 2 2] >>", b"0 0 1 1 re f")),
        (7, b"<< /Type /ExtGState /LW 0.5 /CA 1 /ca 1 >>"),
    ]
    return build(objs)

# R forms without resources of their own, each drawing the one named before
# it; the content draws the last, and one more name is drawn by nothing (so
# a page copy has resources to leave out).
def chain_file(r):
    forms = b" ".join(b"/X%d %d 0 R" % (i, 10 + i) for i in range(r)) + b" /Unused 5 0 R"
    objs = [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            b" /Resources << /XObject << " + forms + b" >> >> >>"),
        (4, stream(b"<< >>", b"/X%d Do" % (r - 1))),
        (5, stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 2 2] >>", b"0 0 1 1 re f")),
    ]
    form = b"<< /Type /XObject /Subtype /Form /BBox [0 0 2 2] >>"
    objs += [(6, b"null"), (7, b"null"), (8, b"null"), (9, b"null")]
    objs += [(10 + i, stream(form, b"/X%d Do" % (i - 1) if i else b"0 0 1 1 re f")) for i in range(r)]
    return build(objs)

for arg in sys.argv[2:]:
    r = int(arg)
    with open(os.path.join(out, "resources-%d.pdf" % r), "wb") as f:
        f.write(page_file(r))
    with open(os.path.join(out, "chain-%d.pdf" % r), "wb") as f:
        f.write(chain_file(r))
PY
}

if [ "${1:-}" = "--generate" ]; then
  dir=${2:?usage: $0 --generate DIR [R...]}
  shift 2
  # shellcheck disable=SC2086
  generate "$dir" ${*:-$SIZES_DEFAULT}
  exit 0
fi

BUILD_DIR=${1:-build}
RUNS=${2:-3}
PROBE="$PWD/$BUILD_DIR/tools/pdfprobe/pdfprobe"
for tool in hyperfine qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
[ -x "$PROBE" ] || { echo "build pdfprobe first ($PROBE)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/corvane_many_resources_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# shellcheck disable=SC2086
generate "$WORK" $SIZES_DEFAULT

# compare NAME COMMAND_LABEL COMMAND: one hyperfine run of the command beside
# qpdf rewriting the same file; appends "NAME LABEL ours qpdf ratio".
compare() {
  local name=$1 label=$2 cmd=$3 in="$WORK/$1.pdf"
  hyperfine -N -i -w 1 -r "$RUNS" --export-json "$WORK/t.json" \
    -n "$label" "$cmd" -n "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
  python3 - "$WORK/t.json" "$name" "$label" >>"$WORK/summary.txt" <<'PY'
import json, sys
path, name, label = sys.argv[1:]
r = {x["command"]: x["mean"] for x in json.load(open(path))["results"]}
print("%s\t%s\t%.3f\t%.3f\t%.2f" % (name, label, r[label], r["qpdf in out"], r[label] / r["qpdf in out"]))
PY
}

: >"$WORK/summary.txt"
for r in $SIZES_DEFAULT; do
  name=resources-$r
  in="$WORK/$name.pdf"
  echo "== $name ($(du -h "$in" | cut -f1))"
  rm -rf "$WORK/split" && mkdir -p "$WORK/split"
  compare "$name" "copy 1-1" "$PROBE copy $in 1-1 $WORK/copy.pdf"
  compare "$name" "render" "$PROBE render $in 1 72 $WORK/page.ppm"
  compare "$name" "facade-split" "$PROBE facade-split $in $WORK/split"
  compare "$name" "tk-save" "$PROBE tk-save $in $WORK/tk.pdf"
  compare "$name" "tk-stamp" "$PROBE tk-stamp $in $WORK/tk.pdf --page 1 --at 10 10 --title Bench"
done
# The chains: a page copy follows every link once.
for r in $SIZES_DEFAULT; do
  name=chain-$r
  echo "== $name ($(du -h "$WORK/$name.pdf" | cut -f1))"
  compare "$name" "copy 1-1" "$PROBE copy $WORK/$name.pdf 1-1 $WORK/copy.pdf"
done

echo
echo "== mean times (s), ratio to qpdf in out, growth from R = 50,000 to 200,000"
python3 - "$WORK/summary.txt" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
t = {(n, c): float(o) for n, c, o, q, _ in rows}
print("%-18s %-14s %9s %9s %7s" % ("file", "command", "ours", "qpdf", "ratio"))
for n, c, o, q, ratio in rows:
    print("%-18s %-14s %9s %9s %7s" % (n, c, o, q, ratio))
for kind in ("resources", "chain"):
    for c in dict.fromkeys(c for _, c, *_ in rows):
        a, b = t.get((kind + "-50000", c)), t.get((kind + "-200000", c))
        if a and b:
            print("%-10s %-14s 4x R: %.2fx the time" % (kind, c, b / a))
PY
