// Glyph-name tables, encodings, the glyph list and the standard widths,
// checked against telling values and against the public data they were
// generated from.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneGlyphNames.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;

// A column holds the glyph's code in that encoding, or -1 where the encoding lacks the glyph:
// "Lslash" is 232 in Standard and 149 in PDFDoc but has no MacRoman or WinAnsi code.
TEST(LatinTable, TellingRowsAndColumns) {
  struct Row {
    const char* name;
    uint16_t unicode;
    int16_t standard, macRoman, winAnsi, pdfDoc;
  };
  const Row rows[] = {
      {"A", 0x0041, 65, 65, 65, 65},
      {"Euro", 0x20AC, -1, -1, 128, 160},
      {"bullet", 0x2022, 183, 165, 149, 128},
      {"Lslash", 0x0141, 232, -1, -1, 149},
      {"quotesingle", 0x0027, 169, 39, 39, 39},
      {"minus", 0x002D, -1, -1, -1, 138},  // deliberately the hyphen's value
      {"space", 0x0020, 32, 32, 32, 32},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TLatinGlyph* g = FindLatinGlyph(r.name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Unicode, r.unicode);
    EXPECT_EQ(g->Standard, r.standard);
    EXPECT_EQ(g->MacRoman, r.macRoman);
    EXPECT_EQ(g->WinAnsi, r.winAnsi);
    EXPECT_EQ(g->PDFDoc, r.pdfDoc);
  }

  // Sorted by name in byte order; each column's codes are distinct.
  const auto latin = LatinGlyphs();
  ASSERT_EQ(latin.size(), 229u);
  EXPECT_STREQ(latin.front().Name, "A");
  EXPECT_STREQ(latin.back().Name, "zero");
  // The comparison is strict, so a repeated name fails as well as a misplaced one. Byte order puts
  // capitals before small letters, which is why "A" opens the table and "zero" closes it.
  for (size_t i = 1; i < latin.size(); ++i) EXPECT_LT(std::string(latin[i - 1].Name), std::string(latin[i].Name));
  // Indexed by kind: Standard, MacRoman, WinAnsi, PDFDoc. The last count equals the table size, so
  // every row must have a PDFDoc code.
  const int expectedCounts[4] = {149, 207, 216, 229};
  for (int32_t kind = 0; kind < 4; ++kind) {
    std::set<int> codes;
    int count = 0;
    for (const TLatinGlyph& g : latin) {
      const int16_t code = kind == 0 ? g.Standard : kind == 1 ? g.MacRoman : kind == 2 ? g.WinAnsi : g.PDFDoc;
      // Must come before the cast to uint8_t below, which would turn -1 into the valid-looking
      // code 255.
      if (code < 0) continue;
      ++count;
      EXPECT_TRUE(codes.insert(code).second) << "kind " << kind << " code " << code;
      // Compares addresses, not contents: the lookup has to return the very row of the table,
      // which is also why the loop takes g by reference.
      EXPECT_EQ(LatinGlyphAtCode(kind, static_cast<uint8_t>(code)), &g);
    }
    EXPECT_EQ(count, expectedCounts[kind]) << "kind " << kind;
  }

  // Indices start at 1, so the first row gives 1 and the last of 229 rows gives 229. That leaves 0
  // free to mean that the name was not found.
  EXPECT_EQ(StandardGlyphIndex("A"), 1);
  EXPECT_EQ(StandardGlyphIndex("zero"), 229);
  EXPECT_EQ(StandardGlyphIndex("Zero"), 0);  // exact, case-sensitive
  EXPECT_EQ(StandardGlyphIndex(""), 0);
  EXPECT_EQ(SymbolGlyphs().size(), 189u);
  EXPECT_EQ(MacExpertGlyphs().size(), 93u);
}

