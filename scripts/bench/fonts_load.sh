#!/usr/bin/env bash
# Time to load every font of every page of a document (default: the 117-page
# corpus file), as page rendering does (a fresh font collection per page:
# "perPage") and with one collection for the whole document ("shared"), as
# `pdfprobe fonts-bench` measures them in milliseconds, through
# scripts/bench/harness.py run: the medians of both over RUNS rounds, beside
# the whole process's wall and CPU time and peak memory.
# Usage: scripts/bench/fonts_load.sh [BUILD_DIR] [RUNS] [PDF]
# Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
if [ -n "${3:-}" ]; then
  PDF=$(from_caller "$3")
  have_file "$PDF" "name a PDF file that exists" || exit 0
else
  have_corpus_book || exit 0
  PDF=$CORPUS_BOOK
fi
work_dir
run_case "fonts of $(basename "$PDF")" \
  --figure ours.pages=json:pages --figure ours.fonts=json:fonts \
  --figure ours.perPage=json:perPageMs --figure ours.shared=json:sharedMs \
  "ours=$PROBE fonts-bench '$PDF'"
