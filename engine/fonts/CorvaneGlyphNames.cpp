/*
 * Maps glyph names to character codes, Unicode values and widths, and lists installed font
 * families. An encoding's 256 names come from BuildEncodingGlyphNames, ApplyDifferences overwrites
 * some of them, and the resulting array can then be turned into texts or widths. Unicode lookups
 * ask the inflated glyph list first and parse "uni" and "u" names after that. Tables and resources
 * are built on first use and kept; family lists sit in one mutex-guarded cache that
 * SetFontFamilySource resets.
 */
#include "CorvaneGlyphNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"
#include "platform/PlatFontList.h"

namespace engine {
namespace {

// A binary search, so rows must be sorted by Name in byte order or existing names are missed.
template <typename Row>
const Row* FindByName(std::span<const Row> rows, std::string_view name) {
  auto it = std::lower_bound(rows.begin(), rows.end(), name,
                             [](const Row& row, std::string_view n) { return std::string_view(row.Name) < n; });
  return (it != rows.end() && std::string_view(it->Name) == name) ? &*it : nullptr;
}

int16_t CodeIn(const TLatinGlyph& g, int32_t kind) {
  switch (kind) {
    case kStandardEncoding: return g.Standard;
    case kMacRomanEncoding: return g.MacRoman;
    case kWinAnsiEncoding: return g.WinAnsi;
    case kPDFDocEncoding: return g.PDFDoc;
    default: return -1;
  }
}

// Code-to-glyph tables of the four Latin encodings.
const std::array<std::array<const TLatinGlyph*, 256>, 4>& LatinCodeTables() {
  // Kinds 0 to 3 double as row numbers, so the four encoding constants must keep these values.
  // Codes without a glyph stay null.
  static const auto tables = [] {
    std::array<std::array<const TLatinGlyph*, 256>, 4> t{};
    for (int32_t kind = 0; kind < 4; ++kind)
      for (const TLatinGlyph& g : LatinGlyphs()) {
        const int16_t code = CodeIn(g, kind);
        if (code >= 0 && code <= 255) t[kind][code] = &g;
      }
    return t;
  }();
  return tables;
}

// The inflated glyph list: a 58-entry index of 24-bit little-endian 1-based
// positions by first character "A".."z", then entries of a length byte, the
// name and a 16-bit little-endian value, sorted by name.
constexpr size_t kGlyphListIndexSize = 58 * 3;

const std::string& GlyphList() {
  static const std::string data = FlateDecompressText(FindResourceData(kResGlyphList));
  return data;
}

}  // namespace

char32_t GlyphListValue(std::string_view name) {
  if (name.empty()) return 0;
  const uint8_t first = static_cast<uint8_t>(name[0]);
  if (first < 'A' || first > 'z') return 0;
  const std::string& list = GlyphList();
  if (list.size() < kGlyphListIndexSize) return 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(list[i]); };
  // 'C' is 2 past 'A', so its slot starts at byte 6; bytes 10, 1, 0 there give 10 + 256 = 266, and
  // the walk starts at offset 265.
  const size_t slot = static_cast<size_t>(first - 'A') * 3;
  size_t pos = byte(slot) | (size_t{byte(slot + 1)} << 8) | (size_t{byte(slot + 2)} << 16);
  if (pos == 0) return 0;
  --pos;  // the index is 1-based
  while (pos < list.size()) {
    const size_t len = byte(pos);
    // A name of 5 bytes takes 1 + 5 + 2 = 8 bytes; an entry that would pass the end stops the walk
    // before it is read.
    if (len == 0 || pos + 1 + len + 2 > list.size()) return 0;
    const std::string_view entry(list.data() + pos + 1, len);
    if (static_cast<uint8_t>(entry[0]) != first) return 0;
    if (entry == name) return byte(pos + 1 + len) | (char32_t{byte(pos + 2 + len)} << 8);
    pos += 1 + len + 2;
  }
  return 0;
}