// Pins how each encoding fills codes without a glyph of their own: WinAnsi uses "bullet" from 127
// up, Symbol an empty string, and the others, like an unknown kind, ".notdef".
TEST(EncodingGlyphNames, CodesOfEachKind) {
  struct Case {
    int32_t kind;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {kWinAnsiEncoding, 128, "Euro"},
      {kWinAnsiEncoding, 160, "space"},   // no-break space
      {kWinAnsiEncoding, 173, "hyphen"},  // soft hyphen
      {kWinAnsiEncoding, 129, "bullet"},  // unused code above 126
      {kWinAnsiEncoding, 127, "bullet"},
      {kWinAnsiEncoding, 31, ".notdef"},
      {kWinAnsiEncoding, 32, "space"},
      {kMacRomanEncoding, 202, "space"},
      {kMacRomanEncoding, 240, ".notdef"},  // the Apple logo is not Latin
      {kMacRomanEncoding, 165, "bullet"},
      {kStandardEncoding, 39, "quoteright"},
      {kStandardEncoding, 169, "quotesingle"},
      {kStandardEncoding, 128, ".notdef"},
      {kPDFDocEncoding, 24, "breve"},
      {kPDFDocEncoding, 138, "minus"},
      {kPDFDocEncoding, 173, ".notdef"},
      {kSymbolEncoding, 97, "alpha"},
      {kSymbolEncoding, 160, "Euro"},
      {kSymbolEncoding, 128, ""},  // no glyph: empty, not .notdef
      {kMacExpertEncoding, 97, "Asmall"},
      {kMacExpertEncoding, 190, "AEsmall"},
      {kMacExpertEncoding, 61, "threequartersemdash"},
      {kMacExpertEncoding, 48, "zerooldstyle"},
      {kMacExpertEncoding, 32, "space"},
      {kMacExpertEncoding, 122, ".notdef"},  // Zsmall is outside the carried set
      {99, 65, ".notdef"},                   // unknown kind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
    // A fresh table for each case, so a name left by an earlier kind cannot make a later check
    // pass.
    TGlyphNames names;
    BuildEncodingGlyphNames(c.kind, names);
    EXPECT_EQ(names[c.code], c.name);
  }

  // Here the entries are not glyph names but "U+" and the hexadecimal value: code 97, "alpha"
  // above, becomes "U+03B1". Codes without a glyph stay empty.
  TGlyphNames keys;
  BuildSymbolUnicodeNames(keys);
  EXPECT_EQ(keys[97], "U+03B1");
  EXPECT_EQ(keys[189], "U+F8E6");  // private-use values kept
  EXPECT_EQ(keys[128], "");
}

// A number sets the current code, and each name is stored there and moves it on by one. So 32,
// "space", "A" fills codes 32 and 33.
TEST(EncodingGlyphNames, DifferencesArray) {
  TPDFStructure structure;
  auto* array = new TPDFArray(&structure);
  array->Add(new TPDFNumeric(&structure, 32));
  array->Add(new TPDFName(&structure, "space"));
  array->Add(new TPDFName(&structure, "A"));
  array->Add(new TPDFNumeric(&structure, 300));
  array->Add(new TPDFName(&structure, "x"));  // code 300: ignored
  array->Add(new TPDFNumeric(&structure, 64.6));  // rounded to 65
  array->Add(new TPDFName(&structure, "B"));
  array->Add(new TPDFString(&structure, "skipped"));
  array->Add(new TPDFName(&structure, "C"));  // code 66: the string did not advance
  // A value this large does not fit an integer, and converting it directly would be undefined in
  // C++, so the range has to be dealt with before the conversion.
  array->Add(new TPDFNumeric(&structure, -1e300));
  array->Add(new TPDFName(&structure, "y"));  // far outside: ignored
  // 255 is the last valid code. The name after it is stored, and the next one would land at 256,
  // one past the end of the table.
  array->Add(new TPDFNumeric(&structure, 255));
  array->Add(new TPDFName(&structure, "ydieresis"));
  array->Add(new TPDFName(&structure, "past"));  // code 256: ignored

  TGlyphNames names;
  // The base encoding goes in first because the differences replace only the codes they name;
  // codes 0 and 67 below show base names that survive.
  BuildEncodingGlyphNames(kStandardEncoding, names);
  ApplyDifferences(names, array);
  EXPECT_EQ(names[32], "space");
  EXPECT_EQ(names[33], "A");
  EXPECT_EQ(names[65], "B");
  EXPECT_EQ(names[66], "C");
  EXPECT_EQ(names[67], "C");  // StandardEncoding's own name stays
  EXPECT_EQ(names[255], "ydieresis");
  EXPECT_EQ(names[0], ".notdef");
  // A null array means no differences, so the names already applied must remain.
  ApplyDifferences(names, nullptr);
  EXPECT_EQ(names[65], "B");
  // Freed while the structure its objects were constructed with is still alive, as that is a local
  // destroyed only at the end of the test.
  delete array;
}

