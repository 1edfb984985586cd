// Glyph producers for TrueType outlines: TPDFTrueTypeRasterizer2 draws from
// font bytes it parses itself (an embedded font, an installed font read as
// bytes, or the built-in dingbats font); TPDFSimpleTrueTypeRasterizer asks
// the system for each character's outline (CJK substitution).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/fonts/CorvaneFontRasterizer.h"
#include "engine/fonts/CorvaneTrueType.h"
#include "platform/PlatFonts.h"

namespace engine {

// What LoadSystemFontData could read.
enum class TSystemFontStatus {
  Loaded,        // the bytes of the font named by Font
  Substituted,   // that font was too large or unreadable: the default family's bytes
  Unavailable,   // no bytes at all
};

// Adds glyph GlyphIndex of Parser to Shape, every point mapped by Matrix
// (font units to the shape's units): contours of on- and off-curve points
// as MoveTo, LineTo and QuadCurveTo, each closed by ClosePath; composite
// glyphs with their components placed, nested to a bounded depth.
void AddTrueTypeGlyph(const TPDFTrueTypeParser& Parser, int32_t GlyphIndex, const TPDFMatrix& Matrix,
                      TPDFGenericShape& Shape);

class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
 public:
  bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphName) override;
  double GetFontMatrixScale() override { return 1.0; }

  // The installed font LoadSystemFontData reads.
  plat::TFont& Font() { return font_; }
  // Symbolic := the Symbolic bit (value 4) of a PDF font's Flags.
  void SetSymbolic(int32_t Flags) { Symbolic = (Flags & 4) != 0; }
  // Loads the bytes of the installed font named by Font into the parser. A
  // font over the size limit, or one that cannot be read, is replaced by
  // "Arial" and reported as Substituted.
  TSystemFontStatus LoadSystemFontData();
  // Widths[c] := the advance of the glyph named Names[c] (thousandths of
  // the em) for every name the font has; other widths stay.
  void WidthsFromGlyphNames(const std::array<std::string, 256>& Names, std::array<int32_t, 256>& Widths) const;
  // The glyph index a glyph key selects (0 when nothing matches).
  int32_t GlyphIndexOfKey(std::string_view Key) const;

  bool Symbolic = false;
  TPDFTrueTypeParser Parser;
  // Glyph key -> the glyph's outline in thousandths of the em.
  std::unordered_map<std::string, std::unique_ptr<TPDFGenericShape>> ShapeCache;
  bool HasCFF = false;
  // The installed font's bytes when they hold CFF outlines, else empty.
  std::string FontData;

 private:
  plat::TFont font_;
};

class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer {
 public:
  // Draws the character whose code follows "CID:" or "GID:" in the key with
  // the installed font named by Font; a character that font lacks, with the
  // family the system draws it with. Keys of other forms, and code 0, draw
  // nothing and give false.
  bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& Matrix, double X, double Y,
                 const std::string& GlyphName) override;
  double GetFontMatrixScale() override { return 1.0; }
  plat::TFont& Font() { return font_; }

 private:
  plat::TFont font_;
};

}  // namespace engine
