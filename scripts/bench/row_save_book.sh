#!/usr/bin/env bash
# Long rows of a real multi-object document saved in the application, next
# to qpdf writing the same pages in the same order, one size after another:
#   - the book (a PDF of many objects per page, for example a chapter of a
#     programming book of some 60 pages and 3,000 objects) repeated with
#     `qpdf --empty --pages` to each size asked for; without a book, a
#     generated document of 59 pages whose pages share fonts and each hold
#     forms of their own stands in;
#   - appprobe: open, every page selected, moved before page 1, saved (Save,
#     over the file) and saved again under another name (Save As); the
#     save's seconds as the harness reports them, the process's peak memory
#     with /usr/bin/time, and the peak of a run that only opens the file;
#   - qpdf --empty --pages long.pdf 1-N: its time and peak memory.
# Then the key-deletion case: a two-page file whose catalog's Dests names
# 100,000 places, half on page 2; page 2 deleted and the row saved (the
# writer drops 50,000 names), next to qpdf writing page 1.
# Usage: scripts/bench/row_save_book.sh [BUILD_DIR] [BOOK.pdf|-] [PAGES...]
#        (PAGES defaults to 590 1180 3015; "-" generates the stand-in)
# Needs qpdf and GNU time. Not a test: run it by hand and read the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
BOOK=${2:--}
shift $(( $# > 2 ? 2 : $# ))
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(590 1180 3015)
APP="$PWD/$BUILD_DIR/tools/appprobe/appprobe"
for tool in qpdf /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done
WORK=$(mktemp -d /tmp/corvane_row_save_book_XXXXXX)
trap 'rm -rf "$WORK"' EXIT

if [ "$BOOK" = "-" ] || [ ! -f "$BOOK" ]; then
  [ "$BOOK" = "-" ] || echo "no book at $BOOK: a generated document stands in" >&2
  BOOK="$WORK/book.pdf"
  python3 - "$BOOK" <<'PY'
import sys
pages, fonts, forms = 59, 20, 12
objs = {}
def add(n, body): objs[n] = body
for f in range(fonts):
    n = 10 + 3 * f
    program = (b"glyphs%d " % f) * 400
    add(n, b"<< /Type /Font /Subtype /TrueType /BaseFont /Font%d /FontDescriptor %d 0 R >>" % (f, n + 1))
    add(n + 1, b"<< /Type /FontDescriptor /FontName /Font%d /Flags 32 /FontFile2 %d 0 R >>" % (f, n + 2))
    add(n + 2, b"<< /Length %d >>\nstream\n" % len(program) + program + b"\nendstream")
first = 100
kids = []
for p in range(pages):
    base = first + p * (forms + 3)
    kids.append(b"%d 0 R" % base)
    used = [(p + k) % fonts for k in range(8)]
    font_names = b" ".join(b"/F%d %d 0 R" % (f, 10 + 3 * f) for f in used)
    xobjects = b" ".join(b"/X%d %d 0 R" % (k, base + 3 + k) for k in range(forms))
    content = b"".join(b"BT /F%d 11 Tf 72 %d Td (Page %d line %d) Tj ET\n" % (f, 700 - 20 * i, p + 1, i)
                       for i, f in enumerate(used))
    content += b"".join(b"q 1 0 0 1 %d 40 cm /X%d Do Q\n" % (40 * k, k) for k in range(forms))
    add(base, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources %d 0 R >>" % (base + 1, base + 2))
    add(base + 1, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    add(base + 2, b"<< /Font << " + font_names + b" >> /XObject << " + xobjects + b" >> >>")
    for k in range(forms):
        body = b"0 0 m %d %d l S" % (k + 5, p + 5)
        add(base + 3 + k, b"<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length %d >>\nstream\n" % len(body)
            + body + b"\nendstream")
add(1, b"<< /Type /Catalog /Pages 2 0 R >>")
add(2, b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 612 792] >>" % pages)
out = bytearray(b"%PDF-1.4\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
size = max(objs) + 1
xref = len(out)
out += b"xref\n0 %d\n" % size
for n in range(size):
    out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 %05d f \n" % (65535 if n == 0 else 0)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(sys.argv[1], "wb").write(out)
PY
fi
BOOK_PAGES=$(qpdf --show-npages "$BOOK")
echo "book: $BOOK ($BOOK_PAGES pages, $(stat -c %s "$BOOK") bytes)"

# Peak memory (MB) and elapsed seconds of a command, from GNU time.
measure() {
  local out=$1
  shift
  /usr/bin/time -v -o "$out" "$@" >/dev/null 2>&1 || true
}
peak_mb() { awk '/Maximum resident/ {printf "%.0f", $NF / 1024}' "$1"; }
wall_s() {
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.1f", s}' "$1"
}
# The harness's seconds of script line N.
line_s() {
  python3 -c 'import json,sys
lines = [l for l in open(sys.argv[1]) if l.startswith("{")]
print("%.1f" % json.loads(lines[-1])["seconds"][sys.argv[2]])' "$1" "$2"
}
# run_app SCRIPT OUT TIMES: the harness over a script in WORK, measured.
run_app() {
  (cd "$WORK" && TMPDIR="$WORK" QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$3" "$APP" run "$1" >"$2" 2>/dev/null) || true
}

printf '\n%-6s %-9s %-9s %-9s %-11s %-11s %-9s %-11s %-9s %-9s\n' pages open_s save_s saveas_s peak_MB open_MB qpdf_s qpdf_MB time_x mem_x
previous=""
for n in "${SIZES[@]}"; do
  copies=$((n / BOOK_PAGES))
  rest=$((n % BOOK_PAGES))
  args=()
  for _ in $(seq 1 "$copies"); do args+=("$BOOK"); done
  [ "$rest" -eq 0 ] || args+=("$BOOK" "1-$rest")
  qpdf --empty --pages "${args[@]}" -- "$WORK/source.pdf"
  limit=$((n * 2 + 120))
  printf 'open long.pdf\nwait 1 %d\nselect 1 1-%d\nmove 1 1\nsave 1\nsave 1 as.pdf\n' "$limit" "$n" >"$WORK/s.txt"
  printf 'open long.pdf\nwait 1 %d\n' "$limit" >"$WORK/o.txt"
  cp "$WORK/source.pdf" "$WORK/long.pdf"
  run_app o.txt "$WORK/o.out" "$WORK/open.time"
  cp "$WORK/source.pdf" "$WORK/long.pdf"
  run_app s.txt "$WORK/s.out" "$WORK/app.time"
  measure "$WORK/qpdf.time" qpdf --empty --pages "$WORK/source.pdf" "1-$n" -- "$WORK/q.pdf"
  for f in long.pdf as.pdf; do
    got=$(qpdf --show-npages "$WORK/$f" 2>/dev/null || echo "?")
    [ "$got" = "$n" ] || echo "  $f: $got pages instead of $n" >&2
    qpdf --check "$WORK/$f" >/dev/null 2>&1 || echo "  $f: qpdf --check reports errors" >&2
  done
  save=$(line_s "$WORK/s.out" 5)
  saveas=$(line_s "$WORK/s.out" 6)
  qs=$(wall_s "$WORK/qpdf.time")
  qm=$(peak_mb "$WORK/qpdf.time")
  pm=$(peak_mb "$WORK/app.time")
  opened=$(python3 -c "print('%.1f' % ($(line_s "$WORK/s.out" 1) + $(line_s "$WORK/s.out" 2)))")
  printf '%-6s %-9s %-9s %-9s %-11s %-11s %-9s %-11s %-9s %-9s\n' "$n" "$opened" "$save" "$saveas" \
    "$pm" "$(peak_mb "$WORK/open.time")" "$qs" "$qm" \
    "$(python3 -c "print('%.2f' % (max($save, $saveas) / max($qs, 0.01)))")" \
    "$(python3 -c "print('%.2f' % ($pm / max($qm, 1)))")"
  [ -z "$previous" ] || echo "       peak memory x$(python3 -c "print('%.2f' % ($pm / $previous))") for the pages x$(python3 -c "print('%.2f' % ($n / $prev_n))")"
  previous=$pm
  prev_n=$n
done

# Key deletion: 100,000 named destinations, half lost with page 2.
python3 - "$WORK/dests.pdf" <<'PY'
import sys
names = 100000
dests = b"".join(b"/D%d [%d 0 R /Fit]\n" % (i, 4 if i % 2 else 3) for i in range(names))
objs = {1: b"<< /Type /Catalog /Pages 2 0 R /Dests 5 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
        3: b"<< /Type /Page /Parent 2 0 R >>",
        4: b"<< /Type /Page /Parent 2 0 R >>",
        5: b"<< " + dests + b">>"}
out = bytearray(b"%PDF-1.4\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % offsets[n] for n in range(1, 6))
out += b"trailer\n<< /Size 6 /Root 1 0 R /ID [<0D0D> <0D0D>] >>\nstartxref\n%d\n%%%%EOF\n" % xref
open(sys.argv[1], "wb").write(out)
PY
printf 'open dests.pdf\nwait 1 600\nselect 1 2\ndelete\nsave 1 dests-out.pdf\n' >"$WORK/d.txt"
run_app d.txt "$WORK/d.out" "$WORK/dests.time"
measure "$WORK/dq.time" qpdf "$WORK/dests.pdf" --pages "$WORK/dests.pdf" 1 -- "$WORK/dq.pdf"
kept=$(qpdf --qdf --object-streams=disable "$WORK/dests-out.pdf" - 2>/dev/null | grep -c '^ */D[0-9]* \[' || true)
printf '\ndests: save %s s, peak %s MB (%s of 100000 names kept) | qpdf page 1: %s s, %s MB\n' \
  "$(line_s "$WORK/d.out" 5)" "$(peak_mb "$WORK/dests.time")" "$kept" "$(wall_s "$WORK/dq.time")" "$(peak_mb "$WORK/dq.time")"