// A name is looked up in the list or read as "uni" with groups of four capital hexadecimal digits,
// or "u" with four to six. "uni004100420043" thus splits into 0041, 0042 and 0043, giving "ABC".
// Anything else yields no code points.
TEST(GlyphNameToUnicode, ListNamesAndUnicodeForms) {
  struct Case {
    const char* name;
    std::u32string points;
  };
  const Case cases[] = {
      {"Delta", U"\u2206"},
      {"afii57636", U"\u20AA"},
      {"bullet", U"\u2022"},
      {"minus", U"\u2212"},  // the list's value; only the Latin table says U+002D
      {"A", U"A"},
      {"zukatakana", U"\u30BA"},  // last entry of the list
      {"dalethatafpatah", U"\u05D3"},  // a sequence in the list: its first code point
      {"uni20AC", U"\u20AC"},
      {"uni0041", U"A"},
      {"uni004100420043", U"ABC"},
      {"u1F600", U"\U0001F600"},
      {"u20AC", U"\u20AC"},
      {"u10FFFF", U"\U0010FFFF"},
      {"", U""},
      {"a1", U""},          // a dingbats name, not in the list
      {"uni20ac", U""},     // lower-case digits are not the convention
      {"uni20A", U""},      // not a multiple of four digits
      {"uniD800", U""},     // surrogate
      {"u110000", U""},     // beyond Unicode
      {"u123", U""},        // too short
      {"u1234567", U""},    // too long
      {"[bracket", U""},    // first character between "Z" and "a"
      {"\xC3\xA9t\xC3\xA9", U""},  // first character beyond "z"
      {"Deltax", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GlyphNameToCodePoints(c.name), c.points);
    // The single-value form returns the first code point of the sequence, and 0 when there is
    // none.
    EXPECT_EQ(GlyphNameToUnicode(c.name), c.points.empty() ? 0 : c.points[0]);
  }

  TGlyphNames names;
  // Fills every code with an unlisted name first, so that only the two codes set next have a known
  // value.
  names.fill("nothing-here");
  names[1] = "u1F600";
  names[2] = "Euro";
  TGlyphTexts texts;
  GlyphNamesToUnicodeTexts(names, texts);
  // An unknown name gives a string of one U+0000 character, not an empty string, hence the
  // explicit length of 1.
  EXPECT_EQ(texts[0], std::u16string(1, u'\0'));
  // Beyond U+FFFF the text takes two UTF-16 units: U+1F600 becomes D83D DE00.
  EXPECT_EQ(texts[1], u"\U0001F600");
  EXPECT_EQ(texts[2], u"\u20AC");
}

TEST(GlyphNameToUnicode, ReverseLookup) {
  struct Case {
    char32_t code;
    const char* name;
  };
  const Case cases[] = {
      {0x03B1, "alpha"},   // Symbol table
      {0x0041, "A"},
      {0x002D, "hyphen"},  // first Latin name of U+002D, before "minus"
      {0x2212, "minus"},   // Symbol's minus
      {0x20AC, "Euro"},
      {0xE000, "keep"},    // no name: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is both input and output. A preset value shows whether the call wrote to it, as an
    // unknown code must leave it alone.
    std::string name = "keep";
    UnicodeToGlyphName(c.code, name);
    EXPECT_EQ(name, c.name);
  }
}

