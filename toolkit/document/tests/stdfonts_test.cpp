// The standard fonts' metrics, the face map, the encodings and the glyph
// lists, checked against their generators' public sources where installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "PD8bitFont.h"
#include "PDAdobeGlyphList.h"
#include "PDBuiltInFontMap.h"
#include "PDStdFontMap.h"

using namespace toolkit;

// Fixed tables are checked in two ways: single entries against known values, and whole tables for
// sort order, entry counts and agreement with installed metrics files. Each kind of lookup has its
// own answer for a miss: font creation gives null, a width is -1, a glyph's Unicode value and a
// Symbol code are 0, and an unmapped face or an unused encoding slot is an empty string.
TEST(ModelStdFonts, MetricsOfTheStandardFonts) {
  struct Case {
    const char* font;
    const char* glyph;
    int32_t width;
  };
  for (const Case& c : {Case{"Helvetica", "a", 556}, Case{"Times-Roman", "a", 444}, Case{"Helvetica-Bold", "W", 944},
                        Case{"Courier-Oblique", "W", 600}, Case{"Symbol", "alpha", 631},
                        Case{"ZapfDingbats", "a1", 974}, Case{"ZapfDingbats", "space", 278},
                        Case{"Helvetica", "", -1}, Case{"Helvetica", "nosuchglyph", -1}}) {
    auto f = TznBuiltInFont::Create(c.font);
    ASSERT_NE(f, nullptr) << c.font;
    EXPECT_EQ(f->GetWidth(c.glyph), c.width) << c.font << " " << c.glyph;
  }
  // Create matches the standard names exactly, case included. A face name such as Arial has to go
  // through FaceToStandardFont first.
  EXPECT_EQ(TznBuiltInFont::Create("helvetica"), nullptr);
  EXPECT_EQ(TznBuiltInFont::Create("Arial"), nullptr);
  auto sym = TznBuiltInFont::Create("Symbol");
  EXPECT_EQ(sym->GetAscent(), 1010);
  EXPECT_EQ(sym->GetBBox().GetLeft(), -180);
  EXPECT_EQ(sym->GetEncodingName(), "CustomEncoding");
  // The index is the character code: 97, the letter a in ASCII, is alpha in Symbol. In the same
  // way code 39 in Times-Roman below is quoteright, not the straight quote.
  EXPECT_EQ(sym->GetGlyphNames()[97], "alpha");
  auto times = TznBuiltInFont::Create("Times-Roman");
  EXPECT_EQ(times->GetDescent(), -217);
  EXPECT_EQ(times->GetEncodingName(), "StandardEncoding");
  EXPECT_EQ(times->GetGlyphNames()[39], "quoteright");
  // Every width table is sorted in the lookup's byte order.
  for (std::string_view name : kStandardFontNames) {
    auto f = TznBuiltInFont::Create(name);
    const auto& w = f->GetWidths();
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end(),
                               [](const auto& a, const auto& b) { return a.GlyphName < b.GlyphName; }))
        << name;
    // Looking up every row by its own name shows that the search reaches all of them, and that no
    // name appears twice with different widths.
    for (const auto& row : w) EXPECT_EQ(f->GetWidth(row.GlyphName), row.Width);
  }
}

TEST(ModelStdFonts, WidthsEqualTheFontPackagesMetrics) {
  // The AFM files the width tables were generated from.
  const std::map<std::string, std::string> afm = {{"Helvetica", "NimbusSans-Regular.afm"},
                                                  {"Times-Roman", "NimbusRoman-Regular.afm"},
                                                  {"Helvetica-Bold", "NimbusSans-Bold.afm"},
                                                  {"ZapfDingbats", "D050000L.afm"}};
  for (const auto& [font, file] : afm) {
    std::ifstream in("/usr/share/fonts/type1/urw-base35/" + file);
    // The skip returns from the whole test, so one missing file also ends the comparison for the
    // fonts after it.
    if (!in) GTEST_SKIP() << "fonts-urw-base35 not installed";
    auto f = TznBuiltInFont::Create(font);
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
      // Glyph metrics stand on lines such as "C 97 ; WX 556 ; N a ;". Splitting at blanks makes
      // the token after WX the width and the one after N the glyph name; other lines are passed
      // over.
      if (line.rfind("C ", 0) != 0) continue;
      std::istringstream fields(line);
      std::string tok, name;
      int width = -1;
      while (fields >> tok) {
        if (tok == "WX") fields >> width;
        if (tok == "N") fields >> name;
      }
      const int32_t ours = f->GetWidth(name);
      if (ours < 0 || name == "fraction") continue;  // glyphs outside the tables; see the resources notes
      EXPECT_EQ(ours, width) << font << " " << name;
      ++checked;
    }
    // Glyphs without a row are skipped silently above, so this floor makes the test fail if a file
    // yields few or no comparisons.
    EXPECT_GT(checked, 180) << font;
  }
}

