// Standard-font rows and the choice of installed families, over a family
// list the tests supply.
#include <gtest/gtest.h>

#include <map>

#include "engine/fonts/CorvaneGlyphNames.h"
#include "engine/fonts/CorvaneStandardFonts.h"

namespace {

using namespace engine;

// A font object as the platform offers it: name and style bits.
struct TestFont {
  std::string Name = "Keep";
  uint8_t Style = 4;  // underline, which substitution leaves alone
};

class FamilyList : public TFontFamilySource {
 public:
  using Lists = std::map<int32_t, std::vector<std::string>>;
  using Matches = std::map<std::pair<int32_t, bool>, std::string>;
  explicit FamilyList(Lists lists, Matches matches = {}) : lists_(std::move(lists)), matches_(std::move(matches)) {}
  std::vector<std::string> Families(int32_t charset) override { return lists_[charset]; }
  std::string LanguageFamily(int32_t charset, bool serif) override { return matches_[{charset, serif}]; }

 private:
  Lists lists_;
  Matches matches_;
};

class StandardFonts : public testing::Test {
 protected:
  void Install(FamilyList::Lists lists, FamilyList::Matches matches = {}) {
    SetFontFamilySource(std::make_shared<FamilyList>(std::move(lists), std::move(matches)));
  }
  void TearDown() override { SetFontFamilySource(nullptr); }
};

TEST_F(StandardFonts, Rows) {
  struct Case {
    const char* name;
    int32_t row;
  };
  const Case cases[] = {
      {"Helvetica-Bold", 6}, {"Helvetica", 5},    {"Arial,BoldItalic", 7}, {"Symbol", 13},
      {"MyFont", 0},         {"", 0},             {"Times-Roman", 9},      {"ZapfDingbats", 14},
      {"Courier", 1},        {"CourierNewPS", 1}, {"Arial,BoldMT,Bold", 6},  // a bold alias in the bold row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StandardFontRow(c.name), c.row);
  }
  EXPECT_STREQ(StandardFontInfo(7).Substitute, "Arial,BoldItalic");
  EXPECT_EQ(StandardFontInfo(9).Ascent, 683);
  EXPECT_EQ(StandardFontInfo(9).Descent, -217);
  EXPECT_STREQ(StandardFontInfo(15).Substitute, "");
}

TEST_F(StandardFonts, BaseFontToInstalledFamily) {
  Install({{1,
            {"Arial", "Arial Black", "Courier New", "Foo Sans", "Garamond", "Garamond Bold", "Times New Roman",
             "Zed-Mono"}}});
  struct Case {
    const char* name;
    uint32_t flags;
    const char* family;
    uint8_t style;  // bold 1, italic 2
  };
  const Case cases[] = {
      {"ABCDEF+Arial-BoldItalicMT", 0, "Arial", 3},
      {"ArialMT-BoldItalic", 0, "Arial", 3},  // "MT" goes, the style stays
      {"ArialMT", 0, "Arial", 0},
      {"TimesNewRoman,Bold", 0, "Times New Roman", 1},
      {"Helvetica-BoldOblique", 0, "Arial", 3},
      {"Courier-Oblique", 0, "Courier New", 2},
      // Standard names whose rewritten form the table does not list.
      {"Times-Roman", 0, "Times New Roman", 0},
      {"Times-Bold", 0, "Times New Roman", 1},
      {"Times-BoldItalic", 0, "Times New Roman", 3},
      {"Arial,BoldMT,Bold", 0, "Arial", 1},
      {"Garamond-Bold", 0, "Garamond Bold", 1},  // a family of the bold face
      {"Garamond-Italic", 0, "Garamond", 2},
      {"GaramondItalic", 0, "Garamond", 2},  // family name + "Italic"
      {"FooSans", 0, "Foo Sans", 0},         // blanks removed
      {"ZedMono", 0, "Zed-Mono", 0},         // blanks and hyphens removed
      {"Zed-Mono", 0, "Zed-Mono", 0},
      {"XYZABC+FooSans+Extra", 0, "Foo Sans", 0},
      {"abcdef+FooSans", 0, "Arial", 0},  // not a subset tag: cut at "+"
      {"NoSuchFont", 2 | 64, "Times New Roman", 2},
      {"NoSuchFont,Bold", 1, "Courier", 1},  // the flags' face in the name's style
      {"NoSuchFont-BoldItalic", 2, "Times New Roman", 3},
      {"NoSuchFont,Bold", 64, "Arial", 3},
      {"NoSuchFont", 3, "Times New Roman", 0},  // serif wins over fixed pitch
      {"", 0, "Arial", 0},
      {"Symbol", 0, "Symbol", 0},  // a symbol face, not a text face without its signs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFont font;
    MapBaseFontToSystemFont(font, c.name, c.flags);
    EXPECT_EQ(font.Name, c.family);
    EXPECT_EQ(font.Style, c.style | 4);
  }
}

// Names as word processors write them: blanks, commas, hyphens, style words
// with or without a separator, foundry suffixes and subset tags. None of
// the families is installed under its own name, and the flags say neither
// serif nor fixed pitch, so only the name can find the face.
TEST_F(StandardFonts, NamesWithBlanksAndStyleWordsFindTheirFaces) {
  Install({{1, {"DejaVu Sans", "Liberation Serif", "Nimbus Sans Narrow"}}});
  struct Case {
    const char* name;
    const char* family;
    uint8_t style;  // bold 1, italic 2
  };
  const Case cases[] = {
      {"Times New Roman", "Times New Roman", 0},
      {"Times New Roman,Bold", "Times New Roman", 1},
      {"Times New Roman,BoldItalic", "Times New Roman", 3},
      {"ABCDEF+Times New Roman,Italic", "Times New Roman", 2},
      {"Times New Roman Bold", "Times New Roman", 1},  // a style word after a blank
      {"TimesNewRomanPSMT", "Times New Roman", 0},
      {"TimesNewRomanPS-BoldItalicMT", "Times New Roman", 3},
      {"TimesNewRomanBold", "Times New Roman", 1},
      {"Times,Bold", "Times New Roman", 1},  // Times under a comma style the table lacks
      {"Times-Roman,Italic", "Times New Roman", 2},
      {"Courier New", "Courier New", 0},
      {"Courier New,Italic", "Courier New", 2},
      {"CourierNewPSMT", "Courier New", 0},
      {"Courier,BoldItalic", "Courier New", 3},
      {"Helvetica Bold", "Arial", 1},
      {"Arial Narrow", "Arial Narrow", 0},
      {"Arial Narrow,Bold", "Arial Narrow", 1},
      {"ArialNarrow-BoldItalic", "Arial Narrow", 3},
      {"Helvetica-Narrow", "Arial Narrow", 0},
      {"DejaVu Sans,Bold", "DejaVu Sans", 1},  // an installed family, blanks in both
      {"DejaVuSansBold", "DejaVu Sans", 1},
      {"DejaVuSans-Regular", "DejaVu Sans", 0},
      {"Kobold", "Arial", 0},  // "bold" inside a word is no style
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFont font;
    MapBaseFontToSystemFont(font, c.name, 32);
    EXPECT_EQ(font.Name, c.family);
    EXPECT_EQ(font.Style, c.style | 4);
  }
}

TEST_F(StandardFonts, CoreFamiliesCountAsInstalled) {
  // The platform stands the core families in with metric-compatible fonts.
  Install({{1, {"Liberation Sans", "Nimbus Roman"}}});
  TestFont font;
  MapBaseFontToSystemFont(font, "Helvetica-Bold", 0);
  EXPECT_EQ(font.Name, "Arial");
  EXPECT_EQ(font.Style, 1 | 4);
  MapBaseFontToSystemFont(font, "Times-Italic", 0);
  EXPECT_EQ(font.Name, "Times New Roman");
  EXPECT_EQ(font.Style, 2 | 4);
}

TEST_F(StandardFonts, CJKFamilies) {
  using L = TCJKLanguage;
  constexpr bool kSerif = true, kSans = false;
  const std::vector<std::string> ipa = {"Droid Sans Fallback", "IPAGothic", "IPAMincho"};
  struct Case {
    const char* what;
    FamilyList::Lists lists;
    FamilyList::Matches matches;  // the system's choice per language and face
    L language;
    bool serif;
    const char* choice;
  };
  const Case cases[] = {
      {"Windows names", {{128, {"MS Mincho", "ms ui gothic", "Meiryo"}}}, {}, L::Japanese, kSans, "MS UI Gothic"},
      {"Windows names, serif", {{128, {"MS Mincho", "MS UI Gothic"}}}, {}, L::Japanese, kSerif, "MS Mincho"},
      {"Mincho only", {{128, {"MS Mincho", "Meiryo"}}}, {}, L::Japanese, kSans, "MS Mincho"},
      {"Windows Chinese", {{134, {"MS Mincho", "SimHei", "SimSun"}}}, {}, L::SimplifiedChinese, kSans, "SimHei"},
      {"Windows Chinese, serif", {{134, {"SimHei", "SimSun"}}}, {}, L::SimplifiedChinese, kSerif, "SimSun"},
      {"no serif Windows family", {{134, {"Microsoft YaHei", "SimHei"}}}, {}, L::SimplifiedChinese, kSerif,
       "Microsoft YaHei"},
      // A family of CJK glyphs only sorts first; the system's choice for the
      // language is taken instead, serif for a serif name.
      {"system choice", {{128, ipa}}, {{{128, kSans}, "IPAGothic"}, {{128, kSerif}, "IPAMincho"}}, L::Japanese,
       kSans, "IPAGothic"},
      {"system choice, serif", {{128, ipa}}, {{{128, kSans}, "IPAGothic"}, {{128, kSerif}, "IPAMincho"}},
       L::Japanese, kSerif, "IPAMincho"},
      {"system choice in the list's spelling", {{128, ipa}}, {{{128, kSans}, "ipagothic"}}, L::Japanese, kSans,
       "IPAGothic"},
      {"system choice outside the language", {{128, ipa}}, {{{128, kSans}, "DejaVu Sans"}}, L::Japanese, kSans,
       "Droid Sans Fallback"},
      {"Korean", {{129, {"Droid Sans Fallback", "UnBatang", "UnDotum"}}},
       {{{129, kSans}, "UnDotum"}, {{129, kSerif}, "UnBatang"}}, L::Korean, kSerif, "UnBatang"},
      {"Korean Windows names", {{129, {"Batang", "Gulim"}}}, {}, L::Korean, kSans, "Gulim"},
      {"traditional Chinese", {{136, {"AR PL UMing TW", "Droid Sans Fallback"}}},
       {{{136, kSerif}, "AR PL UMing TW"}}, L::TraditionalChinese, kSerif, "AR PL UMing TW"},
      {"no Korean family: the Chinese choice", {{134, {"WenQuanYi Micro Hei"}}}, {}, L::Korean, kSans,
       "WenQuanYi Micro Hei"},
      {"Linux names", {{128, {"IPAGothic", "IPAMincho"}}}, {}, L::Japanese, kSans, "IPAGothic"},
      {"Linux Chinese", {{128, {"IPAGothic"}}, {134, {"IPAGothic", "WenQuanYi Micro Hei"}}}, {},
       L::SimplifiedChinese, kSans, "WenQuanYi Micro Hei"},
      {"only Japanese families claim Chinese", {{128, {"IPAGothic"}}, {134, {"IPAGothic"}}}, {},
       L::SimplifiedChinese, kSans, "IPAGothic"},
      {"none installed", {}, {}, L::Japanese, kSans, "Keep"},
      {"none installed, Korean", {}, {}, L::Korean, kSerif, "Keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(c.lists, c.matches);
    TestFont font;
    ChooseCJKFont(font, c.language, c.serif);
    EXPECT_EQ(font.Name, c.choice);
    EXPECT_EQ(font.Style, 4);
  }
  // The Japanese and Chinese operations are the sans-serif choice unless
  // asked for serif.
  Install({{128, {"MS Mincho", "MS UI Gothic"}}, {134, {"SimHei", "SimSun"}}});
  TestFont japanese, chinese;
  ChooseJapaneseFont(japanese);
  ChooseChineseFont(chinese, true);
  EXPECT_EQ(japanese.Name, "MS UI Gothic");
  EXPECT_EQ(chinese.Name, "SimSun");
}

TEST_F(StandardFonts, SerifCJKNames) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool serif;
  };
  const Case cases[] = {
      {"Ryumin-Light", 0, true},       {"HeiseiMin-W3", 0, true},        {"KozMinPr6N-Regular", 0, true},
      {"STSong-Light", 0, true},       {"MSung-Light", 0, true},         {"SimSun", 0, true},
      {"HYSMyeongJo-Medium", 0, true}, {"AdobeMingStd-Light", 0, true},  {"Batang", 0, true},
      {"GothicBBB-Medium", 2, false},  {"HeiseiKakuGo-W5", 0, false},    {"KozGoPr6N-Medium", 2, false},
      {"STHeiti-Regular", 0, false},   {"MHei-Medium", 0, false},        {"HYGoThic-Medium", 0, false},
      {"Meiryo", 0, false},            {"Meiryo", 2, true},  // neither kind named: the Serif flag decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSerifCJKFont(c.name, c.flags), c.serif);
  }
}

TEST_F(StandardFonts, CJKStyle) {
  struct Case {
    const char* name;
    uint8_t style;
  };
  const Case cases[] = {
      {"HeiseiKakuGo-W5,BoldItalic", 3}, {"HeiseiKakuGo-W5,Bold", 1}, {"HeiseiMin-W3xxx,Italic", 2},
      {"SimSun,Bold", 4 | 8},            {"HeiseiKakuGo-W5", 4 | 8},  {"HeiseiKakuGo-W5-Bold", 4 | 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFont font;
    font.Style = 4 | 8;  // underline and strike-out stay
    ApplyCJKStyle(font, c.name);
    EXPECT_EQ(font.Name, "Keep");
    EXPECT_EQ(font.Style, c.style == (4 | 8) ? c.style : (c.style | 4 | 8));
  }
}

}  // namespace