// Fonts 1 to 12 are the Latin ones and 13 is Symbol. A name the font's table lacks gets 750, which
// is why "A" in Symbol is 750 while "Alpha" has its real width, 722.
TEST(StandardWidths, TellingValues) {
  struct Case {
    int32_t font;
    const char* name;
    int32_t width;
  };
  const Case cases[] = {
      {5, "A", 667},        {6, "A", 722},       {9, "a", 444},       {10, "W", 1000},
      {11, "A", 611},       {5, "Lslash", 556},  {5, "unknown", 750}, {5, "fraction", 167},
      {8, "fraction", 167}, {1, "Euro", 600},    {7, "Euro", 556},    {12, "Euro", 500},
      {4, "A", 600},        {13, "alpha", 631},  {13, "Euro", 750},   {13, "A", 750},
      {13, "Alpha", 722},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.font << " " << c.name);
    TGlyphNames names;
    names[65] = c.name;
    TGlyphWidths widths{};
    StandardFontWidths(c.font, names, widths);
    EXPECT_EQ(widths[65], c.width);
  }
  TGlyphNames names;
  TGlyphWidths widths;
  // A value no real width would have, so the check below can tell an untouched array from one
  // filled with zeros or with the default width.
  widths.fill(-7);
  StandardFontWidths(14, names, widths);  // ZapfDingbats has no widths here
  StandardFontWidths(0, names, widths);
  EXPECT_EQ(widths[0], -7);

  // These numbers are the font argument of StandardFontWidths. Symbol gives 0 here although its
  // widths are found under 13, because this lookup covers only the Latin fonts.
  EXPECT_EQ(StandardLatinFontIndex("Courier"), 1);
  EXPECT_EQ(StandardLatinFontIndex("Helvetica-BoldOblique"), 7);
  EXPECT_EQ(StandardLatinFontIndex("Times-BoldItalic"), 12);
  EXPECT_EQ(StandardLatinFontIndex("Symbol"), 0);
}

// (code, width, name) of an AFM file's character metrics.
std::vector<std::tuple<int, int, std::string>> ReadAfm(const std::string& path) {
  std::vector<std::tuple<int, int, std::string>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Only metric lines start with "C " at position 0; header and kerning lines are passed over. A
    // file that cannot be opened gives an empty result, not an error.
    if (line.rfind("C ", 0) != 0) continue;
    int code = 0, width = 0;
    std::string name;
    std::istringstream fields(line);
    std::string word;
    // Reads a line such as "C 67 ; WX 722 ; N C ;" word by word, ignoring separators and other
    // keys. Each key consumes its value at once, so the glyph name "C" is not mistaken for the key
    // "C".
    while (fields >> word) {
      if (word == "C") {
        fields >> code;
      } else if (word == "WX") {
        fields >> width;
      } else if (word == "N") {
        fields >> name;
      }
    }
    out.emplace_back(code, width, name);
  }
  return out;
}

const char* const kAfmDir = "/usr/share/fonts/type1/urw-base35/";

TEST(StandardWidths, EqualTheMetricFiles) {
  // The order must follow the font numbers, as font n reads entry n - 1. Note that the bold italic
  // comes before the italic in the first two families but after it in the third.
  const char* const afms[12] = {
      "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
      "NimbusSans-Regular",   "NimbusSans-Bold",   "NimbusSans-BoldItalic",   "NimbusSans-Italic",
      "NimbusRoman-Regular",  "NimbusRoman-Bold",  "NimbusRoman-Italic",      "NimbusRoman-BoldItalic",
  };
  if (!std::ifstream(std::string(kAfmDir) + afms[0] + ".afm")) GTEST_SKIP() << "fonts-urw-base35 not installed";
  for (int32_t font = 1; font <= 12; ++font) {
    std::map<std::string, int> afm;
    // Keyed by name, with the code dropped, because widths are looked up by glyph name and do not
    // depend on the encoding.
    for (const auto& [code, width, name] : ReadAfm(std::string(kAfmDir) + afms[font - 1] + ".afm")) afm[name] = width;
    TGlyphNames names;
    TGlyphWidths widths;
    for (const TLatinGlyph& g : LatinGlyphs()) {
      // One slot is enough: each glyph in turn takes code 0, and its width is read back from the
      // same position.
      names[0] = g.Name;
      StandardFontWidths(font, names, widths);
      const std::string name = g.Name;
      // The metric files lack Euro's standard width, and Helvetica's
      // fraction differs there (278) from the standard metrics (167).
      if (name == "Euro" || (name == "fraction" && font >= 5 && font <= 8)) continue;
      // Checked before the lookup below, since operator[] on a map would insert a missing name
      // with width 0 and hide the real cause.
      ASSERT_TRUE(afm.count(name)) << afms[font - 1] << " " << name;
      EXPECT_EQ(widths[0], afm[name]) << afms[font - 1] << " " << name;
    }
  }

  // The Symbol table: every encoded glyph of the metric file but the Apple
  // logo, with its code and width.
  size_t seen = 0;
  for (const auto& [code, width, name] : ReadAfm(std::string(kAfmDir) + "StandardSymbolsPS.afm")) {
    // A negative code marks a glyph that the font's own encoding does not reach.
    if (code < 0 || name == "apple") continue;
    ++seen;
    const TSymbolGlyph* g = FindSymbolGlyph(name);
    ASSERT_NE(g, nullptr) << name;
    EXPECT_EQ(g->Code, code) << name;
    EXPECT_EQ(g->Width, width) << name;
  }
  // The loop shows that the file's glyphs are in the table; the equal count shows that the table
  // has no others.
  EXPECT_EQ(seen, SymbolGlyphs().size());
}

