#!/usr/bin/env bash
# Typed text shaped as the desktop's text stack shapes it, every piece
# through HarfBuzz: a stamp through the application's door to the toolkit
# (`pdfprobe tk-stamp`: the line laid out, its faces chosen, each piece
# shaped where HarfBuzz changes it, the glyphs embedded as a subset) beside
# `pango-view` writing the same line in the same font to a PDF file (pango's
# own itemizing, font choice and HarfBuzz shaping, cairo's PDF output).
# Texts: Thai with tone marks over upper vowels in Noto Sans Thai; Latin with
# kerned pairs and a star Liberation Sans lacks (drawn from a stand-in);
# each at 1, 4 and 16 times its length, to show the cost grows with the
# line. Side by side on cores of their own (scripts/bench/harness.py run),
# over RUNS rounds: wall and CPU time, peak memory, the file's size ("kb").
# Usage: scripts/bench/shaped_text.sh [BUILD_DIR] [RUNS]
# Needs pango-view and the fonts. Not a test: run it by hand and read the
# figures.
. "$(dirname "$0")/common.sh"

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need pango-view
work_dir
PAGE="$WORK/page.pdf"
python3 - "$PAGE" <<'PY'
import sys
from pdf_fixture import one_page
open(sys.argv[1], "wb").write(one_page(b"[0 0 595 842]", b"", [], b"<< >>"))
PY
kb='; echo "kb=$(( $(stat -c %s "$BENCH_TMP/out.pdf") / 1024 ))"'
shaped_case() {  # NAME FONT TEXT
  local name=$1 font=$2 text=$3 times line
  for times in 1 4 16; do
    line=$(python3 -c 'import sys; print(" ".join([sys.argv[1]] * int(sys.argv[2])))' "$text" "$times")
    run_case "$name x$times" --figure "pdfprobe tk-stamp.kb=re:kb=(\d+)" --figure "pango-view.kb=re:kb=(\d+)" \
      "pdfprobe tk-stamp=$PROBE tk-stamp '$PAGE' \"\$BENCH_TMP/out.pdf\" --page 1 --at 36 72 --title '$line' --font '$font' --size 8$kb" \
      "pango-view=pango-view -q --font='$font 8' --text='$line' -o \"\$BENCH_TMP/out.pdf\"$kb"
  done
}
if have_file /usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf "install fonts-noto-core"; then
  shaped_case "stamp, Thai" "Noto Sans Thai" "ที่นี่ น้ำ ภาษาไทย สวัสดีครับ"
fi
if have_file /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf "install fonts-liberation2"; then
  shaped_case "stamp, Latin and a star" "Liberation Sans" "Today AVATAR Wave ★ Hello"
fi
summary "typed text shaped by HarfBuzz, ours / pango-view"
