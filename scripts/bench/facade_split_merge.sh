#!/usr/bin/env bash
# Whole-process timings of the facade's page split and sequential merge next
# to qpdf doing the same job, side by side on cores of their own
# (scripts/bench/harness.py run: median wall and CPU time, peak memory and
# the ratios):
#   - pdfprobe facade-split on the 117-page corpus file against
#     qpdf --split-pages;
#   - pdfprobe facade-merge of 200 one-page documents against
#     qpdf --empty --pages ... --, once with small one-page documents (pages
#     of a short corpus file of 11 pages) and once with font-heavy pages
#     (pages of the 117-page file, about 100 KB each).
# Usage: scripts/bench/facade_split_merge.sh [BUILD_DIR] [RUNS]
# Needs qpdf and the public corpus. Not a test: run it by hand and read the
# figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
SMALL="$CORPUS/pdf/qpdf__11-pages.pdf"
need qpdf
have_corpus_book || exit 0
work_dir

run_case "split: $(basename "$CORPUS_BOOK")" \
  "facade-split=$PROBE facade-split '$CORPUS_BOOK' \"\$BENCH_TMP\"" \
  "qpdf --split-pages=qpdf --split-pages '$CORPUS_BOOK' \"\$BENCH_TMP/page-%d.pdf\""

for set in small:"$SMALL" fonts:"$CORPUS_BOOK"; do
  name=${set%%:*}
  source=${set#*:}
  have_file "$source" "it is the public corpus's copy of qpdf's qpdf/qtest/qpdf/11-pages.pdf" || continue
  dir="$WORK/merge-$name"
  inputs=$(page_files "$source" 200 "$dir")
  run_case "merge of 200 one-page documents ($name: pages of $(basename "$source"), $(du -sh "$dir/in" | cut -f1))" \
    "facade-merge=$PROBE facade-merge \"\$BENCH_TMP/ours.pdf\" $inputs" \
    "qpdf --empty --pages=qpdf --empty --pages $inputs -- \"\$BENCH_TMP/qpdf.pdf\""
done
summary "every case: medians, peak memory and the ratios ours / qpdf"