// The script prints three words per line. For "agl" they are the kind, a glyph name and a
// hexadecimal value; for "std" and "mac" the kind, a decimal code and a glyph name.
TEST(GlyphList, EqualsTheSourceListAndEncodings) {
  const auto run = testsupport::RunProcess(
      {"/usr/bin/python3", std::string(CORVANE_SOURCE_DIR) + "/engine/fonts/tests/data/font_sources.py"});
  if (run.status != 0 || run.out.empty()) GTEST_SKIP() << "python3-fonttools not available";
  std::istringstream in(run.out);
  std::string kind, key, value;
  size_t listNames = 0;
  TGlyphNames standard, macRoman;
  BuildEncodingGlyphNames(kStandardEncoding, standard);
  BuildEncodingGlyphNames(kMacRomanEncoding, macRoman);
  while (in >> kind >> key >> value) {
    if (kind == "agl") {
      ++listNames;
      EXPECT_EQ(GlyphNameToUnicode(key), std::stoul(value, nullptr, 16)) << key;
      const TLatinGlyph* latin = FindLatinGlyph(key);
      // "minus" is exempt because the Latin table gives it U+002D while the list gives U+2212.
      if (latin && key != "minus") { EXPECT_EQ(latin->Unicode, std::stoul(value, nullptr, 16)) << key; }
      const TSymbolGlyph* symbol = FindSymbolGlyph(key);
      if (symbol) { EXPECT_EQ(symbol->Unicode, std::stoul(value, nullptr, 16)) << key; }
      continue;
    }
    // Reached only by the encoding lines, thanks to the continue above; std::stoi would throw on a
    // glyph name.
    const int code = std::stoi(key);
    // Every name the source encodings give is ours where it is a Latin glyph
    // (MacRoman's system glyphs below 32 and its non-Latin ones excepted).
    if (kind == "std") { EXPECT_EQ(standard[code], value) << code; }
    // Code 202 is left out here; CodesOfEachKind expects "space" for it.
    if (kind == "mac" && code >= 32 && FindLatinGlyph(value) && code != 202) { EXPECT_EQ(macRoman[code], value) << code; }
  }
  // Guards against a script that stops early, as the comparisons above would pass on a shortened
  // list.
  EXPECT_EQ(listNames, 4281u);
}

TEST(InstalledFamilies, CachedSortedWithoutRepeats) {
  struct FakeSource : TFontFamilySource {
    int calls = 0;
    std::vector<std::string> Families(int32_t charset) override {
      ++calls;
      // Unsorted on purpose, with an exact repeat, a repeat differing only in case and an empty
      // name. Three families must remain, with the first spelling, "MS Mincho", kept.
      if (charset == 128) return {"MS Mincho", "IPAGothic", "ms mincho", "MS UI Gothic", "", "IPAGothic"};
      return {};
    }
  };
  auto fake = std::make_shared<FakeSource>();
  SetFontFamilySource(fake);
  const TCorvaneStringList& first = InstalledFontFamilies(128);
  const TCorvaneStringList& again = InstalledFontFamilies(128);
  // The same address and a single call to the source show that the list is cached for the charset,
  // not rebuilt.
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(fake->calls, 1);
  ASSERT_EQ(first.Count(), 3);
  EXPECT_EQ(first[0], "IPAGothic");
  EXPECT_EQ(first[1], "MS Mincho");
  EXPECT_EQ(first[2], "MS UI Gothic");
  EXPECT_EQ(InstalledFontFamilies(134).Count(), 0);
  SetFontFamilySource(nullptr);
  EXPECT_EQ(first.Count(), 3);  // still valid after the source is replaced
}

