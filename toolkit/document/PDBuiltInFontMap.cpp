/*
 * Builds the metrics object of a standard font from static tables and answers glyph widths from
 * it. The name becomes an index, and that index picks the metrics row and the branch that fills
 * widths and encoding. Width lookups then search the filled table, so each branch has to leave it
 * in byte order.
 */
#include "PDBuiltInFontMap.h"

#include <algorithm>

#include "engine/fonts/CorvaneGlyphNames.h"
#include "resources/CorvaneToolkitFontData.h"
#include "resources/CorvaneWriterFontData.h"

namespace toolkit {

namespace {

struct TFontRow {
  double Ascent, Descent, Left, Bottom, Right, Top;
};

// Ascender, Descender and FontBBox of the published metrics; Symbol and
// ZapfDingbats, which have no Ascender and Descender, use the box's top and
// bottom.
constexpr TFontRow kFontRows[14] = {
    {629, -157, -23, -250, 715, 805},   {629, -157, -113, -250, 749, 801},  {629, -157, -57, -250, 869, 801},
    {629, -157, -27, -250, 849, 805},   {718, -207, -166, -225, 1000, 931}, {718, -207, -170, -228, 1003, 962},
    {718, -207, -174, -228, 1114, 962}, {718, -207, -170, -225, 1116, 931}, {1010, -293, -180, -293, 1090, 1010},
    {683, -217, -168, -218, 1000, 935}, {683, -217, -200, -218, 996, 921},  {683, -217, -169, -217, 1010, 883},
    {683, -217, -168, -218, 1000, 898}, {820, -143, -1, -143, 981, 820}};

// Places of these two names in kStandardFontNames; they must change together with that array and
// kFontRows.
constexpr int32_t kSymbol = 8;
constexpr int32_t kZapfDingbats = 13;

}  // namespace

int32_t StandardFontIndex(std::string_view Name) {
  for (size_t i = 0; i < kStandardFontNames.size(); ++i)
    if (kStandardFontNames[i] == Name) return static_cast<int32_t>(i);
  return -1;
}

std::unique_ptr<TznBuiltInFont> TznBuiltInFont::Create(std::string_view StandardName) {
  const int32_t index = StandardFontIndex(StandardName);
  if (index < 0) return nullptr;
  // Plain new, because make_unique cannot reach the private constructor.
  std::unique_ptr<TznBuiltInFont> font(new TznBuiltInFont());
  const TFontRow& row = kFontRows[index];
  font->Name = std::string(StandardName);
  font->Ascent = row.Ascent;
  font->Descent = row.Descent;
  font->BBox = TznPDRect::CreateFromValues(row.Left, row.Bottom, row.Right, row.Top);
  if (index == kSymbol) {
    for (const engine::TSymbolGlyph& g : engine::SymbolGlyphs()) font->Widths.push_back({g.Name, g.Width});
    font->EncodingName = "CustomEncoding";
    font->GlyphNames = GetEncodingTable(etSymbol);
  } else if (index == kZapfDingbats) {
    for (int32_t code = 32; code < 256; ++code) {
      const char* name = engine::kZapfDingbatsEncoding[code];
      // Codes without a glyph have an empty name. The widths start at code 32, so code 33 reads
      // entry 1 and code 254, the last one taken, reads entry 222.
      if (*name && code <= 254) font->Widths.push_back({name, engine::kZapfDingbatsWidths[code - 32]});
    }
    // The names came in code order, but GetWidth needs byte order.
    std::sort(font->Widths.begin(), font->Widths.end(),
              [](const TznBuiltInFontWidths& a, const TznBuiltInFontWidths& b) { return a.GlyphName < b.GlyphName; });
    font->EncodingName = "CustomEncoding";
    font->GlyphNames = GetEncodingTable(etZapfDingbats);
  } else {
    // Entry i of the column belongs to glyph i of the Latin list. Nothing is sorted here, so that
    // list's own order is what GetWidth searches.
    const int32_t column = engine::StandardLatinFontIndex(StandardName) - 1;
    const auto latin = engine::LatinGlyphs();
    for (size_t i = 0; i < latin.size(); ++i)
      font->Widths.push_back({latin[i].Name, engine::kStandardWidths[column][i]});
    font->EncodingName = "StandardEncoding";
    font->GlyphNames = GetEncodingTable(etStandard);
  }
  return font;
}

int32_t TznBuiltInFont::GetWidth(std::string_view GlyphName) const {
  if (GlyphName.empty()) return -1;
  // Binary search over the byte-ordered table.
  int64_t low = 0, high = static_cast<int64_t>(Widths.size()) - 1;
  // The bounds are signed so that high can fall to -1, for an empty table or a name before the
  // first, and end the loop.
  while (low <= high) {
    const int64_t middle = (low + high) / 2;
    const int c = std::string_view(Widths[static_cast<size_t>(middle)].GlyphName).compare(GlyphName);
    if (c < 0)
      low = middle + 1;
    else if (c > 0)
      high = middle - 1;
    else
      return Widths[static_cast<size_t>(middle)].Width;
  }
  return -1;
}

}  // namespace toolkit
