// Metrics of the 14 standard fonts: ascent, descent, bounding box, widths
// by glyph name, encoding name and built-in encoding.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PDEncoding.h"
#include "PDRect.h"

namespace toolkit {

// The standard font names, in the order of the tables indexed by them.
inline constexpr std::array<std::string_view, 14> kStandardFontNames = {
    "Courier",    "Courier-Bold",     "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Symbol", "Times-Bold",
    "Times-BoldItalic", "Times-Italic", "Times-Roman", "ZapfDingbats"};

// The index of a standard font name (exact, case-sensitive), or -1.
int32_t StandardFontIndex(std::string_view Name);

struct TznBuiltInFontWidths {
  std::string GlyphName;
  int32_t Width;
};

class TznBuiltInFont : public TznObject {
 public:
  // The metrics of a standard font; nullptr for any other name.
  static std::unique_ptr<TznBuiltInFont> Create(std::string_view StandardName);

  // The width of a glyph in thousandths of an em; -1 for an empty or
  // unknown name.
  int32_t GetWidth(std::string_view GlyphName) const;

  const std::string& GetName() const { return Name; }
  double GetAscent() const { return Ascent; }
  double GetDescent() const { return Descent; }
  const TznPDRect& GetBBox() const { return *BBox; }
  const std::vector<TznBuiltInFontWidths>& GetWidths() const { return Widths; }
  const std::string& GetEncodingName() const { return EncodingName; }
  const TznEncodingArray& GetGlyphNames() const { return GlyphNames; }

 private:
  TznBuiltInFont() = default;

  std::string Name;
  double Ascent = 0;
  double Descent = 0;
  std::unique_ptr<TznPDRect> BBox;
  // Sorted by glyph name in byte order.
  std::vector<TznBuiltInFontWidths> Widths;
  std::string EncodingName;
  TznEncodingArray GlyphNames;
};

}  // namespace toolkit
