#!/usr/bin/env bash
# Long tagged documents and long forms opened and saved in the workspace, and
# a tagged document split page by page, each next to its peer on cores of
# their own (scripts/bench/harness.py run):
#   - every DOC repeated to each page count of SIZES (harness.py repeat:
#     from distinct copies of the file by default, the first copy's catalog
#     with its structure tree and form kept; COPIES=self repeats the file
#     with itself, so the repeats share its fonts and pictures), then
#       open: appprobe opens it (until every thumbnail is drawn; "own" is
#       the harness's seconds of the open) against `qpdf --split-pages` plus
#       `mutool draw -w 160 -h 160` of every page;
#       save: appprobe opens it and saves it as a new file ("own": the
#       save's seconds) against `qpdf --empty --pages long.pdf 1-z`;
#     each with the whole process's wall and CPU seconds and peak memory,
#     and after them the save's peak over the open's;
#   - SPLIT (a tagged file with outline, names and form, e.g. a linearized
#     file with object streams): `pdfprobe facade-split` against
#     `qpdf --split-pages`: seconds, peak memory, total size of the page
#     files ("files", in KB).
#
# Usage: scripts/bench/tagged_open_save.sh BUILD_DIR "SIZES" SPLIT.pdf DOC.pdf...
#   SIZES: page counts, e.g. "1000 3000"; SPLIT may be "-" to leave the
#   split out. RUNS (environment) sets the rounds, 1 by default; the cores
#   and the JSON lines are the harness's (BENCH_CORES, BENCH_JSON).
# Needs qpdf, mutool and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:?usage: $0 BUILD_DIR "SIZES" SPLIT.pdf DOC.pdf...}" appprobe pdfprobe
SIZES=${2:?sizes}
SPLIT=${3:?split file or -}
shift 3
RUNS=${RUNS:-${BENCH_ROUNDS:-1}}
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen
HOW="name a PDF file that exists (the issues name the tagged documents and forms they measured)"

for doc in "$@"; do
  doc=$(from_caller "$doc")
  have_file "$doc" "$HOW" || continue
  for size in $SIZES; do
    long=$("${H[@]}" repeat "$doc" "$size" --copies "${COPIES:-distinct}")
    name="$(basename "$doc" .pdf) x$size"
    printf 'open %s\nwait 1 %d\n' "$long" "$size" >"$WORK/o.txt"
    printf 'open %s\nwait 1 %d\nsave 1 as.pdf\n' "$long" "$size" >"$WORK/s.txt"
    # The application's temporary files go to the run's own folder.
    app="cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run"
    run_case "$name, open" --figure ours=json:seconds.1 \
      "ours=$app '$WORK/o.txt' 2>/dev/null" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$long' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$long' 1-N 2>/dev/null"
    run_case "$name, save" --figure ours=json:seconds.3 \
      "ours=$app '$WORK/s.txt' 2>/dev/null" \
      "qpdf --empty --pages=qpdf --warning-exit-0 --empty --pages '$long' 1-z -- \"\$BENCH_TMP/q.pdf\""
    python3 -c '
import json, sys
ours = [r for r in map(json.loads, open(sys.argv[1])) if r["ours"]][-2:]
print("save peak / open peak: %.2fx" % (ours[1]["rss_mb"] / ours[0]["rss_mb"]))' "$WORK/runs.jsonl"
  done
done

[ "$SPLIT" = - ] || SPLIT=$(from_caller "$SPLIT")
if [ "$SPLIT" != - ] && have_file "$SPLIT" "$HOW"; then
  # Each side prints the kilobytes of the page files it wrote.
  run_case "split of $(basename "$SPLIT") ($(qpdf --show-npages "$SPLIT") pages)" \
    --figure 'facade-split.files=re:^(\d+)' --figure 'qpdf.files=re:^(\d+)' \
    "facade-split='$PROBE' facade-split '$SPLIT' \"\$BENCH_TMP\" >/dev/null && du -sk \"\$BENCH_TMP\"" \
    "qpdf=qpdf --split-pages '$SPLIT' \"\$BENCH_TMP/page.pdf\" && du -sk \"\$BENCH_TMP\""
fi
