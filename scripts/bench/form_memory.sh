#!/usr/bin/env bash
# Peak memory of a long form's open and Save As in the workspace, and where
# it goes. DOC (decrypted first with qpdf when it is encrypted) is repeated
# to SIZE pages from distinct copies (harness.py repeat: the first copy's
# catalog, with its form and structure tree, kept); then, on the benchmark
# cores (scripts/bench/harness.py run: wall, user + system CPU, peak RSS):
#   open:    appprobe opens it until every thumbnail is drawn, beside
#            `qpdf --split-pages` plus `mutool draw -w 160 -h 160`;
#   save as: appprobe opens it, drags the last page to the front, deletes
#            the middle page and saves it under another name, beside
#            `qpdf --empty --pages long.pdf 1-z`.
# With HEAPTRACK=1 each of the two runs again under heaptrack (slow: minutes)
# and the heap at its peak is broken down by what holds it: the copy
# session (its reader's table and the objects the page copies parsed), the
# one-page documents loaded for their thumbnails, their renders (fonts,
# pictures, masks), the row's page documents and thumbnails, the whole
# navigation's copy, the row writer of the save.
# Usage: scripts/bench/form_memory.sh BUILD_DIR DOC.pdf [SIZE]
#   e.g. scripts/bench/form_memory.sh build /work/fixtures/china.pdf 1000
#   RUNS (environment) sets the rounds, 1 by default; the cores are the
#   harness's (BENCH_CORES, default 6,7: the process may use two).
# Needs qpdf, mutool and python3 (heaptrack and heaptrack_print with
# HEAPTRACK=1). Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:?usage: $0 BUILD_DIR DOC.pdf [SIZE]}" appprobe
DOC=$(from_caller "${2:?name the form: DOC.pdf}")
SIZE=${3:-1000}
RUNS=${RUNS:-${BENCH_ROUNDS:-1}}
need qpdf mutool python3
have_file "$DOC" "name a PDF file that exists (the issue names the form it measured)" || exit 0
work_dir
export QT_QPA_PLATFORM=offscreen
echo "machine load: $(uptime)"
plain="$WORK/$(basename "$DOC" .pdf).pdf"
qpdf --decrypt "$DOC" "$plain" 2>/dev/null || [ $? = 3 ] || { echo "qpdf cannot read $DOC" >&2; exit 1; }
long=$("${H[@]}" repeat "$plain" "$SIZE" --copies distinct)
pages=$(qpdf --show-npages "$long")
middle=$(((pages + 1) / 2))
name="$(basename "$DOC" .pdf) x$pages"
printf 'open %s\nwait 1 900\n' "$long" >"$WORK/o.txt"
printf 'open %s\nwait 1 900\nselect 1 %d\nmove 1 1\nselect 1 %d\ndelete\nsave 1 saved.pdf\n' \
  "$long" "$pages" "$middle" >"$WORK/s.txt"
app="cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run"
run_case "$name, open" --warmup 0 \
  "ours=$app '$WORK/o.txt' >/dev/null 2>&1" \
  "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$long' \"\$BENCH_TMP/page.pdf\" &&
    mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$long' 1-N 2>/dev/null"
run_case "$name, edit and Save As" --warmup 0 \
  "ours=$app '$WORK/s.txt' > run.json 2>/dev/null && grep -q '\"errors\": \[\]' run.json &&
    [ \"\$(qpdf --show-npages saved.pdf)\" = $((pages - 1)) ]" \
  "qpdf=qpdf --warning-exit-0 --empty --pages '$long' 1-z -- \"\$BENCH_TMP/q.pdf\""
summary "a long form's open and Save As: peak memory"

[ "${HEAPTRACK:-0}" = 1 ] || exit 0
need heaptrack heaptrack_print
for what in o s; do
  label=$([ $what = o ] && echo open || echo "Save As")
  mkdir -p "$WORK/ht$what"
  (cd "$WORK/ht$what" && TMPDIR="$WORK/ht$what" heaptrack -o "$WORK/ht$what/trace" "$APP" run "$WORK/$what.txt" \
    >/dev/null 2>&1) || true
  trace=$(ls "$WORK/ht$what"/trace*.zst 2>/dev/null | head -1)
  [ -n "$trace" ] || { echo "heaptrack wrote nothing for the $label" >&2; continue; }
  echo
  echo "== heap at the $label's peak ($name)"
  heaptrack_print -f "$trace" 2>/dev/null | grep -E "^peak heap memory|^peak RSS"
  heaptrack_print -f "$trace" --print-peaks 0 --print-allocators 0 --print-temporary 0 --print-leaks 0 \
    --print-flamegraph "$WORK/ht$what/peak.txt" --flamegraph-cost-type peak >/dev/null 2>&1
  python3 - "$WORK/ht$what/peak.txt" <<'EOF'
import collections, sys
# The first rule a stack matches names what holds its bytes.
rules = [
    ("navigation copy (the form and structure tree of the whole file)", "MakeNavigation"),
    ("row writer of the save (pages joined, navigation, output)", "Save"),
    ("thumbnail renders (fonts, pictures, glyph masks)", "RenderThumbnailToStream"),
    ("one-page documents loaded for their thumbnails", "TCorvane::LoadFrom"),
    ("copy session: its reader's cross-reference table", "ReadCrossReference"),
    ("copy session: objects the page copies parsed, trimmed navigation", "TCorvaneCopySession::Copy"),
    ("row: page documents' bytes (the page streams' budget)", "Take"),
    ("row: thumbnails and their controls", "TVoCollection::Process"),
    ("the workspace's document (the file read for its pages)", "LoadFromFile"),
    ("program, window layer and the rest", ""),
]
total, by = 0, collections.Counter()
for line in open(sys.argv[1]):
    stack, _, cost = line.rstrip("\n").rpartition(" ")
    total += int(cost)
    for name, key in rules:
        if key in stack:
            by[name] += int(cost)
            break
for name, v in by.most_common():
    print("%8.1f MB  %s" % (v / 1e6, name))
print("%8.1f MB  heap at the peak" % (total / 1e6))
EOF
done
