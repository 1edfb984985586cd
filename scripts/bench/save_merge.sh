#!/usr/bin/env bash
# Saving a 200-page document page by page, next to mutool merge of the same
# 200 one-page files, side by side on cores of their own
# (scripts/bench/harness.py run: median wall and CPU time, peak memory and
# the ratios):
#   - pdfprobe save-merge: the save's steps (work files, a merge per page,
#     the twin moved over the target) through the facade's merge session;
#   - pdfprobe save-merge --whole: the same steps, each merge a full rewrite;
#   - mutool merge.
# The pages are the 117 pages of the corpus file, split with qpdf and taken
# in turn (pages repeated) up to 200.
# Usage: scripts/bench/save_merge.sh [BUILD_DIR] [RUNS]
# Needs qpdf, mutool and the public corpus. Not a test: run it by hand and
# read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-10}}
need qpdf mutool
have_corpus_book || exit 0
work_dir
inputs=$(page_files "$CORPUS_BOOK" 200 "$WORK")
# The facade's work files go to the run's own folder.
run_case "200 one-page files ($(du -sh "$WORK/in" | cut -f1)) from $(basename "$CORPUS_BOOK")" \
  "save-merge=TMPDIR=\"\$BENCH_TMP\" $PROBE save-merge '$WORK/ours.pdf' $inputs" \
  "save-merge --whole=TMPDIR=\"\$BENCH_TMP\" $PROBE save-merge --whole \"\$BENCH_TMP/whole.pdf\" $inputs" \
  "mutool merge=mutool merge -o \"\$BENCH_TMP/mutool.pdf\" $inputs"
qpdf --check "$WORK/ours.pdf" >/dev/null && echo "qpdf --check: clean, $(qpdf --show-npages "$WORK/ours.pdf") pages"
