// Fonts written into engine documents: the font objects in the document's
// structure plus what the painter needs to draw with them (character codes,
// widths, metrics).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plat {
class TFont;
}

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPDFArray;
class TPDFObject;

// One of the fourteen standard fonts: its BaseFont name, the names that count
// as that font (each followed by "*") and the installed face that draws it.
struct TStandardFontName {
  const char* BaseFont;
  const char* Aliases;
  const char* Substitute;
};
// Standard font 1..14 (Courier .. ZapfDingbats); nullptr outside that range.
const TStandardFontName* StandardFontName(int32_t number);

// The Differences array text of a Windows or OEM code page (437, 850, 852,
// 874, 1250..1255, 1257, 1258): the glyph names the code page places where it
// differs from WinAnsiEncoding. Empty for code pages without one (the CJK,
// Arabic and Johab pages among them).
std::string CodePageDifferences(int32_t codePage);
// The Windows character set of a code page; 1 (default) for unknown pages.
uint8_t CodePageCharset(int32_t codePage);

// Character value to width, for fonts whose widths are known per character
// rather than per code.
class TCorvaneWidthLookup {
 public:
  void Add(char16_t value, int32_t width);
  // Width stored for value; 0 when absent. Sorts on first use after an Add.
  int32_t Lookup(char16_t value);
  void Sort();
  int32_t Count() const { return static_cast<int32_t>(Codes.size()); }

 private:
  std::vector<char16_t> Codes;
  std::vector<int32_t> Widths;
  bool Sorted = false;
};

class TPDFFont {
 public:
  enum : uint8_t {
    KindNone = 0,
    KindStandard = 1,
    KindTrueType = 2,
    KindTrueTypeEmbedded = 3,
    KindType3 = 6,
  };

  // The font's objects are created in owner; the owner keeps them.
  TPDFFont(TPDFStructure* owner, std::string resourceName);
  TPDFFont(const TPDFFont&) = delete;
  TPDFFont& operator=(const TPDFFont&) = delete;
  ~TPDFFont();

  // Builds standard font number (1..14) under the BaseFont name: a Type1
  // font dictionary with its widths, the code map of its encoding and its
  // metrics. A number outside 1..14 builds nothing.
  void CreateStandardFont(const std::string& name, int32_t number);

  // Builds a TrueType font of an installed family. name is the face name,
  // optionally followed by " [Bold]", " [Italic]" or " [BoldItalic]", then
  // optionally a blank and a code page in braces ("Arial [Bold] {1250}").
  // With embed, the font file goes into the document; a font whose embedding
  // permission forbids that is refused unless force is set. Code pages that
  // a one-byte encoding cannot carry (932, 936, 949, 950, 1256, 1361, ...)
  // give a CIDFont with Identity-H codes and a ToUnicode map. False, with
  // nothing registered and RefusalReason set, when the font cannot be made.
  bool CreateTrueTypeFont(const std::string& name, bool embed, bool force, bool kerning);

  // Builds a Type 3 font holding the glyph outlines of the characters of
  // text, drawn from the installed face (name as for CreateTrueTypeFont,
  // without code page). milliUnits selects the font matrix 0.001 (glyph space
  // of 1000 units per em) instead of 1. Each distinct character gets one
  // glyph procedure and one code.
  bool CreateType3Font(const std::string& name, uint8_t charset, const std::u16string& text,
                       bool milliUnits);
  // The codes of text in a Type 3 font (characters without a glyph are left
  // out); for other kinds the text in code page 1252.
  std::string Type3TextToCodes(const std::u16string& text) const;

  // Rebuilds the character-to-code map from a base encoding
  // ("MacRomanEncoding", else WinAnsiEncoding) and an optional Differences
  // array.
  void SetEncoding(const std::string& encodingName, const TPDFArray* differences = nullptr);
  // A ToUnicode CMap text for the one-byte codes of a Differences array.
  static std::string BuildToUnicode(const TPDFArray* differences);
  // A ToUnicode CMap of one-byte codes to the characters they stand for.
  static std::string ToUnicodeCMap(const std::vector<std::pair<int32_t, uint32_t>>& codes);

