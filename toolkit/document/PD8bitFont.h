// Simple fonts: one byte per code, 256 codes. Read from a font dictionary
// of a loaded file, or made for output from a font description (one of the
// standard fonts from its built-in metrics, else an installed face measured
// by the font processor and embedded).
#pragma once

#include <array>
#include <map>
#include <set>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FontProcessor.h"
#include "PDEncoding.h"
#include "PDFont.h"
#include "znFont.h"

namespace toolkit {

// The Symbol code of a Unicode value, or 0.
uint8_t UnicodeToSymbolCode(uint16_t Value);

class TznPD8bitFont : public TznPDFont {
 public:
  using TznPDFont::TznPDFont;
  ~TznPD8bitFont() override;

  // The output path. A face that is not installed falls back to the
  // standard font the face map gives (Helvetica when it gives none); the
  // font's log says so.
  static std::unique_ptr<TznPD8bitFont> CreateFromFont(TznPDDocument* Document, const TznFont& Font,
                                                       TznPDElement* Owner);
  // The reading path.
  static std::unique_ptr<TznPD8bitFont> CreateFromDictionary(TznPDDocument* Document, uint8_t Kind,
                                                             const std::string& BaseFont,
                                                             const std::string& ResourceName,
                                                             TznPDDictionary* Dictionary, TznPDElement* Owner);

  // Descriptor, font file, ToUnicode map and font dictionary as new
  // indirect objects; nothing when the font has its dictionary.
  void BuildDictionary() override;
  TznCharInfo GetCharInfo(const std::string& Text, int32_t Position) const override;
  double GetCodeWidth(int32_t Code) const override;

  // Width and height in points of 8-bit text.
  double TextWidth(const std::string& Text, const plat::TFont& Font) const;
  double TextHeight(const std::string& Text, const plat::TFont& Font) const;
  // Spacing per character that makes the output widths add up to the
  // measured width.
  double CharSpacing(const std::string& Text, const plat::TFont& Font) const;
  static int32_t GetGDIFlags(const plat::TFont& Font);
  // Adds the font program Bytes to Descriptor in its own format: a
  // TrueType program as FontFile2; CFF outlines as FontFile3, the bare CFF
  // table (Type1C) of a name-keyed program or else the whole OpenType
  // program, which makes the font a Type 1 font.
  void WriteFontFile(TznPDDictionary* Descriptor, const std::string& Bytes);

  // Whether every character has a code in the font's encoding, and the
  // codes of a text (characters without one become "?").
  bool CanEncode(const std::u16string& Text) const;
  std::string EncodeText(const std::u16string& Text) const;
  // Output fonts embedded as a subset: only the glyphs of the codes used
  // (UseCodes, before BuildDictionary) keep their outlines, and the font is
  // named as a subset. Off by default: the whole program is embedded.
  void SetSubset(bool Value) { SubsetProgram = Value; }
  void UseCodes(const std::string& Codes);

  const TznEncodingArray& GetGlyphNames() const { return GlyphNames; }
  bool HasEncoding() const { return EncodingSet; }
  bool HasDifferences() const { return DifferencesSet; }
  const std::string& GetEncodingName() const { return EncodingName; }
  double GetOutputWidth(int32_t Code) const { return Code >= 0 && Code < 256 ? OutWidths[static_cast<size_t>(Code)] : 0; }
  int32_t GetFirstChar() const { return FirstChar; }
  int32_t GetLastChar() const { return LastChar; }
  uint8_t GetProcessorStatus() const { return ProcessorStatus; }
  const TznFontProcessor* GetProcessor() const { return Processor.get(); }
  double GetStemV() const { return StemV; }
  double GetUnderlinePosition() const { return UnderlinePosition; }
  double GetUnderlineThickness() const { return UnderlineThickness; }

 private:
  // The Unicode value of a glyph name, through the ZapfDingbats list for
  // those fonts.
  uint16_t GlyphUnicode(const std::string& Name) const;
  void UseStandardMetrics(const std::string& StandardName, const plat::TFont& Font);
  // The Encoding of a font with CFF outlines: a base encoding and the
  // Differences that name the program's own glyphs.
  std::unique_ptr<TznPDBaseObject> ProgramEncoding();

  TznEncodingArray GlyphNames;
  // Glyph names of an embedded CFF program by glyph index.
  std::vector<std::string> ProgramGlyphNames;
  bool SubsetProgram = false;
  std::set<uint8_t> UsedCodes;
  // The glyphs a subset keeps, with their characters, while it is written;
  // ProgramCut when the program written is that subset.
  std::set<uint16_t> SubsetGlyphs;
  std::map<char16_t, uint16_t> SubsetMap;
  bool ProgramCut = false;
  bool EncodingSet = false;
  bool DifferencesSet = false;
  bool MacRoman = false;
  std::array<double, 256> ReadWidths{};
  std::array<double, 256> OutWidths{};
  double StemV = 0;
  double UnderlinePosition = 0;
  double UnderlineThickness = 0;
  std::string EncodingName;
  std::unique_ptr<TznFontProcessor> Processor;
  int32_t FirstChar = 0;
  int32_t LastChar = 0;
  uint8_t ProcessorStatus = fpNoFontData;
  // Output fonts: the characters of the codes, for ToUnicode and encoding.
  std::array<char32_t, 256> CodeChars{};
};

}  // namespace toolkit