namespace {

int HexDigit(char c) {
  // Glyph names use upper-case hexadecimal digits only.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty run succeeds with 0. Callers pass four to six digits, so 32 bits cannot overflow; on
// failure value holds a partial result to be discarded.
bool ParseHex(std::string_view digits, char32_t& value) {
  value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<char32_t>(d);
  }
  return true;
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The "uniXXXX[XXXX...]" and "uXXXX[XX]" forms of glyph names.
std::u32string ParseUnicodeName(std::string_view name) {
  std::u32string out;
  if (name.size() > 3 && name.substr(0, 3) == "uni") {
    const std::string_view digits = name.substr(3);
    // "uni20AC0308" gives U+20AC and U+0308. One bad group or a leftover digit rejects the whole
    // name rather than yielding part of it.
    if (digits.size() % 4 != 0) return {};
    for (size_t i = 0; i < digits.size(); i += 4) {
      char32_t v = 0;
      if (!ParseHex(digits.substr(i, 4), v) || IsSurrogate(v)) return {};
      out.push_back(v);
    }
    return out;
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    char32_t v = 0;
    if (!ParseHex(name.substr(1), v) || IsSurrogate(v) || v > 0x10FFFF) return {};
    out.push_back(v);
  }
  return out;
}

// U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits 0x200 give
// 0xDE00.
void AppendUtf16(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// The order matters: StandardLatinFontIndex returns position plus one, and StandardFontWidths
// picks a row of kStandardWidths with it. "Helvetica" at position 4 is font 5, row 4.
constexpr const char* kStandardLatinFonts[12] = {
    "Courier",   "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica", "Helvetica-Bold",        "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",          "Times-Italic",        "Times-BoldItalic",
};

class TFontconfigFamilies final : public TFontFamilySource {
 public:
  std::vector<std::string> Families(int32_t Charset) override { return plat::InstalledFontFamilyNames(Charset); }
  std::string LanguageFamily(int32_t Charset, bool Serif) override { return plat::LanguageFamilyName(Charset, Serif); }
};

// Lock guards the other fields. Lists are held by pointer, so a reference handed out survives both
// growth of the map and the move to Retired.
struct TFamilyCache {
  std::mutex Lock;
  std::shared_ptr<TFontFamilySource> Source = std::make_shared<TFontconfigFamilies>();
  std::map<int32_t, std::unique_ptr<TCorvaneStringList>> Lists;
  std::map<std::pair<int32_t, bool>, std::string> LanguageFamilies;
  // Lists of replaced sources, kept so that references handed out stay valid.
  std::vector<std::unique_ptr<TCorvaneStringList>> Retired;
};

TFamilyCache& FamilyCache() {
  static TFamilyCache cache;
  return cache;
}

}  // namespace

std::span<const TLatinGlyph> LatinGlyphs() { return {kLatinGlyphs, kLatinGlyphCount}; }
std::span<const TSymbolGlyph> SymbolGlyphs() { return {kSymbolGlyphs, kSymbolGlyphCount}; }
std::span<const TExpertGlyph> MacExpertGlyphs() { return {kMacExpertGlyphs, kMacExpertGlyphCount}; }

const TLatinGlyph* FindLatinGlyph(std::string_view Name) { return FindByName(LatinGlyphs(), Name); }
const TSymbolGlyph* FindSymbolGlyph(std::string_view Name) { return FindByName(SymbolGlyphs(), Name); }

const TLatinGlyph* LatinGlyphAtCode(int32_t Kind, uint8_t Code) {
  if (Kind < kStandardEncoding || Kind > kPDFDocEncoding) return nullptr;
  return LatinCodeTables()[Kind][Code];
}

void BuildEncodingGlyphNames(int32_t Kind, TGlyphNames& Names) {
  if (Kind == kSymbolEncoding) {
    Names.fill(std::string());
    for (const TSymbolGlyph& g : SymbolGlyphs())
      if (g.Code >= 0 && g.Code <= 255) Names[g.Code] = g.Name;
    return;
  }
  std::array<const char*, 256> byCode{};
  if (Kind == kMacExpertEncoding) {
    for (const TExpertGlyph& g : MacExpertGlyphs())
      if (g.Code >= 0 && g.Code <= 255) byCode[g.Code] = g.Name;
  } else if (Kind >= kStandardEncoding && Kind <= kPDFDocEncoding) {
    for (int code = 0; code < 256; ++code)
      if (const TLatinGlyph* g = LatinCodeTables()[Kind][code]) byCode[code] = g->Name;
  }
  for (int code = 0; code < 256; ++code) {
    if (byCode[code]) {
      Names[code] = byCode[code];
    } else if (Kind == kWinAnsiEncoding) {
      // Unassigned WinAnsi codes from 33 up become a bullet, except 160 and 173, which stand for
      // space and hyphen.
      Names[code] = code < 33 ? ".notdef" : code == 160 ? "space" : code == 173 ? "hyphen" : "bullet";
    } else if (Kind == kMacRomanEncoding && code == 202) {
      Names[code] = "space";
    } else {
      Names[code] = ".notdef";
    }
  }
}

void BuildSymbolUnicodeNames(TGlyphNames& Names) {
  static const char kHex[] = "0123456789ABCDEF";
  Names.fill(std::string());
  for (const TSymbolGlyph& g : SymbolGlyphs()) {
    if (g.Code < 0 || g.Code > 255) continue;
    std::string key = "U+";
    // Takes four bits at a time from the top: 0x3B1 gives 0, 3, B, 1 and so "U+03B1", zero-padded
    // to the fixed four digits.
    for (int shift = 12; shift >= 0; shift -= 4) key.push_back(kHex[(g.Unicode >> shift) & 0xF]);
    Names[g.Code] = key;
  }
}

// A number sets the code and each name after it takes the next one: 96, /grave, /a puts "grave" at
// 96 and "a" at 97. Items of other kinds are skipped without moving the code.
void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences, const TPDFLookupEvent& Lookup) {
  if (!Differences) return;
  // Kept as a double so that huge or odd numbers from the file cannot
  // overflow; only codes 0..255 are ever stored.
  double code = 0;
  for (TPDFObject* value : Differences->Items()) {
    const TPDFObject* item = PDFResolve(value, Lookup);
    if (const auto* number = dynamic_cast<const TPDFNumeric*>(item)) {
      code = std::nearbyint(number->Value());
    } else if (const auto* name = dynamic_cast<const TPDFName*>(item)) {
      if (code >= 0 && code <= 255) Names[static_cast<size_t>(code)] = name->Value();
      code += 1;
    }
  }
}

std::u32string GlyphNameToCodePoints(std::string_view Name) {
  if (const char32_t v = GlyphListValue(Name)) return std::u32string(1, v);
  return ParseUnicodeName(Name);
}

char32_t GlyphNameToUnicode(std::string_view Name) {
  if (const char32_t v = GlyphListValue(Name)) return v;
  const std::u32string parsed = ParseUnicodeName(Name);
  return parsed.empty() ? 0 : parsed[0];
}

void GlyphNamesToUnicodeTexts(const TGlyphNames& Names, TGlyphTexts& Texts) {
  for (size_t i = 0; i < Names.size(); ++i) {
    Texts[i].clear();
    const std::u32string points = GlyphNameToCodePoints(Names[i]);
    if (points.empty()) Texts[i].push_back(u'\0');
    for (char32_t c : points) AppendUtf16(c, Texts[i]);
  }
}

// Latin glyphs are tried first, so a character in both tables gets its Latin name. Name keeps its
// old value when neither table has Code.
void UnicodeToGlyphName(char32_t Code, std::string& Name) {
  for (const TLatinGlyph& g : LatinGlyphs())
    if (g.Unicode == Code) {
      Name = g.Name;
      return;
    }
  for (const TSymbolGlyph& g : SymbolGlyphs())
    if (g.Unicode == Code) {
      Name = g.Name;
      return;
    }
}

// Fonts 1 to 12 are the Latin ones and 13 uses the Symbol table; for other numbers Widths is left
// untouched.
void StandardFontWidths(int32_t FontIndex, const TGlyphNames& Names, TGlyphWidths& Widths) {
  constexpr int32_t kUnknownWidth = 750;
  if (FontIndex >= 1 && FontIndex <= 12) {
    const int16_t* row = kStandardWidths[FontIndex - 1];
    for (size_t i = 0; i < Names.size(); ++i) {
      const int32_t index = StandardGlyphIndex(Names[i]);
      // The glyph index is 1-based with 0 for unknown: index 5 reads row[4], and 0 takes the
      // default 750.
      Widths[i] = index > 0 ? row[index - 1] : kUnknownWidth;
    }
  } else if (FontIndex == 13) {
    for (size_t i = 0; i < Names.size(); ++i) {
      const TSymbolGlyph* g = FindSymbolGlyph(Names[i]);
      Widths[i] = g ? g->Width : kUnknownWidth;
    }
  }
}

int32_t StandardLatinFontIndex(std::string_view FontName) {
  for (int32_t i = 0; i < 12; ++i)
    if (FontName == kStandardLatinFonts[i]) return i + 1;
  return 0;
}

int32_t StandardGlyphIndex(std::string_view Name) {
  const TLatinGlyph* g = FindLatinGlyph(Name);
  // The row's distance from the array start is its position, so the columns of kStandardWidths
  // must follow the order of kLatinGlyphs.
  return g ? static_cast<int32_t>(g - kLatinGlyphs) + 1 : 0;
}

void SetFontFamilySource(std::shared_ptr<TFontFamilySource> Source) {
  TFamilyCache& cache = FamilyCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  cache.Source = Source ? std::move(Source) : std::make_shared<TFontconfigFamilies>();
  // Callers may still hold references from InstalledFontFamilies, so the lists move to Retired
  // instead of being freed. Language families were returned by value and can simply be cleared.
  for (auto& [charset, list] : cache.Lists) cache.Retired.push_back(std::move(list));
  cache.Lists.clear();
  cache.LanguageFamilies.clear();
}

const TCorvaneStringList& InstalledFontFamilies(int32_t Charset) {
  TFamilyCache& cache = FamilyCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  // The lock stays held while the source answers, so a Families override must not call back into
  // this cache: std::mutex is not recursive.
  std::unique_ptr<TCorvaneStringList>& slot = cache.Lists[Charset];
  if (!slot) {
    auto list = std::make_unique<TCorvaneStringList>();
    // Sorted without duplicates: a family that several fonts share, in any
    // case, is listed once.
    list->SetSorted(true);
    for (const std::string& family : cache.Source->Families(Charset))
      if (!family.empty()) list->Add(family);
    slot = std::move(list);
  }
  return *slot;
}

std::string InstalledLanguageFamily(int32_t Charset, bool Serif) {
  TFamilyCache& cache = FamilyCache();
  std::lock_guard<std::mutex> lock(cache.Lock);
  const auto key = std::make_pair(Charset, Serif);
  auto it = cache.LanguageFamilies.find(key);
  // An empty answer is cached too, so the source is asked once per pair until it is replaced.
  if (it == cache.LanguageFamilies.end()) it = cache.LanguageFamilies.emplace(key, cache.Source->LanguageFamily(Charset, Serif)).first;
  return it->second;
}

const std::string& BuiltInDingbatsFontData() {
  static const std::string data = FlateDecompressText(FindResourceData(kResDingbatsFont));
  return data;
}

}  // namespace engine
