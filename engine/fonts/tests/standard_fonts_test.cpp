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
  explicit FamilyList(std::map<int32_t, std::vector<std::string>> lists) : lists_(std::move(lists)) {}
  std::vector<std::string> Families(int32_t charset) override { return lists_[charset]; }

 private:
  std::map<int32_t, std::vector<std::string>> lists_;
};

class StandardFonts : public testing::Test {
 protected:
  void Install(std::map<int32_t, std::vector<std::string>> lists) {
    SetFontFamilySource(std::make_shared<FamilyList>(std::move(lists)));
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
      {"NoSuchFont,Bold", 1, "Courier", 0},  // the name's style is not applied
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
  struct Case {
    const char* what;
    std::vector<std::string> japanese, chinese;
    const char* japaneseChoice;
    const char* chineseChoice;
  };
  const Case cases[] = {
      {"Windows names", {"MS Mincho", "ms ui gothic", "Meiryo"}, {"MS Mincho", "SimHei", "SimSun"}, "MS UI Gothic",
       "SimSun"},
      {"Mincho only", {"MS Mincho", "Meiryo"}, {"Microsoft YaHei", "SimHei"}, "MS Mincho", "Microsoft YaHei"},
      {"Linux names", {"IPAGothic", "IPAMincho"}, {"IPAGothic", "WenQuanYi Micro Hei"},
       "IPAGothic", "WenQuanYi Micro Hei"},
      {"only Japanese families claim Chinese", {"IPAGothic"}, {"IPAGothic"}, "IPAGothic", "IPAGothic"},
      {"none installed", {}, {}, "Keep", "Keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install({{128, c.japanese}, {134, c.chinese}});
    TestFont japanese, chinese;
    ChooseJapaneseFont(japanese);
    ChooseChineseFont(chinese);
    EXPECT_EQ(japanese.Name, c.japaneseChoice);
    EXPECT_EQ(chinese.Name, c.chineseChoice);
    EXPECT_EQ(japanese.Style, 4);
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
