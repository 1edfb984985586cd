#!/usr/bin/env bash
# What reading files costs the engine next to the peers, in user plus system
# time, peak memory and system calls, side by side on cores of their own
# (scripts/bench/harness.py run):
#   - split: pdfprobe facade-split of the 117-page corpus file (every page
#     copied into a one-page file, each written file read back) against
#     qpdf --split-pages;
#   - render: every page at 300 dpi (render-file, BMP) against
#     mutool draw -r 300 (PPM) and pdftoppm -r 300 (PPM);
#   - open: appprobe open-time (the editor's Load until every thumbnail is
#     drawn) of the corpus file and of it repeated to 1,056 pages from
#     distinct copies, against qpdf --split-pages plus
#     mutool draw -w 160 -h 160 of every page;
#   - copy: pdfprobe copy of a page whose 200 KB content stream inflates to
#     100 MB against qpdf --empty --pages;
#   - merge: pdfprobe merge of a two-page file whose highest object number
#     is 8,388,608 with itself against qpdf --empty --pages (merge-full, not
#     run unless named: the same file with a table of every number from 0,
#     168 MB of lines).
# Then the system calls of each command (strace -c -f, outside the timing:
# strace slows what it traces): the total and the reads, seeks and writes.
# Usage: scripts/bench/read_cost.sh [BUILD_DIR] [RUNS] [CASES]
#   CASES: any of "split render open copy merge merge-full", space separated
#   in one argument (default all but merge-full). APPPROBE / PDFPROBE time
#   another build's harnesses instead of this one's; BEFORE=FOLDER times
#   another build (its build folder, or a folder of its pdfprobe and
#   appprobe) beside ours as "before", in the same rounds; BENCH_CORES as
#   the harness takes it (--help). Needs qpdf, mutool, pdftoppm, strace, python3 and the
#   public corpus. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" pdfprobe appprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
CASES=${3:-split render open copy merge}
need qpdf mutool pdftoppm strace python3
have_corpus_book || exit 0
work_dir
export QT_QPA_PLATFORM=offscreen
BOOK=$CORPUS_BOOK

