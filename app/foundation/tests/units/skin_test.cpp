// The skin file: colour texts, the built-in skin, reading defaults, the
// start-up search with its fallbacks, and the apply routines.
#include <gtest/gtest.h>

#include "ModuleSkin.h"
#include "TestEnv.h"
#include "VoUtilsUnit.h"
#include "platform/PlatText.h"

namespace {

using app::TModuleSkin;
using plat::TColor;

// A "#" text is in red, green, blue order and TColor keeps red in the lowest byte, so #984807
// becomes 0x00074898. A "$" text already has the TColor order, and its top byte FF is dropped. In
// "#12345" the blue part is the single digit 5, which gives 0x00053412. Unknown texts raise no
// error but end as black or white: "red" gives 0 and "purple" 0xFFFFFF. Blanks are not trimmed, so
// "clNone " is no longer the none colour.
TEST(SkinColours, TextToColorTable) {
  const struct {
    const char* Text;
    TColor Expected;
  } cases[] = {
      {"#984807", 0x00074898},   {"$00074898", 0x00074898}, {"$FF074898", 0x00074898},
      {"clnone", plat::clNone},  {"clNone", plat::clNone},  {"CLNONE", plat::clNone},
      {"clNone ", 0xFFFFFF},     {"red", 0},                {"#FFF", 0},
      {"", 0},                   {"purple", 0xFFFFFF},      {"#GG0000", 0},
      {"#12345", 0x00053412},    {" #984807", 0xFFFFFF},    {"#FFFFFF", 0xFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(TModuleSkin::TextToColor(std::string(c.Text)), c.Expected) << c.Text;
}

// "True" counts in any case shown here, and so does a number other than zero, even a negative one.
// Other words, "yes" among them, are false, as is the empty text.
TEST(SkinColours, BooleanTexts) {
  EXPECT_TRUE(TModuleSkin::TextToBool(u"True"));
  EXPECT_TRUE(TModuleSkin::TextToBool(u"TRUE"));
  EXPECT_TRUE(TModuleSkin::TextToBool(u"-3"));
  EXPECT_FALSE(TModuleSkin::TextToBool(u"false"));
  EXPECT_FALSE(TModuleSkin::TextToBool(u"0"));
  EXPECT_FALSE(TModuleSkin::TextToBool(u"yes"));
  EXPECT_FALSE(TModuleSkin::TextToBool(u""));
}

TEST(BuiltInSkin, LengthOrderAndValues) {
  const std::string text = app::DefaultSkinText;
  // The exact length makes any edit of the built-in text fail here, so this number has to change
  // together with it.
  EXPECT_EQ(text.size(), 2817u);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><XMLModuleSkin>\t<Header>", 0), 0u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  size_t last = 0;
  for (const char* s : {"<Header>", "<General>", "<Office>", "<Background>", "<Button>", "<Caption>", "<Panel>",
                        "<Label>", "<InfoPanel>", "<Grid>"}) {
    // Each search starts at the previous hit, so a section out of order is not found. An element
    // of the same name sits behind two tabs; the search would stop at the second one, and the
    // check below would then see a tab before it.
    const size_t p = text.find(std::string("\t") + s, last);
    ASSERT_NE(p, std::string::npos) << s;
    EXPECT_NE(text[p - 1], '\t') << s;  // a section, not an element
    last = p;
  }
  EXPECT_LT(text.find("<Style/>"), text.find("<Transparent>"));
  EXPECT_LT(text.find("<Transparent>"), text.find("<Use>"));

  // A new TModuleSkin already carries the built-in skin; nothing has to be loaded before its
  // values can be read.
  TModuleSkin skin;
  EXPECT_EQ(skin.Root->Header().GetDefautFont(), u"Arial");
  EXPECT_EQ(skin.Root->Header().GetDefautFontSize(), 8);
  EXPECT_EQ(skin.Root->Button().GetColor(), u"#EEDDBA");
  EXPECT_EQ(skin.Root->Caption().GetBorderColor(), u"clnone");
  EXPECT_EQ(skin.Root->General().GetRoundedPanelColor(), u"#EEDDBA");
  EXPECT_EQ(skin.Root->Office().GetUse(), u"True");
}

// Reading never fails on a missing or odd value; it falls back to a default that depends on the
// field. The size "word" becomes 8 and a missing border width 1. A missing button colour reads as
// empty, while General has colours of its own to fall back on, even for a text of blanks.
TEST(SkinReading, MissingAndOddValues) {
  TModuleSkin skin;
  skin.LoadFromString(
      u"<XMLModuleSkin><Header><DefautFont>Tahoma</DefautFont><DefautFontSize>word</DefautFontSize></Header>"
      u"<General><TitleColor>   </TitleColor><HelpColor1> #984807</HelpColor1></General>"
      u"<Button><TextFontSize>12</TextFontSize></Button></XMLModuleSkin>");
  auto& r = *skin.Root;
  EXPECT_EQ(r.Header().GetDefautFontSize(), 8);
  EXPECT_EQ(r.Button().GetTextFontSize(), 12);
  EXPECT_EQ(r.Button().GetDescriptionTextFontSize(), 8);
  EXPECT_EQ(r.Button().GetBorderWidth(), 1);
  EXPECT_EQ(r.Button().GetColor(), u"");
  EXPECT_EQ(r.General().GetTitleColor(), u"$00286450");
  EXPECT_EQ(r.General().GetRoundedPanelColor(), u"$00F5F4F3");
  // The leading blank is kept when the value is read, and it is what makes the conversion on the
  // next line give white instead of the colour.
  EXPECT_EQ(r.General().GetHelpColor1(), u" #984807");
  EXPECT_EQ(TModuleSkin::TextToColor(r.General().GetHelpColor1()), 0xFFFFFFu);

  // The minimal skin: black colours, square corners, default sizes.
  plat::TAdvGlowButton glow(nullptr);
  // The Button section names no colour, so TextToColor gets an empty text and returns 0, which is
  // black. The font name comes from the Header section instead.
  skin.ApplyGlowButton(glow);
  EXPECT_EQ(glow.Appearance.Color, 0u);
  EXPECT_EQ(glow.Appearance.BorderColorHot, 0u);
  EXPECT_FALSE(glow.Rounded);
  EXPECT_EQ(glow.Font.Name, "Tahoma");
  app::TKRVBCButtonV2 button(nullptr);
  skin.ApplyKRVBCButton(button);
  EXPECT_EQ(button.BorderWidth, 1);
  // The title takes the 12 from TextFontSize, while the description has no size in the file and
  // gets the default 8.
  EXPECT_EQ(button.TitleFont.Size, 12);
  EXPECT_EQ(button.DescriptionFont.Size, 8);
  EXPECT_FALSE(button.Rounded);
}

TEST(SkinReading, WriteAccessorsAndWrongRoot) {
  TModuleSkin skin;
  skin.Root->Button().SetBorderWidth(3);
  EXPECT_EQ(skin.Root->Button().GetBorderWidth(), 3);
  // LoadFromString throws for a wrong root element as well as for XML that is never closed, so a
  // direct caller has to be ready for EXMLDocError.
  EXPECT_THROW(skin.LoadFromString(u"<Other/>"), plat::EXMLDocError);
  EXPECT_THROW(skin.LoadFromString(u"<XMLModuleSkin>"), plat::EXMLDocError);
}

// The styler and the other controls receive their colours from the built-in skin, already
// converted to TColor. #E4A22D in a skin, for example, would arrive as 0x002DA2E4.
TEST(SkinApply, StylerComboSelectorAndTwice) {
  TModuleSkin skin;
  plat::TAdvToolBarOfficeStyler styler(nullptr);
  skin.ApplyOfficeStyler(styler);
  EXPECT_EQ(styler.Style, plat::bsCustom);
  EXPECT_EQ(styler.PagerCaption.Color, 0x002DA2E4u);
  EXPECT_EQ(styler.PagerCaption.BorderColor, plat::clNone);
  EXPECT_EQ(styler.PageAppearance.ColorMirror, 0xFFFFFFu);
  EXPECT_EQ(styler.TabAppearance.ColorSelected, 0x00BADDEEu);
  EXPECT_EQ(styler.CompactGlowButtonAppearance.ColorHot, styler.GlowButtonAppearance.ColorHot);
  EXPECT_EQ(styler.PagerCaption.Font.Name, "Arial");

  plat::TAdvOfficeComboBox enabled(nullptr), disabled(nullptr);
  disabled.SetEnabled(false);
  // The skin leaves the border of an enabled combo box alone, so its colour is noted first and
  // compared afterwards. A disabled one gets the shadow colour, which means the enabled state has
  // to be set before the skin is applied.
  const TColor before = enabled.BorderColor;
  skin.ApplyComboBox(enabled);
  skin.ApplyComboBox(disabled);
  EXPECT_EQ(enabled.BorderColor, before);
  EXPECT_EQ(disabled.BorderColor, plat::clBtnShadow);
  plat::TAdvColorSelector sel(nullptr);
  sel.SetEnabled(false);
  skin.ApplySelector(sel);
  EXPECT_EQ(sel.BorderColor, plat::clBtnShadow);
  // Being disabled affects the selector's border; its hot colour is still taken from the skin.
  EXPECT_EQ(sel.ColorHot, 0x002DA2E4u);

  plat::TAdvNavBar a(nullptr), b(nullptr);
  skin.ApplyNavBar(a);
  skin.ApplyNavBar(b);
  // Applying the skin a second time must change nothing, so b, skinned twice, has to equal a,
  // skinned once.
  skin.ApplyNavBar(b);
  EXPECT_EQ(a.DownTabColor, b.DownTabColor);
  EXPECT_EQ(b.DownTabColor, 0x0053BBF0u);
  EXPECT_EQ(b.Style, plat::esCustom);
}

// InitVoUtilsUnit is given the program's path inside the private tree, so the skin search looks
// there. The path exists only after World::SetUp, and the shutdown runs in reverse order.
struct SkinStart : testenv::World {
  void SetUp() override {
    World::SetUp();
    app::InitVoUtilsUnit(Exe());
  }
  void TearDown() override {
    app::DoneVoUtilsUnit();
    World::TearDown();
  }
  // The font is the only value in the file, so the font found after loading tells which file was
  // used. The built-in skin answers with Arial.
  std::string SkinWith(const std::string& Font) {
    return "<XMLModuleSkin><Header><DefautFont>" + Font + "</DefautFont></Header></XMLModuleSkin>";
  }
  // Reads through the global AppSkin, so a test calls InitSkin before it asks for the font.
  std::u16string Font() { return app::AppSkin->Root->Header().GetDefautFont(); }
};

TEST_F(SkinStart, ProgramFolderSkin) {
  testenv::WriteFile(program / "Skins" / "Default.skin", SkinWith("Verdana"));
  app::InitSkin();
  EXPECT_EQ(Font(), u"Verdana");
}

// The Common folder lies beside the program folder, under root/prog, and is preferred. When its
// file is broken the search does not go on to the program folder's Verdana: the result is the
// built-in Arial.
TEST_F(SkinStart, CommonSkinWinsAndABrokenOneGivesTheBuiltIn) {
  testenv::WriteFile(program / "Skins" / "Default.skin", SkinWith("Verdana"));
  testenv::WriteFile(program.parent_path() / "Common" / "Skins" / "Default.skin", SkinWith("Tahoma"));
  app::InitSkin();
  EXPECT_EQ(Font(), u"Tahoma");
  testenv::WriteFile(program.parent_path() / "Common" / "Skins" / "Default.skin", "<XMLModuleSkin><Header>");
  app::InitSkin();
  EXPECT_EQ(Font(), u"Arial");
}

// With no skin file in either place, InitSkin ends with the built-in skin instead of an error.
TEST_F(SkinStart, HostileAndMissingFiles) {
  app::InitSkin();
  EXPECT_EQ(Font(), u"Arial");
  // An external entity is never loaded: the file still parses, the entity
  // stays unexpanded, and nothing of the named file shows.
  testenv::WriteFile(root / "secret.txt", "SECRET");
  testenv::WriteFile(root / "evil.skin",
                     "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + (root / "secret.txt").string() +
                         "\">]><XMLModuleSkin><Header><DefautFont>&e;</DefautFont></Header></XMLModuleSkin>");
  app::LoadSkin((root / "evil.skin").string());
  EXPECT_EQ(Font().find(u"SECRET"), std::u16string::npos);
  // The partner names a file that does not exist: the skin stays.
  testenv::WriteFile(root / "good.skin", SkinWith("Courier"));
  // Courier differs from the built-in Arial, so the checks after the missing file and the empty
  // name can tell a kept skin from a reset one.
  app::LoadSkin((root / "good.skin").string());
  app::LoadSkin((root / "none.skin").string());
  EXPECT_EQ(Font(), u"Courier");
  // An empty name (a partner without a skin of its own) leaves it too.
  app::LoadSkin("");
  EXPECT_EQ(Font(), u"Courier");
  // The length 11 is passed because the text begins with a zero byte, at which a plain C string
  // would end. An existing file that cannot be parsed replaces the current skin with the built-in
  // one, unlike a missing file, which keeps it.
  testenv::WriteFile(root / "junk.skin", std::string("\x00\xff\xfe garbage", 11));
  app::LoadSkin((root / "junk.skin").string());
  EXPECT_EQ(Font(), u"Arial");
}

}  // namespace
