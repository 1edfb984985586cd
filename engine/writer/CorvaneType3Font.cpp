// Type 3 fonts made from the glyph outlines of an installed face: one glyph
// procedure per character, a Differences encoding naming each glyph after
// its Unicode value, and a ToUnicode map so the text stays searchable.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneTTFToVector.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatFontMetrics.h"
#include "platform/PlatFonts.h"
#include "platform/PlatText.h"

namespace engine {

namespace {

// Pads with zeros to at least the given number of digits: Hex(0x41, 4) gives "0041".
std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// The prefix is seven letters long, and CreateType3Font cuts it off with substr(7) to get the hex
// value back. Type3TextToCodes rebuilds the same name to find a character, so a changed prefix
// must be changed for all three.
std::string GlyphName(char16_t value) { return "Corvane" + Hex(value, 4); }

// Integer box of a glyph, grown point by point.
struct TBox {
  // The limits start inverted, so the first point added sets all four, and a box without points is
  // known by MinX > MaxX.
  int32_t MinX = INT32_MAX, MinY = INT32_MAX, MaxX = INT32_MIN, MaxY = INT32_MIN;
  bool Empty() const { return MinX > MaxX; }
  // Rounds outward so that the integer box never cuts the shape: the point (1.2, -0.5) alone gives
  // 1, -1, 2, 0.
  void Add(double x, double y) {
    const auto lo = [](double v) { return static_cast<int32_t>(std::floor(v)); };
    const auto hi = [](double v) { return static_cast<int32_t>(std::ceil(v)); };
    MinX = std::min(MinX, lo(x));
    MinY = std::min(MinY, lo(y));
    MaxX = std::max(MaxX, hi(x));
    MaxY = std::max(MaxY, hi(y));
  }
  void Add(const TBox& other) {
    // The inverted limits of an empty box would count as real points and stretch this box to the
    // ends of the int32 range.
    if (other.Empty()) return;
    Add(other.MinX, other.MinY);
    Add(other.MaxX, other.MaxY);
  }
};

// Opens the ToUnicode map up to its code range. The range is one byte wide, which is why entries
// are written with two-digit codes. The two dictionaries still open here are closed by the two
// "end" words that CreateType3Font appends.
constexpr char kType3ToUnicodeHeader[] =
    "%!PS-Adobe-3.0 Resource-CMap\r/CIDInit /ProcSet findresource begin\n12 dict begin\n\n"
    "begincmap\n/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n/Ordering () def\n"
    "/Supplement 0 def\nend def\n\n/CMapName /Adobe--000 def\n/CMapType 2 def\n\n"
    "/WMode 0 def\n\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";

}  // namespace

// Builds the font in one pass over the text, giving each new character a glyph procedure and,
// while one is free, a code from 1 to 255. The slots filled there then yield the Widths,
// Differences and ToUnicode entries. Returns false only without an Owner; a character that gets no
// code does not make the call fail.
bool TPDFFont::CreateType3Font(const std::string& name, uint8_t charset, const std::u16string& text,
                               bool milliUnits) {
  RefusalReason.clear();
  if (!Owner) return false;
  TPDFStructure& s = *Owner;
  BaseName = name;
  Kind = KindType3;
  Charset = charset;

  // Face and style as CreateTrueTypeFont reads them, without a code page.
  plat::TFont face;
  std::string faceName = name;
  struct Suffix {
    const char* text;
    uint8_t style;
  };
  // "DejaVu Sans [Italic]" becomes the face "DejaVu Sans" in italic style, while BaseName keeps
  // the full text. No suffix is the ending of another, so at most one can match.
  for (const Suffix& sfx : {Suffix{" [BoldItalic]", static_cast<uint8_t>(plat::fsBold | plat::fsItalic)},
                            Suffix{" [Bold]", plat::fsBold}, Suffix{" [Italic]", plat::fsItalic}}) {
    const std::string_view suffix(sfx.text);
    if (faceName.size() >= suffix.size() &&
        faceName.compare(faceName.size() - suffix.size(), suffix.size(), suffix) == 0) {
      faceName.resize(faceName.size() - suffix.size());
      face.Style = sfx.style;
      break;
    }
  }
  face.Name = faceName;
  face.Charset = charset;
  face.Size = 750;  // 1000 screen pixels per em: glyph space of 1000 units

  FontDictionary = s.NewDictionary();
  TPDFDictionary* encoding = s.NewDictionary();
  encoding->SetValue("Type", s.NewName("Encoding"));
  TPDFArray* differences = s.NewArray();
  encoding->SetValue("Differences", differences);
  TPDFDictionary* charProcs = s.NewDictionary();

  // Indexed by character code; an empty name marks a free code. Code 0 is never given out, which
  // leaves room for 255 characters.
  std::array<std::string, 256> slots;
  std::array<int32_t, 256> slotWidths{};
  TBox fontBox;
  CodeMap.clear();

  for (char16_t ch : text) {
    // Each character is made once: a repeat uses the glyph and code of its
    // first occurrence.
    if (CodeMap.count(ch)) continue;
    const std::string glyphName = GlyphName(ch);
    // A character that found no free code has a procedure but no CodeMap entry, so the test above
    // misses it. This one keeps its repeats from being made again.
    if (charProcs->GetValue(glyphName, false)) continue;

    TTTFToVectorConverter converter;
    converter.SetFont(face);
    converter.ConvertGlyph(ch);
    TPDFPainter painter;
    painter.Precision = 2;
    TBox box;
    // All contours go into one path that is painted once after the loop, so the inner contour of a
    // letter such as O can cut a hole.
    const TFontCurveCollection& outline = converter.Outline;
    for (size_t c = 0; c < outline.ContourStarts.size(); ++c) {
      const TFontPoint start = outline.ContourStarts[c];
      box.Add(start.x, start.y);
      if (c == 0)
        painter.MoveTo(start.x, start.y);
      else
        painter.SubpathMoveTo(start.x, start.y);
      if (c < outline.ContourItems.size()) {
        for (const auto& item : outline.ContourItems[c]) {
          if (auto* line = dynamic_cast<const TFontLine*>(item.get())) {
            box.Add(line->ToPoint.x, line->ToPoint.y);
            painter.LineTo(line->ToPoint.x, line->ToPoint.y);
          } else if (auto* spline = dynamic_cast<const TFontSpline*>(item.get())) {
            // The control points too: a curve stays inside the hull of its
            // points, so the box then holds the whole glyph.
            box.Add(spline->ControlA.x, spline->ControlA.y);
            box.Add(spline->ControlB.x, spline->ControlB.y);
            box.Add(spline->ToPoint.x, spline->ToPoint.y);
            painter.CurveTo(spline->ControlA.x, spline->ControlA.y, spline->ControlB.x,
                            spline->ControlB.y, spline->ToPoint.x, spline->ToPoint.y);
          }
        }
      }
      painter.ClosePath();
    }
    // Filled without a stroke, so the box taken from the outline points needs no margin for a line
    // width.
    painter.ClearPaintFlags();
    painter.FillStroke(true, false);
    fontBox.Add(box);

    // A glyph without contours, such as a space, would otherwise print the inverted limits as its
    // box.
    const TBox shown = box.Empty() ? TBox{0, 0, 0, 0} : box;
    // The d1 operator takes the advance, a zero vertical advance and the box. It also makes the
    // procedure a pure shape, painted in the colour current where the text is shown.
    const std::string glyphText = std::to_string(converter.AdvanceX) + " 0 " + std::to_string(shown.MinX) + " " +
                                  std::to_string(shown.MinY) + " " + std::to_string(shown.MaxX) + " " +
                                  std::to_string(shown.MaxY) + " d1\n" + painter.GetContent();
    TPDFStream* proc = s.NewStream(glyphText, true);
    charProcs->SetValue(glyphName, Register(proc));

    // Code slot: the character's own code in code page 1252, 255 for
    // characters beyond it; when taken, the highest free code.
    uint8_t wanted = 255;
    // Only values up to U+00FF are looked up; a higher one keeps 255. A failed lookup sets 255
    // again, whatever the call left in wanted.
    if (ch <= 0xFF && !plat::WideCharToAnsi(ch, wanted)) wanted = 255;
    int32_t code = -1;
    if (wanted != 0 && slots[wanted].empty()) {
      code = wanted;
    } else {
      // Two Greek letters in a row get 255 and then 254. A later U+00FF, whose own code is 255,
      // finds it taken and gets 253.
      for (int32_t k = 255; k >= 1; --k)
        if (slots[static_cast<size_t>(k)].empty()) {
          code = k;
          break;
        }
    }
    // Its procedure stays in CharProcs, but no code leads to it, and Type3TextToCodes will drop
    // the character.
    if (code < 0) continue;  // every code taken: the character stays out
    slots[static_cast<size_t>(code)] = glyphName;
    slotWidths[static_cast<size_t>(code)] = converter.AdvanceX;
    CodeMap.emplace(ch, static_cast<uint16_t>(code));
  }

  // First and last code in use; widths from FirstChar on.
  FirstChar = 0;
  LastChar = 255;
  while (FirstChar < LastChar && slots[static_cast<size_t>(FirstChar)].empty()) ++FirstChar;
  while (LastChar > FirstChar && slots[static_cast<size_t>(LastChar)].empty()) --LastChar;
  // Entry k belongs to code FirstChar + k, and unused codes in between keep width 0. For an empty
  // text both ends meet at 255 and a single 0 is written.
  Widths.assign(slotWidths.begin() + FirstChar, slotWidths.begin() + LastChar + 1);

  // Differences and ToUnicode entries, in code order, in blocks of 50.
  std::vector<std::string> entries;
  bool previousUsed = false;
  for (int32_t code = FirstChar; code <= LastChar; ++code) {
    const std::string& glyph = slots[static_cast<size_t>(code)];
    if (glyph.empty()) {
      previousUsed = false;
      continue;
    }
    // A number is needed only where a run of used codes starts, as each following name takes the
    // next code. Codes 97, 98 and 200 give 97, two names, 200, one name.
    if (!previousUsed) differences->Add(s.NewNumeric(code));
    differences->Add(s.NewName(glyph));
    previousUsed = true;
    // For "a" this is "<61> <0061>".
    entries.push_back("<" + Hex(static_cast<uint32_t>(code), 2) + "> <" + glyph.substr(7) + ">\n");
  }
  std::string toUnicode = kType3ToUnicodeHeader;
  for (size_t at = 0; at < entries.size(); at += 50) {
    const size_t count = std::min<size_t>(50, entries.size() - at);
    toUnicode += std::to_string(count) + " beginbfchar\n";
    for (size_t i = 0; i < count; ++i) toUnicode += entries[at + i];
    toUnicode += "endbfchar\n";
  }
  toUnicode += "\nendcmap\nCMapName currentdict /CMap\ndefineresource pop\nend\nend";

  plat::TFontMetrics metrics;
  // When no metrics are found, Ascent and Descent keep the values they had.
  if (plat::GetFontMetrics(face, metrics)) {
    Ascent = metrics.Ascent;
    Descent = metrics.Descent;
  }
  // Happens when no glyph had an outline, as with an empty text or one made of spaces.
  if (fontBox.Empty()) fontBox = TBox{0, 0, 0, 0};
  BoxLeft = fontBox.MinX;
  BoxBottom = fontBox.MinY;
  BoxRight = fontBox.MaxX;
  BoxTop = fontBox.MaxY;

  // The order of these calls matters: the test RepeatedCharactersMadeOnce compares the
  // dictionary's keys in sequence.
  FontDictionary->SetValue("Type", s.NewName("Font"));
  FontDictionary->SetValue("Subtype", s.NewName("Type3"));
  FontDictionary->SetValue("FontBBox", s.NewIntegerArray({BoxLeft, BoxBottom, BoxRight, BoxTop}));
  // Under the first matrix an advance of 600 units is 0.6 of the font size. Under the second it is
  // 600 times the font size, so text needs a size 1000 times smaller to look the same.
  FontDictionary->SetValue("FontMatrix", milliUnits ? s.NewRealArray({0.001, 0, 0, 0.001, 0, 0})
                                                    : s.NewRealArray({1, 0, 0, 1, 0, 0}));
  FontDictionary->SetValue("Encoding", encoding);
  FontDictionary->SetValue("CharProcs", charProcs);
  FontDictionary->SetValue("FirstChar", s.NewNumeric(FirstChar));
  FontDictionary->SetValue("LastChar", s.NewNumeric(LastChar));
  FontDictionary->SetValue("Widths", s.NewIntegerArray(Widths));

  TPDFStream* cmap = s.NewStream(toUnicode, true);
  TPDFDictionary* cmapDict = cmap->Dictionary();
  cmapDict->SetValue("Type", s.NewName("CMap"));
  // Same name as /CMapName in the map's own text; the two should change together.
  cmapDict->SetValue("CMapName", s.NewName("Adobe--000"));
  cmapDict->SetValue("CIDSystemInfo", s.ParseText("<< /Registry (Adobe) /Ordering () /Supplement 0 >>"));
  cmapDict->SetValue("WMode", s.NewNumeric(0));
  FontDictionary->SetValue("ToUnicode", Register(cmap));
  Reference = Register(FontDictionary);
  return true;
}

// Reads the codes back from the Differences array in the font dictionary, not from CodeMap. A
// character without a glyph name there is dropped, so the result can be shorter than the text.
std::string TPDFFont::Type3TextToCodes(const std::u16string& text) const {
  if (Kind != KindType3) return plat::WideToAnsi(text);
  std::array<std::string, 256> names;
  if (FontDictionary) {
    auto* encoding = dynamic_cast<TPDFDictionary*>(FontDictionary->GetValue("Encoding", true));
    if (encoding && encoding->TypeName() == "Encoding") {
      if (auto* differences = dynamic_cast<TPDFArray*>(encoding->GetValue("Differences", true))) {
        int32_t code = 0;
        for (TPDFObject* value : differences->Items()) {
          TPDFObject* item = PDFResolve(value);
          if (auto* n = dynamic_cast<TPDFNumeric*>(item)) {
            code = n->AsInteger();
          } else if (auto* glyph = dynamic_cast<TPDFName*>(item)) {
            // Codes outside one byte are skipped but still counted, so later names keep their
            // right places.
            if (code >= 0 && code <= 255) names[static_cast<size_t>(code)] = glyph->Value();
            ++code;
          }
        }
      }
    }
  }
  std::string out;
  for (char16_t ch : text) {
    const std::string wanted = GlyphName(ch);
    // The lowest code wins if a name stands at several; free codes hold empty names and never
    // match.
    for (size_t code = 0; code < names.size(); ++code) {
      if (names[code] == wanted) {
        out.push_back(static_cast<char>(code));
        break;
      }
    }
  }
  return out;
}

}  // namespace engine