# The generated inputs of the copy and merge cases.
python3 - "$WORK" "$CASES" <<'PY'
import sys, zlib
from pdf_fixture import pdf, stream
work = sys.argv[1]
ops = b"BT /F1 12 Tf 10 10 Td (Hello) Tj ET\n"
content = zlib.compress(ops * (100_000_000 // len(ops)), 9)
font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
open(work + "/inflating.pdf", "wb").write(pdf([
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> "
    b"/Contents 4 0 R >>",
    stream(b"/Filter /FlateDecode", content), font, font.replace(b"Helvetica", b"Courier")]))
# Two pages, the second (and its content) numbered up to 8,388,608; the
# table lists the runs of numbers in use (capped.pdf), or every number from
# 0, the others free (capped-full.pdf, 168 MB of table lines).
top = 8388608
def text(words):
    data = b"BT /F1 12 Tf 10 40 Td (" + words + b") Tj ET"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
def page(contents):
    return (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents %d 0 R "
            b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>" % contents)
objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R %d 0 R] /Count 2 >>" % top,
           3: page(4), 4: text(b"First page"), top - 1: text(b"Second page"), top: page(top - 1)}
if "merge-full" in sys.argv[2].split():
    open(work + "/capped-full.pdf", "wb").write(pdf(objects))
body = bytearray(b"%PDF-1.4\n")
at = {}
for n in sorted(objects):
    at[n] = len(body)
    body += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
runs = []
for n in [0] + sorted(objects):
    if runs and runs[-1][0] + runs[-1][1] == n:
        runs[-1][1] += 1
    else:
        runs.append([n, 1])
xref = len(body)
body += b"xref\n"
for first, count in runs:
    body += b"%d %d\n" % (first, count)
    for n in range(first, first + count):
        body += b"0000000000 65535 f \n" if n == 0 else b"%010d 00000 n \n" % at[n]
body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (top + 1, xref)
open(work + "/capped.pdf", "wb").write(bytes(body))
PY

# BEFORE: another build (its folder, or a folder holding its pdfprobe and
# appprobe) timed in the same rounds as "before", after ours.
BEFORE_PROBE= BEFORE_APP=
if [ -n "${BEFORE:-}" ]; then
  b=$(from_caller "$BEFORE")
  for p in "$b/tools/pdfprobe/pdfprobe" "$b/pdfprobe"; do [ -x "$p" ] && BEFORE_PROBE=$p && break; done
  for p in "$b/tools/appprobe/appprobe" "$b/appprobe"; do [ -x "$p" ] && BEFORE_APP=$p && break; done
  [ -n "$BEFORE_PROBE" ] && [ -n "$BEFORE_APP" ] || { echo "no pdfprobe and appprobe in $b" >&2; exit 1; }
fi

declare -a TRACED
# case NAME [OPTION...] LABEL=COMMAND...: one timed case (the first command
# is ours; with BEFORE the other build's runs it too), its commands kept for
# the count of system calls.
case_of() {
  local name=$1 arg ours= value=0
  shift
  local -a args=()
  for arg in "$@"; do
    args+=("$arg")
    if [ "$value" = 1 ]; then
      value=0
      continue
    fi
    case $arg in
      --ignore-failure | --no-idle-check) ;;
      --*) value=1 ;;  # an option whose value follows
      *=*)
        TRACED+=("$name|$arg")
        if [ -z "$ours" ] && [ -n "$BEFORE_PROBE" ]; then
          ours=${arg#*=}
          ours=${ours//$PROBE/$BEFORE_PROBE}
          args+=("before=${ours//$APP/$BEFORE_APP}")
          TRACED+=("$name|before=${ours//$APP/$BEFORE_APP}")
        fi
        ours=${ours:-x} ;;
    esac
  done
  run_case "$name" "${args[@]}"
}

for c in $CASES; do
  case $c in
    split)
      case_of "split: $(basename "$BOOK")" \
        "facade-split=$PROBE facade-split '$BOOK' \"\$BENCH_TMP\"" \
        "qpdf --split-pages=qpdf --split-pages '$BOOK' \"\$BENCH_TMP/page-%d.pdf\"" ;;
    render)
      case_of "render: every page at 300 dpi" \
        "render-file=$PROBE render-file '$BOOK' 1-117 300 \"\$BENCH_TMP/p%d.bmp\" --format bmp" \
        "mutool draw=mutool draw -q -r 300 -o \"\$BENCH_TMP/m%d.ppm\" '$BOOK' 1-117" \
        "pdftoppm=pdftoppm -r 300 '$BOOK' \"\$BENCH_TMP/t\"" ;;
    open)
      for pdf in "$BOOK" "$("${H[@]}" repeat "$BOOK" 1056)"; do
        pages=$(qpdf --show-npages "$pdf")
        case_of "open: $pages pages" --figure ours=json:seconds --expect "ours=json:pages=$pages" \
          ${BEFORE_APP:+--figure before=json:seconds} \
          "ours=$APP open-time '$pdf'" \
          "qpdf+mutool=qpdf --split-pages '$pdf' \"\$BENCH_TMP/page.pdf\" &&
            mutool draw -q -w 160 -h 160 -o \"\$BENCH_TMP/t%d.png\" '$pdf' 1-N 2>/dev/null"
      done ;;
    copy)
      case_of "copy: a page whose content inflates to 100 MB" \
        "copy=$PROBE copy '$WORK/inflating.pdf' 1 \"\$BENCH_TMP/out.pdf\"" \
        "qpdf=qpdf --empty --pages '$WORK/inflating.pdf' 1 -- \"\$BENCH_TMP/out.pdf\"" ;;
    merge)
      case_of "merge: a file numbered to 8,388,608 with itself" \
        "merge=$PROBE merge '$WORK/capped.pdf' '$WORK/capped.pdf' \"\$BENCH_TMP/out.pdf\"" \
        "qpdf=qpdf --empty --pages '$WORK/capped.pdf' '$WORK/capped.pdf' -- \"\$BENCH_TMP/out.pdf\"" ;;
    merge-full)
      case_of "merge: the same, its table listing every number" \
        "merge=$PROBE merge '$WORK/capped-full.pdf' '$WORK/capped-full.pdf' \"\$BENCH_TMP/out.pdf\"" \
        "qpdf=qpdf --empty --pages '$WORK/capped-full.pdf' '$WORK/capped-full.pdf' -- \"\$BENCH_TMP/out.pdf\"" ;;
    *) echo "unknown case: $c" >&2; exit 2 ;;
  esac
done
summary "every case: medians, peak memory and the ratios ours / peer"

echo
echo "== system calls (strace -c -f; one run each)"
printf '%-48s %-14s %10s %10s %10s %10s\n' case command total read lseek write
for entry in "${TRACED[@]}"; do
  name=${entry%%|*}
  rest=${entry#*|}
  label=${rest%%=*}
  command=${rest#*=}
  dir="$WORK/strace"
  rm -rf "$dir"
  mkdir -p "$dir"
  BENCH_TMP=$dir strace -f -c -o "$WORK/strace.txt" bash -c "$command" >/dev/null 2>&1 || true
  awk -v name="$name" -v label="$label" '
    $NF == "read" { r = $4 } $NF == "lseek" { l = $4 } $NF == "write" { w = $4 } $NF == "total" { t = $4 }
    END { printf "%-48s %-14s %10d %10d %10d %10d\n", substr(name, 1, 48), label, t, r, l, w }' "$WORK/strace.txt"
done
