#!/usr/bin/env bash
# A long form's open and Save As in the workspace, next to its peers on
# cores of their own (scripts/bench/harness.py run). Each DOC (decrypted
# first with qpdf when it is encrypted) is repeated to each page count of
# SIZES from distinct copies (harness.py repeat: the first copy's catalog,
# with its form and structure tree, kept), then
#   open: appprobe opens it until every thumbnail is drawn ("own": the
#     open's seconds) against `qpdf --split-pages` plus
#     `mutool draw -w 160 -h 160` of every page;
#   save: appprobe opens it, drags the last page to the front, deletes the
#     middle page and saves it under another name through the row's Save As
#     ("own": the save's seconds) against
#     `qpdf --empty --pages long.pdf 1-z`;
# each with the whole process's wall and CPU seconds and peak memory; then
# the save's peak over the open's, and checks of the saved file: qpdf
# --check, its page count, the text of its first and middle pages against
# the pages they came from, and (with pikepdf) its fields and structure
# tree against the source's.
#
# Usage: scripts/bench/form_save.sh BUILD_DIR "SIZES" DOC.pdf...
#   e.g. scripts/bench/form_save.sh build 1000 china.pdf
#   RUNS (environment) sets the rounds, 1 by default; the cores and the
#   JSON lines are the harness's (BENCH_CORES, BENCH_JSON).
# Needs qpdf, mutool, pdftotext and python3. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:?usage: $0 BUILD_DIR "SIZES" DOC.pdf...}" appprobe
SIZES=${2:?sizes}
shift 2
RUNS=${RUNS:-${BENCH_ROUNDS:-1}}
need qpdf mutool pdftotext python3
work_dir
export QT_QPA_PLATFORM=offscreen
app="cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run"

for doc in "$@"; do
  doc=$(from_caller "$doc")
  have_file "$doc" "name a PDF file that exists (the issue names the form it measured)" || continue
  plain="$WORK/$(basename "$doc" .pdf).pdf"
  qpdf --decrypt "$doc" "$plain" 2>/dev/null || [ $? = 3 ] || { echo "skipped: qpdf cannot read $doc" >&2; continue; }
  for size in $SIZES; do
    long=$("${H[@]}" repeat "$plain" "$size" --copies distinct)
    pages=$(qpdf --show-npages "$long")
    middle=$(((pages + 1) / 2))
    name="$(basename "$doc" .pdf) x$pages"
    printf 'open %s\nwait 1 900\n' "$long" >"$WORK/o.txt"
    printf 'open %s\nwait 1 900\nselect 1 %d\nmove 1 1\nselect 1 %d\ndelete\nsave 1 saved.pdf\n' \
      "$long" "$pages" "$middle" >"$WORK/s.txt"
    run_case "$name, open" --figure ours=json:seconds.1 \
      "ours=$app '$WORK/o.txt' 2>/dev/null" \
      "qpdf+mutool=qpdf --warning-exit-0 --split-pages '$long' \"\$BENCH_TMP/page.pdf\" &&
        mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$long' 1-N 2>/dev/null"
    run_case "$name, edit and Save As" --figure ours=json:seconds.7 \
      "ours=$app '$WORK/s.txt' 2>/dev/null | tee run.json && grep -q '\"errors\": \[\]' run.json &&
        [ \"\$(qpdf --show-npages saved.pdf)\" = $((pages - 1)) ] && mv saved.pdf '$WORK/saved.pdf'" \
      "qpdf=qpdf --warning-exit-0 --empty --pages '$long' 1-z -- \"\$BENCH_TMP/q.pdf\""
    python3 -c '
import json, sys
ours = [r for r in map(json.loads, open(sys.argv[1])) if r["ours"]][-2:]
print("save peak / open peak: %.2fx" % (ours[1]["rss_mb"] / ours[0]["rss_mb"]))' "$WORK/runs.jsonl"
    out="$WORK/saved.pdf"
    qpdf --check "$out" >/dev/null 2>&1 && echo "qpdf --check: clean" || echo "qpdf --check: FAILED"
    # Saved page 1 is the source's last, page 2 its first; from the deleted
    # page's place on, each saved page is the source's of the same number.
    same() {
      [ "$(pdftotext -f "$1" -l "$1" "$out" - 2>/dev/null | md5sum)" = \
        "$(pdftotext -f "$2" -l "$2" "$long" - 2>/dev/null | md5sum)" ]
    }
    if same 1 "$pages" && same 2 1 && same "$middle" "$middle" && same $((pages - 1)) $((pages - 1)); then
      echo "page texts: as in the source"
    else
      echo "page texts: DIFFER"
    fi
    /usr/bin/python3 - "$long" "$out" "$middle" <<'EOF' || true
import sys
try:
    import pikepdf
except ImportError:
    sys.exit(print("fields: pikepdf not installed"))
src, out = pikepdf.open(sys.argv[1]), pikepdf.open(sys.argv[2])
# The page deleted stood at MIDDLE once the last page came first: the
# source's page before it.
gone = src.pages[int(sys.argv[3]) - 2]
widgets = lambda pdf: sum(1 for p in pdf.pages for a in p.get("/Annots", []) if a.get("/Subtype") == "/Widget")
lost = sum(1 for a in gone.get("/Annots", []) if a.get("/Subtype") == "/Widget")
print("widgets: %d saved, %d in the source less %d on the deleted page" % (widgets(out), widgets(src), lost))
print("top fields: %d saved, %d in the source" % (len(out.Root.AcroForm.Fields), len(src.Root.AcroForm.Fields)))
print("structure tree: %s" % ("kept" if "/StructTreeRoot" in out.Root else "MISSING"))
EOF
  done
done
summary "long forms: open and Save As"
