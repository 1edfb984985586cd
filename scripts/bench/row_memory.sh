#!/bin/bash
# Peak memory, wall and CPU time of opening long documents in the workspace
# (`appprobe open-time`: the Load tool until every thumbnail of the row is
# drawn) beside qpdf splitting the same file into one-page files and mutool
# drawing every page at 160 x 160; each DOC is repeated to each of SIZES
# pages from distinct copies of the file (COPIES=self joins it with
# itself). With EDIT=1 each case also opens the row, moves its last page to
# the front, deletes one page and saves it (`appprobe run`), beside the open
# alone, and prints the save's peak over the open's.
# Usage: scripts/bench/row_memory.sh BUILD_DIR "SIZES" DOC.pdf...
#   e.g. scripts/bench/row_memory.sh build "1000 3000" magazine.pdf form.pdf
. "$(dirname "$0")/common.sh"
use_build "${1:?usage: $0 BUILD_DIR "SIZES" DOC.pdf...}" appprobe
SIZES=${2:?sizes}
shift 2
RUNS=${RUNS:-${BENCH_ROUNDS:-1}}
need qpdf mutool python3
work_dir
export QT_QPA_PLATFORM=offscreen
for doc in "$@"; do
  doc=$(from_caller "$doc")
  have_file "$doc" "name a PDF file that exists (the issues name the documents they measured)" || continue
  for size in $SIZES; do
    long=$("${H[@]}" repeat "$doc" "$size" --copies "${COPIES:-distinct}")
    pages=$(qpdf --show-npages "$long")
    name="$(basename "$doc" .pdf) x$pages"
    run_case "$name, open" --warmup 0 \
      --figure ours=json:seconds --expect "ours=json:pages=$pages" \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' open-time '$long'" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$long' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$long' 1-N 2>/dev/null"
    [ "${EDIT:-0}" = 1 ] || continue
    printf 'open %s\nwait 1 900\n' "$long" >"$WORK/o.txt"
    printf 'open %s\nwait 1 900\nselect 1 %d\nmove 1 1\nselect 1 2\ndelete\nsave 1 saved.pdf\n' \
      "$long" "$pages" >"$WORK/s.txt"
    app="cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run"
    run_case "$name, edit and save" --warmup 0 \
      "ours=$app '$WORK/s.txt' > run.json 2>/dev/null && grep -q '\"errors\": \[\]' run.json &&
        [ \"\$(qpdf --show-npages saved.pdf)\" = $((pages - 1)) ]" \
      "open=$app '$WORK/o.txt' >/dev/null 2>&1" \
      "qpdf=qpdf --warning-exit-0 --empty --pages '$long' 1-z -- \"\$BENCH_TMP/q.pdf\""
  done
done