TEST(ModelStdFonts, GlyphListsAndSymbolCodes) {
  // Delta gives the increment sign 0x2206, not the Greek capital 0x0394. The second argument picks
  // the list: a96 is found with true and gives 0 with false.
  EXPECT_EQ(LookupGlyphUnicode("Delta", false), 0x2206u);
  // The glyph list gives this name two code points, a letter and a vowel point; the lookup returns
  // the first.
  EXPECT_EQ(LookupGlyphUnicode("dalethatafpatah", false), 0x05D3u);
  EXPECT_EQ(LookupGlyphUnicode("a96", true), 0x2775u);
  EXPECT_EQ(LookupGlyphUnicode("a1", true), 0x2701u);
  EXPECT_EQ(LookupGlyphUnicode("a96", false), 0u);
  EXPECT_EQ(LookupGlyphUnicode("", false), 0u);
  EXPECT_EQ(LookupGlyphUnicode("uni0041", false), 0u);  // list names only
  EXPECT_EQ(UnicodeToSymbolCode(0x03B1), 97);
  // Latin A has no place in Symbol, so the answer is 0, which therefore means "no code".
  EXPECT_EQ(UnicodeToSymbolCode(0x0041), 0);
  EXPECT_EQ(UnicodeToSymbolCode(0x20AC), 160);
  for (uint16_t v : {0x0020, 0x00A0}) EXPECT_EQ(UnicodeToSymbolCode(v), 32);
  // Several code points may share one Symbol code, so going from code back to Unicode is not
  // unique: both the Greek Delta and the increment sign give 68.
  for (uint16_t v : {0x0394, 0x2206}) EXPECT_EQ(UnicodeToSymbolCode(v), 68);
  for (uint16_t v : {0x2044, 0x2215}) EXPECT_EQ(UnicodeToSymbolCode(v), 164);
}

TEST(ModelStdFonts, EncodingsAndFaceMap) {
  struct Case {
    int32_t table;
    int code;
    const char* name;
  };
  for (const Case& c : {Case{etStandard, 0xA4, "fraction"}, Case{etStandard, 0x80, ""}, Case{etMacRoman, 240, "apple"},
                        Case{etWinAnsi, 127, "bullet"}, Case{etWinAnsi, 160, "space"}, Case{etWinAnsi, 173, "hyphen"},
                        Case{etWinAnsi, 0x80, "Euro"}, Case{etSymbol, 160, ""}, Case{etSymbol, 240, ""},
                        Case{etZapfDingbats, 33, "a1"}, Case{etZapfDingbats, 128, ""},
                        Case{etZapfDingbats, 141, ""}, Case{etZapfDingbats, 123, "a97"}, Case{etMacRoman, 198, "Delta"}}) {
    // The tables are indexed directly by code, 0 to 255, and an empty name marks a code without a
    // glyph, such as 0x80 in the standard encoding.
    EXPECT_EQ(GetEncodingTable(c.table)[static_cast<size_t>(c.code)], c.name) << c.table << " " << c.code;
  }
  auto count = [](int32_t table) {
    const auto& t = GetEncodingTable(table);
    return std::count_if(t.begin(), t.end(), [](const std::string& s) { return !s.empty(); });
  };
  EXPECT_EQ(count(etStandard), 149);
  // All codes from 32 to 255 are filled, 256 - 32 = 224, because 127, 160 and 173 carry bullet,
  // space and hyphen.
  EXPECT_EQ(count(etWinAnsi), 224);
  EXPECT_EQ(count(etMacRoman), 223);  // every code from 32 but 127
  EXPECT_EQ(count(etSymbol), 188);
  EXPECT_EQ(count(etZapfDingbats), 188);

  EXPECT_EQ(FaceToStandardFont("Arial,BoldItalic"), "Helvetica-BoldOblique");
  EXPECT_EQ(FaceToStandardFont("TimesNewRomanPSMT"), "Times-Roman");
  // Face names are case-sensitive as well, and an unknown one gives an empty string, not a default
  // font.
  EXPECT_EQ(FaceToStandardFont("arial"), "");
  // The index is used to reach parallel arrays such as kStandardTrueTypeNames, so a mapped name
  // without one would read outside them.
  for (const auto& e : kStdFontMap) EXPECT_GE(StandardFontIndex(e.StandardName), 0) << e.FaceName;
  EXPECT_EQ(kStandardTrueTypeNames[StandardFontIndex("Times-Roman")], "TimesNewRoman");
}
