#!/usr/bin/env bash
# Damaged page lists that once took time growing with the square of their
# length, read and saved by the engine next to qpdf on the same file:
#   - pairs-400k: /Kids holds "3 0" (references that lost their R) 400,000
#     times (1.6 MB), one page;
#   - pairs-200k: the same with 200,000 pairs (0.8 MB);
#   - words-400k: /Kids holds one reference and then 400,000 bare words;
#   - offsets-32k: 32,000 pages whose table offsets all point 3 bytes into
#     their objects, and clean-32k, the same file with sound offsets.
# For each file: `pdfprobe info` against `qpdf --show-npages`, and
# `pdfprobe save` against `qpdf IN OUT`; for the three damaged lists also the
# toolkit's `tk-save` and `tk-stamp` against `qpdf IN OUT`. Each pair
# alternates on cores of their own (scripts/bench/harness.py run, through
# common.sh's compare): median wall and CPU time, peak memory and the ratios,
# per pair and in one table at the end.
# Usage: scripts/bench/damaged_kids.sh [BUILD_DIR] [RUNS]
#        scripts/bench/damaged_kids.sh --generate DIR   (only writes the files)
# Needs qpdf. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

generate() {
  python3 - "$1" <<'PY'
import os, sys
from pdf_fixture import pdf
out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def doc(kids, pages):
    return [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 200 200] >>" % pages] + \
        [b"<< /Type /Page /Parent 2 0 R >>"] * pages

def save(name, data):
    open(os.path.join(out, name), "wb").write(data)

save("pairs-400k.pdf", pdf(doc(b"3 0 " * 400000, 1)))
save("pairs-200k.pdf", pdf(doc(b"3 0 " * 200000, 1)))
save("words-400k.pdf", pdf(doc(b"3 0 R" + b" x" * 400000, 1)))
every = b" ".join(b"%d 0 R" % (3 + i) for i in range(32000))
save("offsets-32k.pdf", pdf(doc(every, 32000), misplace=3))
save("clean-32k.pdf", pdf(doc(every, 32000)))
PY
}

if [ "${1:-}" = "--generate" ]; then
  generate "$(from_caller "${2:?usage: $0 --generate DIR}")"
  exit 0
fi

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
need qpdf
work_dir
generate "$WORK"
FILES="pairs-400k pairs-200k words-400k offsets-32k clean-32k"

for f in $FILES; do
  in="$WORK/$f.pdf"
  echo "== $f ($(du -h "$in" | cut -f1)): pdfprobe info says $("$PROBE" info "$in" | grep -o '"pages": [0-9]*'), qpdf $(qpdf --show-npages "$in" 2>/dev/null || true) pages"
  compare "$f" "pdfprobe info" "$PROBE info $in" "qpdf --show-npages" "qpdf --show-npages $in"
  compare "$f" "pdfprobe save" "$PROBE save $in $WORK/ours.pdf" "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
done

# The toolkit's roads on the damaged lists: tk-save and tk-stamp against qpdf
# rewriting the same file.
for f in pairs-400k pairs-200k words-400k; do
  in="$WORK/$f.pdf"
  compare "$f" "pdfprobe tk-save" "$PROBE tk-save $in $WORK/tk.pdf" "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
  compare "$f" "pdfprobe tk-stamp" "$PROBE tk-stamp $in $WORK/tk.pdf --page 1 --at 10 10 --title Bench" \
    "qpdf in out" "qpdf $in $WORK/qpdf.pdf"
  echo "$f: tk-save writes $(qpdf --show-npages "$WORK/tk.pdf" 2>/dev/null || echo '?') pages"
done

summary "medians, peak memory and ratios (ours / qpdf)"
