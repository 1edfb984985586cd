// Measures an installed font face for the toolkit: PostScript name,
// metrics, flags, bounding box and the widths of codes 32..255 for a font
// dictionary and its descriptor, glyph indices, the program to embed, and
// text width and height at the font's size. Built on the platform's
// fontconfig and FreeType layer; with no usable face, measures fall back to
// the platform's text measure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatFonts.h"
#include "toolkit/objects/znObject.h"

namespace toolkit {

// Creation status: 0 usable; 24 no font data; 27 the face could not be
// read.
enum : uint8_t { fpOK = 0, fpNoFontData = 24, fpBadFace = 27 };

class TznFontProcessor : public TznObject {
 public:
  // Codes 32..255 are measured as the characters Codes gives them
  // (Unicode values, 0 for none); by default the WinAnsi characters.
  TznFontProcessor(const plat::TFont& Font, uint8_t& Status);
  TznFontProcessor(const plat::TFont& Font, const std::array<char32_t, 256>& Codes, uint8_t& Status);

  uint8_t GetStatus() const { return Status; }
  // Width of the text in points at the processor's size.
  double TextWidth(const std::u16string& Text) const;
  // Height in points: the line height of the face at its size.
  double TextHeight(const std::string& Text) const;
  // The glyph index of a character; 0 when the face lacks it.
  uint16_t GetGlyphIndex(char32_t Code) const;
  // Advance widths in thousandths of the em of glyph indices.
  std::vector<int32_t> GlyphWidths(const std::vector<uint16_t>& Glyphs) const;
  // The face's program as a stand-alone sfnt (a face of a collection
  // rebuilt from its tables); empty when there is none or it is too large.
  std::string GetProgram() const;

  const std::string& GetPostScriptName() const { return PostScriptName; }
  const std::string& GetFamilyName() const { return FamilyName; }
  const std::string& GetStyleName() const { return StyleName; }
  int32_t GetFaceCount() const { return FaceCount; }
  int32_t GetGlyphCount() const { return GlyphCount; }
  double GetAscent() const { return Ascent; }
  double GetDescent() const { return Descent; }
  const std::array<double, 4>& GetBBox() const { return BBox; }
  double GetUnderlinePosition() const { return UnderlinePosition; }
  double GetUnderlineThickness() const { return UnderlineThickness; }
  double GetStemV() const { return StemV; }
  int32_t GetFlags() const { return Flags; }
  int32_t GetItalicAngle() const { return ItalicAngle; }
  int32_t GetMissingWidth() const { return MissingWidth; }
  int32_t GetFirstChar() const { return FirstChar; }
  int32_t GetLastChar() const { return LastChar; }
  // By code, thousandths of the em; 0 below FirstChar.
  const std::vector<double>& GetWidths() const { return Widths; }
  const plat::TFont& GetFont() const { return Font; }
  bool IsSymbolic() const { return Symbolic; }

 private:
  void Read(const std::array<char32_t, 256>& Codes);

  plat::TFont Font;
  uint8_t Status = fpNoFontData;
  std::string PostScriptName;
  std::string FamilyName;
  std::string StyleName;
  int32_t FaceCount = 0;
  int32_t GlyphCount = 0;
  double Ascent = 0;
  double Descent = 0;
  std::array<double, 4> BBox{};
  double UnderlinePosition = 0;
  double UnderlineThickness = 0;
  double StemV = 0;
  int32_t Flags = 0;
  int32_t ItalicAngle = 0;
  int32_t MissingWidth = 0;
  int32_t FirstChar = 32;
  int32_t LastChar = 255;
  std::vector<double> Widths = std::vector<double>(256, 0.0);
  bool Symbolic = false;
};

// The WinAnsi character of each code (0 where it has none).
const std::array<char32_t, 256>& WinAnsiCharacters();
// The characters of a base encoding's glyph names, through the glyph list.
std::array<char32_t, 256> EncodingCharacters(int32_t EncodingTable);

// Width and height in pixels of the 96-dpi screen of a text measured with
// the platform's installed font for Font; the standard Helvetica widths
// when no font is installed.
void MeasureTextPixels(const plat::TFont& Font, const std::u16string& Text, double& Width, double& Height);

}  // namespace toolkit
