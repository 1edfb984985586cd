#!/usr/bin/env bash
# Saving a row of 200 pages in the application (appprobe: open, then save;
# "own" is the save's own seconds as appprobe reports them) next to mutool
# merge of the same 200 one-page files, side by side on cores of their own
# (scripts/bench/harness.py run: median wall and CPU time, peak memory and
# the ratios). The document is the 117 pages of the corpus file followed by
# its first 83 again (harness.py repeat, the file with itself).
# Usage: scripts/bench/row_save.sh [BUILD_DIR] [RUNS]
#   ROW_SAVE_NAVIGATION=1 keeps the corpus file's own catalog (outline, named
#   destinations, labels), so every split page carries that navigation;
#   ROW_SAVE_KEEP=DIR keeps the saved file and the document it was made from.
# Needs qpdf, mutool and the public corpus. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
RUNS=${2:-${BENCH_ROUNDS:-5}}
need qpdf mutool
have_corpus_book || exit 0
work_dir
export QT_QPA_PLATFORM=offscreen
DOC=$("${H[@]}" repeat "$CORPUS_BOOK" 200 --copies self --catalog "$([ -n "${ROW_SAVE_NAVIGATION:-}" ] && echo keep || echo drop)")
mkdir -p "$WORK/in"
qpdf --split-pages "$DOC" "$WORK/in/p-%03d.pdf"
inputs=$(ls "$WORK"/in/*.pdf | tr '\n' ' ')
printf 'open %s\nwait 1 120\nsave 1 out.pdf\n' "$DOC" >"$WORK/s.txt"
run_case "save of a 200-page row" --figure ours=json:seconds.3 \
  "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run '$WORK/s.txt' 2>/dev/null && mv out.pdf '$WORK/out.pdf'" \
  "mutool merge=mutool merge -o '$WORK/m.pdf' $inputs"
qpdf --check "$WORK/out.pdf" >/dev/null && echo "qpdf --check: clean, $(qpdf --show-npages "$WORK/out.pdf") pages"
echo "sizes: row save $(stat -c %s "$WORK/out.pdf") bytes, mutool merge $(stat -c %s "$WORK/m.pdf") bytes," \
  "source $(stat -c %s "$CORPUS_BOOK") bytes"
if [ -n "${ROW_SAVE_KEEP:-}" ]; then
  keep=$(from_caller "$ROW_SAVE_KEEP")
  mkdir -p "$keep"
  cp "$WORK/out.pdf" "$keep/"
  cp "$DOC" "$keep/doc.pdf"
fi
