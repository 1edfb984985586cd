// Glyph names and the standard encodings: codes to glyph names through the
// simple encodings, glyph names to Unicode through the glyph list, standard
// widths of the Latin core fonts, the installed font families by character
// set and the built-in dingbats font.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"
#include "resources/CorvaneResources.h"

namespace engine {

class TPDFArray;

// Encoding kinds of BuildEncodingGlyphNames.
enum : int32_t {
  kStandardEncoding = 0,
  kMacRomanEncoding = 1,
  kWinAnsiEncoding = 2,
  kPDFDocEncoding = 3,
  kMacExpertEncoding = 4,
  kSymbolEncoding = 5,  // the built-in encoding of the Symbol font
};

using TGlyphNames = std::array<std::string, 256>;
using TGlyphTexts = std::array<std::u16string, 256>;
using TGlyphWidths = std::array<int32_t, 256>;

// The Latin character set, sorted by name in byte order.
std::span<const TLatinGlyph> LatinGlyphs();
// The row of a Latin glyph name (exact, case-sensitive); nullptr when absent.
const TLatinGlyph* FindLatinGlyph(std::string_view Name);
// The Latin glyph at a code of StandardEncoding, MacRomanEncoding,
// WinAnsiEncoding or PDFDocEncoding (kinds 0..3); nullptr when the encoding
// has no Latin glyph there or the kind is another one.
const TLatinGlyph* LatinGlyphAtCode(int32_t Kind, uint8_t Code);
// The Symbol font's glyphs, sorted by name in byte order.
std::span<const TSymbolGlyph> SymbolGlyphs();
const TSymbolGlyph* FindSymbolGlyph(std::string_view Name);
// The MacExpert glyphs the engine carries, sorted by name in byte order.
std::span<const TExpertGlyph> MacExpertGlyphs();

// The 256 glyph names of an encoding kind. Codes without a glyph get
// ".notdef", except WinAnsi's unused codes from 127 up ("bullet"), its
// no-break space 160 ("space") and soft hyphen 173 ("hyphen"), and MacRoman's
// no-break space 202 ("space"). Symbol leaves codes without a glyph empty.
void BuildEncodingGlyphNames(int32_t Kind, TGlyphNames& Names);
// The Symbol font's codes named by Unicode value as glyph keys ("U+03B1");
// codes without a glyph stay empty.
void BuildSymbolUnicodeNames(TGlyphNames& Names);
// Applies a font's Differences array: a number sets the running code, a name
// is stored at it and advances it; other items and codes outside 0..255 are
// skipped. Items given by reference are looked up through Lookup (empty:
// through their structure). A null array changes nothing.
void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences, const TPDFLookupEvent& Lookup = {});

// The glyph list's value of a name alone (its first code point); 0 when
// the list lacks the name.
char32_t GlyphListValue(std::string_view Name);
// The Unicode value of a glyph name: the glyph list's value (its first code
// point for names that map to a sequence; "minus" is not special here), else
// the first code point of a "uniXXXX..." or "uXXXX[XX]" name; 0 when neither.
char32_t GlyphNameToUnicode(std::string_view Name);
// All code points of a glyph name: the glyph list's value, or every code
// point of a "uniXXXX..." name (groups of four upper-case hex digits, no
// surrogates) or of a "uXXXX" to "uXXXXXX" name (up to U+10FFFF, no
// surrogates). Empty when the name gives nothing.
std::u32string GlyphNameToCodePoints(std::string_view Name);
// Each text is the UTF-16 form of GlyphNameToCodePoints(name); U+0000 for
// names that give nothing.
void GlyphNamesToUnicodeTexts(const TGlyphNames& Names, TGlyphTexts& Texts);
// The first Latin glyph name with that Unicode value, else the first Symbol
// one; Name is left unchanged when neither has one.
void UnicodeToGlyphName(char32_t Code, std::string& Name);

// Widths of the 256 names in standard font 1..12 (Courier, Courier-Bold,
// Courier-BoldOblique, Courier-Oblique, Helvetica, Helvetica-Bold,
// Helvetica-BoldOblique, Helvetica-Oblique, Times-Roman, Times-Bold,
// Times-Italic, Times-BoldItalic) or 13 (Symbol); names outside the font's
// table get 750. Other font numbers leave Widths unchanged.
void StandardFontWidths(int32_t FontIndex, const TGlyphNames& Names, TGlyphWidths& Widths);
// The standard font number (1..12) of a Courier, Helvetica or Times name as
// listed above; 0 for any other name.
int32_t StandardLatinFontIndex(std::string_view FontName);
// 1-based position of the name in the Latin table (exact); 0 when absent.
int32_t StandardGlyphIndex(std::string_view Name);

// Supplies installed font families per Windows character set. The default
// source asks fontconfig; tests install their own.
class TFontFamilySource {
 public:
  virtual ~TFontFamilySource() = default;
  virtual std::vector<std::string> Families(int32_t Charset) = 0;
  // The family the system's font matching gives for the serif or
  // sans-serif face of the character set's language; empty when it has
  // none (the default).
  virtual std::string LanguageFamily(int32_t /*Charset*/, bool /*Serif*/) { return {}; }
};
// Replaces the source (nullptr restores fontconfig) and empties the cache.
// Lists handed out before stay valid until the next replacement.
void SetFontFamilySource(std::shared_ptr<TFontFamilySource> Source);

// The installed families of a character set (1 every family, 128 Japanese,
// 134 simplified Chinese), without repeats and sorted without regard to case.
// Built once per character set and cached for the process; the caller does
// not own the list.
const TCorvaneStringList& InstalledFontFamilies(int32_t Charset);
// The source's family for the serif or sans-serif face of a character set's
// language (129 Korean, 136 traditional Chinese as well), cached like the
// lists; empty when there is none.
std::string InstalledLanguageFamily(int32_t Charset, bool Serif);

// The built-in dingbats TrueType font (inflated once, kept for the process).
const std::string& BuiltInDingbatsFontData();

}  // namespace engine