TEST(InstalledFamilies, FromFontconfig) {
  // The source is shared by the whole process, so the default is put back here in case another
  // test left its own in place.
  SetFontFamilySource(nullptr);
  const TCorvaneStringList& all = InstalledFontFamilies(1);
  if (all.Count() == 0) GTEST_SKIP() << "no fonts installed";
  // Uses the list's own comparison, the order its entries are sorted by. A strict result also
  // rules out neighbours that differ only in case.
  for (int32_t i = 1; i < all.Count(); ++i) EXPECT_LT(all.CompareStrings(all[i - 1], all[i]), 0) << all[i];
  // The set-up script installs the URW base fonts, IPA fonts for Japanese
  // and WenQuanYi for simplified Chinese.
  int32_t index = 0;
  EXPECT_TRUE(all.Find("Nimbus Sans", index));
  const TCorvaneStringList& japanese = InstalledFontFamilies(128);
  EXPECT_TRUE(japanese.Find("IPAGothic", index));
  EXPECT_FALSE(japanese.Find("Nimbus Sans", index));
  const TCorvaneStringList& chinese = InstalledFontFamilies(134);
  EXPECT_TRUE(chinese.Find("WenQuanYi Micro Hei", index));
  EXPECT_FALSE(chinese.Find("Nimbus Sans", index));
}

// Reads a big-endian number of up to four bytes: 00 01 00 00 gives 0x00010000. The cast keeps
// bytes from 0x80 up from being sign-extended, and at() throws if the font data is too short.
uint32_t Be(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}

TEST(DingbatsFont, TrueTypeWithTwoCmaps) {
  const std::string& font = BuiltInDingbatsFontData();
  EXPECT_EQ(&font, &BuiltInDingbatsFontData());  // inflated once
  ASSERT_GT(font.size(), 12u);
  EXPECT_EQ(Be(font, 0, 4), 0x00010000u);
  std::map<std::string, uint32_t> tables;
  // The table directory follows the 12-byte header in records of 16 bytes: a four-byte tag, and
  // the table's offset 8 bytes in. Record 2 starts at 12 + 32 = 44 and has its offset at 52.
  for (uint32_t i = 0; i < Be(font, 4, 2); ++i) tables[font.substr(12 + 16 * i, 4)] = Be(font, 12 + 16 * i + 8, 4);
  ASSERT_TRUE(tables.count("head") && tables.count("maxp") && tables.count("cmap") && tables.count("glyf"));
  EXPECT_EQ(Be(font, tables["head"] + 18, 2), 2048u);  // units per em
  EXPECT_EQ(Be(font, tables["maxp"] + 4, 2), 205u);    // glyphs
  const uint32_t cmap = tables["cmap"];
  ASSERT_EQ(Be(font, cmap + 2, 2), 2u);
  // (platform, encoding, format) of each subtable
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> subtables;
  for (uint32_t i = 0; i < 2; ++i) {
    // The records start after a 4-byte header and take 8 bytes each. The offset they hold counts
    // from the start of the cmap table, not of the file, and the subtable begins with its format.
    const uint32_t rec = cmap + 4 + 8 * i;
    subtables.emplace(Be(font, rec, 2), Be(font, rec + 2, 2), Be(font, cmap + Be(font, rec + 4, 4), 2));
  }
  // Platform 1 with encoding 0 is Macintosh Roman, and platform 3 with encoding 0 is the Windows
  // symbol encoding. A set is used so that the order of the subtables does not matter.
  EXPECT_TRUE(subtables.count({1, 0, 0}));
  EXPECT_TRUE(subtables.count({3, 0, 4}));
}

}  // namespace
