#!/usr/bin/env bash
# Saving a row whose open action carries a Next array of N entries (appprobe:
# open the file, paste another file's page after its two, save; the save's
# own seconds as the harness reports them). Two forms of the chain: every
# entry names the open action itself, and every entry is an action object of
# its own. Prints one line per length and form.
# Usage: scripts/bench/action_chain_save.sh [BUILD_DIR] [N...]   (default 6000 48000 100000)
# Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
shift || true
SIZES=${*:-6000 48000 100000}
APP="$PWD/$BUILD_DIR/tools/appprobe/appprobe"
[ -x "$APP" ] || { echo "build appprobe first: ninja -C $BUILD_DIR appprobe" >&2; exit 1; }
WORK=$(mktemp -d /tmp/corvane_action_chain_XXXXXX)
trap 'rm -rf "$WORK"' EXIT
make_pdf() {  # N FORM OUT
  python3 - "$@" <<'PY'
import sys
n, form, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
text = b"BT /F1 24 Tf 20 150 Td (Chain) Tj ET"
objs = [b"<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
if form == "self":
    objs.append(b"<< /S /GoTo /D [3 0 R /Fit] /Next [" + b" 7 0 R" * n + b" ] >>")
else:
    objs.append(b"<< /S /GoTo /D [3 0 R /Fit] /Next [" + b"".join(b" %d 0 R" % (8 + i) for i in range(n)) + b" ] >>")
    objs += [b"<< /S /GoTo /D [4 0 R /XYZ 0 %d 0] >>" % (i % 300) for i in range(n)]
pdf, offsets = b"%PDF-1.4\n", []
for i, body in enumerate(objs):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(out, "wb").write(pdf)
PY
}
make_pdf 0 self "$WORK/solo.pdf"
printf 'open chain.pdf\nwait 1\nopen solo.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n' > "$WORK/s.txt"
for n in $SIZES; do
  for form in self objects; do
    make_pdf "$n" "$form" "$WORK/chain.pdf"
    rm -f "$WORK/out.pdf"
    s=$(cd "$WORK" && TMPDIR="$WORK" QT_QPA_PLATFORM=offscreen timeout 600 "$APP" run s.txt 2>/dev/null | tail -1 |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["seconds"]["7"])') || s="did not finish"
    check=$(qpdf --check "$WORK/out.pdf" >/dev/null 2>&1 && echo "qpdf clean" || echo "qpdf complains")
    echo "$n entries, $form: save $s s, $check"
  done
done