  // Adds one character-to-code mapping; an earlier mapping of the same
  // character wins, so the lowest code is kept when codes are added in order.
  void MapCharacter(char16_t value, uint8_t code);

  bool CanEncode(char16_t value) const;
  // The characters of text that the font can encode, in order; a two-byte
  // font encodes characters beyond the Basic Multilingual Plane too.
  std::u16string FilterEncodableText(const std::u16string& text) const;
  // Byte codes of text; an unmapped character takes the code of the space
  // when the space is mapped, else it is left out.
  std::string TextToCodes(const std::u16string& text) const;
  // Width in thousandths of the em; 0 for characters without one.
  int32_t GetCharWidth(char16_t value);
  // The widths of text's characters added up, in thousandths of the em (a
  // two-byte font takes a pair of surrogates as one character).
  int64_t TextWidth(const std::u16string& text);
  // Kerning amount of the pair (first, second); 0 when there is none.
  int32_t GetKerning(char16_t first, char16_t second) const;
  // True for fonts whose codes are two bytes (a CIDFont with Identity-H).
  bool MultiByte() const { return MultiByte_; }

  // Shaped text (two-byte fonts only): the installed face the font's glyph
  // indices are those of; nullptr for other fonts.
  const plat::TFont* ShapingFace() const;
  // The codes of glyphs of ShapingFace (a shaped glyph may stand for no
  // character of its own, or for several); texts gives each glyph the
  // characters it stands for, which the ToUnicode map then gives it (empty
  // for none). The glyphs join the font's widths and its subset.
  std::string ShapedCodes(const std::vector<uint16_t>& glyphs, const std::vector<std::u32string>& texts);
  // Width of a glyph used so far (its W entry), in thousandths of the em.
  int32_t GlyphWidth(uint16_t glyph) const;

  TPDFStructure* Owner = nullptr;
  bool Compress = false;
  // Set by the creator before building: an embedded program holds only the
  // glyphs drawn with the font, and grows as text is drawn (the font is
  // named as a subset).
  bool Subset = false;
  std::string ResourceName;
  std::string BaseName;
  TPDFIndRef* Reference = nullptr;  // owned by Owner
  uint8_t Kind = KindNone;
  std::vector<int32_t> Widths;  // per code, FirstChar..LastChar
  int32_t FirstChar = 0;
  int32_t LastChar = -1;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t BoxLeft = 0;
  int32_t BoxTop = 0;
  int32_t BoxRight = 0;
  int32_t BoxBottom = 0;
  TPDFDictionary* FontDictionary = nullptr;  // owned by Owner

  struct TKerningPair {
    int32_t Key = 0;  // first * 65536 + second
    int32_t Amount = 0;
  };
  std::vector<TKerningPair> KerningPairs;  // sorted by Key

  TCorvaneWidthLookup WidthLookup;

  // Code page and Windows character set a TrueType font was built for (0
  // and 1 when none was named).
  int32_t CodePage = 0;
  uint8_t Charset = 1;
  // Why the last build refused; empty after a build that succeeded.
  std::string RefusalReason;

 private:
  struct TCIDState;
  struct TSubsetState;

  // Character to code: one byte, or the glyph index for two-byte fonts,
  // whose characters are looked up in the installed font on first use.
  mutable std::map<char16_t, uint16_t> CodeMap;
  // The Unicode value of each one-byte code of the encoding, 0 for none.
  std::vector<char16_t> CodeValues;
  bool MultiByte_ = false;
  std::unique_ptr<TCIDState> CID_;
  std::unique_ptr<TSubsetState> Subset_;

  int32_t WidthOfCode(int32_t code) const;
  // Makes object an indirect object of Owner; nullptr without a handler.
  TPDFIndRef* Register(TPDFObject* object);
  // The code of a two-byte font for value, added to the font on first use.
  bool LookupCID(char32_t value, uint16_t& glyph) const;
  void UpdateCIDObjects() const;
  // Adds the glyphs of text (characters of a one-byte font, glyph codes of
  // a two-byte one) to an embedded subset, written again when it grew.
  void UseGlyphs(const std::u16string& text, const std::string& codes) const;
  std::string MakeCodes(const std::u16string& text) const;
};

}  // namespace engine
