#!/usr/bin/env bash
# Text in East Asian scripts written into a page, as the page editor writes
# what the user typed: Korean and Chinese in a font that holds them
# (WenQuanYi Micro Hei, a collection of two faces of some 30,000 glyphs),
# embedded, on a blank A4 page. Side by side on cores of their own
# (scripts/bench/harness.py run), over RUNS rounds, wall and CPU time, peak
# memory and the written file's size (figure "kb"):
#   - `pdfprobe stamp --font "WenQuanYi Micro Hei {1200}" --subset`: the
#     engine's two-byte font, a subset of the glyphs drawn (the editor's
#     texts);
#   - `pdfprobe tk-stamp --font "WenQuanYi Micro Hei"`: a stamp through the
#     application's door to the toolkit (its composite font, also a subset);
#   - `mutool run`: a script of MuPDF's that adds the same face as a
#     two-byte font (PDFDocument.addFont, the whole program embedded) and
#     shows the same text in it.
# Then Persian and Urdu asked for in Amiri Quran Colored, which shows only
# some of their letters (fonts-hosny-amiri): each line is itemized and
# written whole in the face that shows all of it (DejaVu Sans; Amiri, or
# Noto Kufi Arabic where fonts-noto-core is installed),
# shaped; mutool shows the same text unshaped in Amiri.
# Usage: scripts/bench/typed_text.sh [BUILD_DIR] [RUNS]
# Needs mutool and the font. Not a test: run it by hand and read the figures.
. "$(dirname "$0")/common.sh"

use_build "${1:-}" pdfprobe
RUNS=${2:-${BENCH_ROUNDS:-3}}
need mutool
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
have_file "$FONT" "install fonts-wqy-microhei" || exit 0
work_dir
PAGE="$WORK/page.pdf"
python3 - "$PAGE" <<'PY'
import sys
from pdf_fixture import one_page
open(sys.argv[1], "wb").write(one_page(b"[0 0 595 842]", b"", [], b"<< >>"))
PY
TEXT="한국어 보고서 요약 결과 확인됨 中文表格 填写说明 申请人签名"
cat > "$WORK/typed.js" <<'JS'
// mutool run typed.js IN OUT FONTFILE TEXT: TEXT in FONTFILE on page 1.
var doc = new PDFDocument(scriptArgs[0]);
var font = new Font(scriptArgs[2]);
var page = doc.findPage(0);
var res = page.get("Resources");
if (!res || res.isNull()) { res = doc.newDictionary(); page.put("Resources", res); }
var fonts = res.get("Font");
if (!fonts || fonts.isNull()) { fonts = doc.newDictionary(); res.put("Font", fonts); }
fonts.put("FTyped", doc.addFont(font));
var text = scriptArgs[3], hex = "";
for (var i = 0; i < text.length; ++i) {
  var c = text.charCodeAt(i);
  if (c >= 0xD800 && c < 0xDC00) c = 0x10000 + ((c - 0xD800) << 10) + (text.charCodeAt(++i) - 0xDC00);
  hex += ("0000" + font.encodeCharacter(c).toString(16)).slice(-4);
}
var contents = doc.newArray();
var old = page.get("Contents");
if (old && !old.isNull()) contents.push(old);
contents.push(doc.addStream("BT /FTyped 20 Tf 72 700 Td <" + hex + "> Tj ET", {}));
page.put("Contents", contents);
doc.save(scriptArgs[1], "compress");
JS
kb='; echo "kb=$(( $(stat -c %s "$BENCH_TMP/out.pdf") / 1024 ))"'
mupdf="mutool run=mutool run '$WORK/typed.js' '$PAGE' \"\$BENCH_TMP/out.pdf\" '$FONT' '$TEXT'$kb"
run_case "text, Korean and Chinese" --figure "pdfprobe stamp.kb=re:kb=(\d+)" --figure "mutool run.kb=re:kb=(\d+)" \
  "pdfprobe stamp=$PROBE stamp '$PAGE' \"\$BENCH_TMP/out.pdf\" --text '$TEXT' --font 'WenQuanYi Micro Hei {1200}' --size 20 --at 72 700 --subset$kb" \
  "$mupdf"
run_case "stamp, Korean and Chinese" --figure "pdfprobe tk-stamp.kb=re:kb=(\d+)" --figure "mutool run.kb=re:kb=(\d+)" \
  "pdfprobe tk-stamp=$PROBE tk-stamp '$PAGE' \"\$BENCH_TMP/out.pdf\" --page 1 --at 72 72 --title '$TEXT' --font 'WenQuanYi Micro Hei' --size 20$kb" \
  "$mupdf"
AMIRI=/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf
if have_file "$AMIRI" "install fonts-hosny-amiri"; then
  RTL="می‌خواهم کتاب‌ها یک ایران ٹھیک ہے"
  rtl_mupdf="mutool run=mutool run '$WORK/typed.js' '$PAGE' \"\$BENCH_TMP/out.pdf\" '$AMIRI' '$RTL'$kb"
  run_case "stamp, Persian and Urdu" --figure "pdfprobe tk-stamp.kb=re:kb=(\d+)" --figure "mutool run.kb=re:kb=(\d+)" \
    "pdfprobe tk-stamp=$PROBE tk-stamp '$PAGE' \"\$BENCH_TMP/out.pdf\" --page 1 --at 72 72 --title '$RTL' --font 'Amiri Quran Colored' --size 20$kb" \
    "$rtl_mupdf"
fi
summary "typed text in East Asian, Persian and Urdu scripts, ours / mutool"
