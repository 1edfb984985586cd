#!/usr/bin/env bash
# Page rendering against mutool, side by side on cores of their own
# (scripts/bench/harness.py run: median wall and CPU time, peak memory and
# the ratios):
#   1. every page of the 117-page corpus file at 300 dpi as BMP files
#      (render-file) against mutool draw -r 300 (PPM files), on the
#      benchmark cores (our worker processes against mutool's one thread);
#   2. the same on one core (render-file --jobs 1 and mutool pinned to the
#      first benchmark core): what each page costs, drawn, cleared and
#      written;
#   3. the 160-pixel thumbnails of every page (render-file --thumb 160,
#      the application's road through 300 dpi) against mutool draw -w 160 -h 160.
# Usage: scripts/bench/render_pages.sh [BUILD_DIR] [RUNS]
#   BEFORE=path times another pdfprobe (an older build) beside ours in the
#   same rounds. BENCH_CORES as the harness takes it (--help).
# Needs mutool and the public corpus. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need mutool
have_corpus_book || exit 0
work_dir
PDF=$CORPUS_BOOK
CORES=${BENCH_CORES:-6,7}
ONE_CORE=${CORES%%[,-]*}

# The case's commands: ours, mutool, and the older build when named.
pages_case() {
  local name=$1 jobs=$2
  shift 2
  local cmds=("render-file=$PROBE render-file '$PDF' 1-117 300 \"\$BENCH_TMP/p%d.bmp\" --format bmp $jobs"
              "mutool draw=mutool draw -q -r 300 -o \"\$BENCH_TMP/m%d.ppm\" '$PDF' 1-117")
  [ -n "${BEFORE:-}" ] && cmds+=("before=$BEFORE render-file '$PDF' 1-117 300 \"\$BENCH_TMP/b%d.bmp\" --format bmp $jobs")
  run_case "$name" "$@" "${cmds[@]}"
}
pages_case "every page at 300 dpi" ""
pages_case "every page at 300 dpi, one core" "--jobs 1" --cores "$ONE_CORE"
run_case "every page as a 160-pixel thumbnail" \
  "render-file --thumb=$PROBE render-file '$PDF' 1-117 0 \"\$BENCH_TMP/t%d.png\" --format png --thumb 160" \
  "mutool draw=mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/mt%d.png\" '$PDF' 1-117"
summary "page rendering against mutool"
