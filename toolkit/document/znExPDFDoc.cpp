// The component's blank pages.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "FontProcessor.h"
#include "platform/PlatExceptions.h"
#include "platform/PlatFonts.h"

#include "PDDocument.h"
#include "PDPage.h"
#include "PDPageStamp.h"
#include "znFormField.h"
#include "PDModelException.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "znCstPDFDoc.h"

namespace toolkit {
namespace {

// A one-page document whose page inherits an A4 box from the page tree.
const char* const kBlankDocument =
    "%PDF-1.4\r\n"
    "1 0 obj\r\n"
    "<</Type /Catalog/Pages 2 0 R>>\r\n"
    "endobj\r\n"
    "2 0 obj\r\n"
    "<</Type /Pages/Kids [3 0 R]/MediaBox [0 0 595 842]/Count 1>>\r\n"
    "endobj\r\n"
    "3 0 obj\r\n"
    "<</Type /Page/Parent 2 0 R>>\r\n"
    "endobj\r\n"
    "xref\r\n"
    "0 4\r\n"
    "0000000000 65535 f\r\n"
    "0000000010 00000 n\r\n"
    "0000000059 00000 n\r\n"
    "0000000138 00000 n\r\n"
    "trailer\r\n"
    "<</Size 4/Root 1 0 R>>\r\n"
    "startxref\r\n"
    "185\r\n"
    "%%EOF";

// A font of the text output and the character set its FONT tag named.
struct TStackFont {
  TznFont Font;
  int32_t Charset = 0;
};

TStackFont BaseFont(uint8_t Style) {
  TStackFont f;
  f.Font.SetName("Arial");
  f.Font.SetSize(12);
  f.Font.SetStyle(Style);
  return f;
}

std::string Upper(std::u16string_view S) {
  std::string out;
  for (char16_t c : S) out += c < 128 ? static_cast<char>(std::toupper(static_cast<int>(c))) : '?';
  return out;
}

// Returns 0x00BBGGRR. A colour name matches in any case; otherwise the first character is skipped,
// whatever it is, and the next six must be hex digits: "#FF8000" is read as 0xFF8000 and returned
// as 0x0080FF. A shorter value or a bad digit gives 0, which is black.
uint32_t TagColor(const std::u16string& Value) {
  static const struct {
    const char* Name;
    uint32_t Color;
  } kNames[] = {{"AQUA", 0xFFFF00},  {"BLACK", 0x000000}, {"BLUE", 0xFF0000},   {"FUCHSIA", 0xFF00FF},
                {"GREEN", 0x008000}, {"GRAY", 0x808080},  {"LIME", 0x00FF00},   {"MAROON", 0x000080},
                {"NAVY", 0x800000},  {"OLIVE", 0x008080}, {"PURPLE", 0x800080}, {"RED", 0x0000FF},
                {"SILVER", 0xC0C0C0}, {"TEAL", 0x808000}, {"WHITE", 0xFFFFFF},  {"YELLOW", 0x00FFFF}};
  const std::string u = Upper(Value);
  for (const auto& n : kNames)
    if (u == n.Name) return n.Color;
  if (Value.size() < 7) return 0;
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char16_t c = Value[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return 0;
    rgb = rgb << 4 | static_cast<uint32_t>(d);
  }
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

int32_t CharsetCode(const std::string& Name) {
  static const struct {
    const char* Name;
    int32_t Code;
  } kSets[] = {{"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},       {"SYMBOL_CHARSET", 2},
               {"MAC_CHARSET", 77},         {"SHIFTJIS_CHARSET", 128},    {"HANGEUL_CHARSET", 129},
               {"JOHAB_CHARSET", 130},      {"GB2312_CHARSET", 134},      {"CHINESEBIG5_CHARSET", 136},
               {"GREEK_CHARSET", 161},      {"TURKISH_CHARSET", 162},     {"VIETNAMESE_CHARSET", 163},
               {"HEBREW_CHARSET", 177},     {"ARABIC_CHARSET", 178},      {"BALTIC_CHARSET", 186},
               {"RUSSIAN_CHARSET", 204},    {"THAI_CHARSET", 222},        {"EASTEUROPE_CHARSET", 238},
               {"OEM_CHARSET", 255}};
  for (const auto& s : kSets)
    if (Name == s.Name) return s.Code;
  return 0;
}

}  // namespace

TznExPDFDocument::TznExPDFDocument() = default;
// Members of this class are destroyed before those of the base, so without Reset the stream in
// BlankDocument would go while the base still held the document reading it.
TznExPDFDocument::~TznExPDFDocument() {
  // The document may read the built-in one: it goes first.
  Reset();
}

void TznExPDFDocument::InsertBlankPage(int32_t PageNo, double Width, double Height) {
  const double w = UnitToPoints(MeasurementUnit, Width), h = UnitToPoints(MeasurementUnit, Height);
  if (GetRoot() && IsLoaded()) {
    GetRoot()->InsertPage(PageNo, 0, 0, w, h);
    GetRoot()->MarkChanged();
    return;
  }
  if (GetRoot()) return;
  // No document yet: the built-in one, its page given the size asked for.
  auto blank = std::make_unique<plat::TMemoryStream>();
  blank->SetBytes(kBlankDocument);
  blank->SetPosition(0);
  plat::TStream* raw = blank.get();
  // LoadFromStream needs the stream for as long as the document is loaded, so the member owns it;
  // raw stays valid because moving the pointer does not move the stream.
  BlankDocument = std::move(blank);
  if (!LoadFromStream(raw, true)) return;
  // PageNo plays no part here. A zero or negative width or height leaves the inherited 595 x 842
  // box in place.
  if (w > 0 && h > 0)
    if (TznPDPage* page = GetRoot()->GetPage(1)) {
      page->SetMediaBox(0, 0, w, h);
      GetRoot()->MarkChanged();
    }
}

void TznExPDFDocument::TextOutOnAllPages(const std::u16string& Text, double X, double Y) {
  TextOutOnPages(Text, "1-" + std::to_string(GetPageCount()), X, Y);
}

void TznExPDFDocument::TextOutOnPages(const std::u16string& Text, const std::string& PageRange, double X, double Y) {
  // Everything runs in screen pixels; the caller's unit comes back on every
  // path, also when a tag raises.
  struct UnitKeeper {
    TznMeasurementUnit& Unit;
    TznMeasurementUnit Saved;
    ~UnitKeeper() { Unit = Saved; }
  } keep{MeasurementUnit, MeasurementUnit};
  if (MeasurementUnit != muPixels) {
    X = PointsToPixels(UnitToPoints(MeasurementUnit, X));
    Y = PointsToPixels(UnitToPoints(MeasurementUnit, Y));
  }
  // Set only after X and Y are converted, since the conversion reads the caller's unit. From here
  // the template's position counts as pixels, matching the measured widths added to it.
  MeasurementUnit = muPixels;

  std::vector<TStackFont> stack{BaseFont(0)};
  TznTextWatermarkTemplate t;
  t.X = X;
  t.Y = Y;
  t.Font = stack.back().Font;
  double lastWidth = 0;
  std::u16string pending;

  // Writes the text gathered so far in the font on top of the stack. lastWidth still holds the
  // previous segment's width when t.X is advanced: with X 100 and segments 30 and 20 wide, the
  // first starts at 100, the second at 130 and a third at 150. An empty run returns before that,
  // so adjacent tags do not move the position.
  auto draw = [&] {
    if (pending.empty()) return;
    t.RenderMode = 0;
    t.Overlay = true;
    t.HorzAlign = t.VertAlign = 3;
    t.X += lastWidth;
    t.Font = stack.back().Font;
    t.Text = pending;
    InsertWatermark(&t, PageRange);
    plat::TFont pf;
    pf.Name = t.Font.GetName();
    pf.Size = t.Font.GetSize();
    pf.Style = t.Font.GetStyle();
    double w = 0, h = 0;
    MeasureTextPixels(pf, pending, w, h);
    lastWidth = w;
    pending.clear();
  };

  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    if (Text[i] != u'<') {
      pending += Text[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < n && Text[end] != u'>' && Text[end] != u' ') ++end;
    const std::string tag = Upper(std::u16string_view(Text).substr(i, end - i));
    static const char* const kKnown[] = {"<B", "<I", "<U", "<S", "<FONT", "</B", "</I", "</U", "</S", "</FONT"};
    if (std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return tag == k; }) ==
        std::end(kKnown)) {
      // No tag: its text and everything up to the next "<" is ordinary text.
      pending += Text.substr(i, end - i);
      i = end;
      while (i < n && Text[i] != u'<') pending += Text[i++];
      continue;
    }
    // Text before the tag must go out before the font changes, or it would take the new style.
    draw();
    i = end;
    TznFont& top = stack.back().Font;
    if (tag[1] == '/') {
      const uint8_t st = top.GetStyle();
      // A closing style tag clears its bit in the top entry only. With FONT opened inside B, a
      // closing B ends bold just until the closing FONT, which drops the inner entry with its
      // changes. A surplus closing FONT leaves the first entry in place, so back() stays valid.
      if (tag == "</B") top.SetStyle(st & ~1);
      else if (tag == "</I") top.SetStyle(st & ~2);
      else if (tag == "</U") top.SetStyle(st & ~4);
      else if (tag == "</S") top.SetStyle(st & ~8);
      else if (stack.size() > 1) stack.pop_back();
      while (i < n && Text[i] != u'>') ++i;
      if (i < n) ++i;
      continue;
    }
    if (tag != "<FONT") {
      const uint8_t bit = tag == "<B" ? 1 : tag == "<I" ? 2 : tag == "<U" ? 4 : 8;
      top.SetStyle(top.GetStyle() | bit);
      while (i < n && Text[i] != u'>') ++i;
      if (i < n) ++i;
      continue;
    }
    // Only the style carries over from the surrounding text; attributes the tag leaves out fall
    // back to Arial, 12 and black, not to the outer font's values.
    TStackFont made = BaseFont(top.GetStyle());
    const int32_t previousSize = top.GetSize();
    auto isStop = [](char16_t c) { return c == u' ' || c == u'"' || c == u'>'; };
    // Each pass reads one name and its value. Blanks may follow the "=", but a blank before it
    // makes the name count as having no value: SIZE= 14 sets the size, SIZE =14 does not.
    while (i < n && Text[i] != u'>') {
      while (i < n && (Text[i] == u' ' || Text[i] == u'"')) ++i;
      size_t ne = i;
      while (ne < n && Text[ne] != u' ' && Text[ne] != u'=' && Text[ne] != u'>') ++ne;
      const std::string name = Upper(std::u16string_view(Text).substr(i, ne - i));
      i = ne;
      if (i >= n || Text[i] != u'=') continue;
      ++i;
      while (i < n && (Text[i] == u' ' || Text[i] == u'"')) ++i;
      // These two values may contain spaces, because only a quote ends them; an opening quote has
      // been skipped already.
      const bool quotedName = name == "FACE" || name == "CHARSET";
      size_t ve = i;
      if (quotedName) {
        // Up to the closing quote (or the end of the text).
        while (ve < n && Text[ve] != u'"') ++ve;
      } else {
        while (ve < n && !isStop(Text[ve])) ++ve;
      }
      const std::u16string value = Text.substr(i, ve - i);
      // Steps over a closing quote but leaves a space or closing bracket in place, so that the
      // loop condition still sees the end of the tag.
      i = ve < n && Text[ve] == u'"' ? ve + 1 : ve;
      if (name == "SIZE") {
        // A size that is no number keeps the size the text had.
        int32_t size = 0;
        // At most nine digits, so the number built below cannot overflow int32_t (999999999 at
        // most).
        bool ok = !value.empty() && value.size() < 10;
        for (char16_t c : value) ok = ok && c >= u'0' && c <= u'9';
        if (ok) {
          for (char16_t c : value) size = size * 10 + (c - u'0');
          made.Font.SetSize(size);
        } else {
          made.Font.SetSize(previousSize);
        }
      } else if (name == "COLOR") {
        made.Font.SetColor(TagColor(value));
      } else if (name == "FACE") {
        made.Font.SetName(plat::Utf16ToUtf8(value));
      } else if (name == "CHARSET") {
        made.Charset = CharsetCode(Upper(value));
      }
    }
    if (i < n) ++i;
    // Pushed even when no attribute was understood, so that the matching closing tag removes this
    // entry and not an outer one.
    stack.push_back(made);
  }
  draw();
}

void TznExPDFDocument::AddFormField(TznAdvPDFStamp* Field, int32_t PageNo) {
  if (!Field || !GetRoot() || !IsLoaded()) return;
  TznPDPage* page = GetRoot()->GetPage(PageNo);
  // Checked before the conversion, so that a wrong page number leaves the stamp's lengths as the
  // caller set them.
  if (!page) throw EInvalidPageError("Invalid page number");
  Field->ApplyMeasurementUnit(MeasurementUnit);
  AddStampAnnotation(*GetRoot(), *page, Field->ModelField);
}

void TznExPDFDocument::AddFormField(TznPDFFormField* Field, int32_t PageNo) {
  if (!Field || !GetRoot() || !IsLoaded()) return;
  if (!GetRoot()->GetPage(PageNo)) throw EInvalidPageError("Invalid page number");
  // The base conversion runs once per field, so placing the same field on a second page does not
  // scale it again.
  Field->ApplyMeasurementUnit(MeasurementUnit);
  GetRoot()->AddFormField(Field->ModelField, PageNo);
}

}  // namespace toolkit
