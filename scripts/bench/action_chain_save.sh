#!/usr/bin/env bash
# Saving a row whose open action carries a Next array of N entries (appprobe:
# open the file, paste another file's page after its two, save), through
# scripts/bench/harness.py run: the save's own seconds as appprobe reports
# them ("own"), and the whole run's wall and CPU seconds and peak memory. Two
# forms of the chain: every entry names the open action itself, and every
# entry is an action object of its own. One case per length and form, each
# followed by what qpdf --check says of the saved file.
# Usage: scripts/bench/action_chain_save.sh [BUILD_DIR] [N...]   (default 6000 48000 100000)
#   RUNS (environment) sets the rounds, 1 by default, without a warm-up.
# Needs qpdf. Not a test: run it by hand.
. "$(dirname "$0")/common.sh"
use_build "${1:-}" appprobe
shift || true
SIZES=${*:-6000 48000 100000}
RUNS=${RUNS:-${BENCH_ROUNDS:-1}}
need qpdf python3
work_dir
export QT_QPA_PLATFORM=offscreen
make_pdf() {  # N FORM OUT
  python3 - "$@" <<'PY'
import sys
from pdf_fixture import pdf, stream
n, form, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
page = b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>"
objs = [b"<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>", page, page,
        stream(b"", b"BT /F1 24 Tf 20 150 Td (Chain) Tj ET"),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
if form == "self":
    objs.append(b"<< /S /GoTo /D [3 0 R /Fit] /Next [" + b" 7 0 R" * n + b" ] >>")
else:
    objs.append(b"<< /S /GoTo /D [3 0 R /Fit] /Next [" + b"".join(b" %d 0 R" % (8 + i) for i in range(n)) + b" ] >>")
    objs += [b"<< /S /GoTo /D [4 0 R /XYZ 0 %d 0] >>" % (i % 300) for i in range(n)]
open(out, "wb").write(pdf(objs))
PY
}
make_pdf 0 self "$WORK/solo.pdf"
for n in $SIZES; do
  for form in self objects; do
    make_pdf "$n" "$form" "$WORK/chain.pdf"
    rm -f "$WORK/out.pdf"
    printf 'open %s\nwait 1\nopen %s\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n' \
      "$WORK/chain.pdf" "$WORK/solo.pdf" >"$WORK/s.txt"
    run_case "$n entries, $form" --warmup 0 --timeout 600 --ignore-failure --figure ours=json:seconds.7 \
      "ours=cd \"\$BENCH_TMP\" && TMPDIR=\"\$BENCH_TMP\" '$APP' run '$WORK/s.txt' 2>/dev/null && mv out.pdf '$WORK/out.pdf'"
    if [ ! -f "$WORK/out.pdf" ]; then echo "$n entries, $form: nothing saved"
    elif qpdf --check "$WORK/out.pdf" >/dev/null 2>&1; then echo "$n entries, $form: qpdf clean"
    else echo "$n entries, $form: qpdf complains"; fi
  done
done
