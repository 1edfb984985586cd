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
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR "SIZES" DOC.pdf...}
SIZES=${2:?sizes}
shift 2
RUNS=${RUNS:-1}
APP="$PWD/$BUILD/tools/appprobe/appprobe"
[ -x "$APP" ] || { echo "build appprobe first" >&2; exit 1; }
for tool in qpdf mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
H=(python3 scripts/bench/harness.py)
WORK=$(mktemp -d /tmp/corvane_rowmem_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
JSON="$WORK/runs.jsonl"
export QT_QPA_PLATFORM=offscreen
for doc in "$@"; do
  for size in $SIZES; do
    long=$("${H[@]}" repeat "$doc" "$size" --copies "${COPIES:-distinct}")
    pages=$(qpdf --show-npages "$long")
    name="$(basename "$doc" .pdf) x$pages"
    "${H[@]}" run --case "$name, open" --rounds "$RUNS" --warmup 0 --json "$JSON" \
      --figure ours=json:seconds --expect "ours=json:pages=$pages" \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' open-time '$long'" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$long' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$long' 1-N 2>/dev/null"
    [ "${EDIT:-0}" = 1 ] || continue
    printf 'open %s\nwait 1 900\n' "$long" >"$WORK/o.txt"
    printf 'open %s\nwait 1 900\nselect 1 %d\nmove 1 1\nselect 1 2\ndelete\nsave 1 saved.pdf\n' \
      "$long" "$pages" >"$WORK/s.txt"
    app="cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run"
    "${H[@]}" run --case "$name, edit and save" --rounds "$RUNS" --warmup 0 --json "$JSON" \
      "ours=$app '$WORK/s.txt' > run.json 2>/dev/null && grep -q '\"errors\": \[\]' run.json &&
        [ \"\$(qpdf --show-npages saved.pdf)\" = $((pages - 1)) ]" \
      "open=$app '$WORK/o.txt' >/dev/null 2>&1" \
      "qpdf=qpdf --warning-exit-0 --empty --pages '$long' 1-z -- \"\$BENCH_TMP/q.pdf\""
  done
done
