// The main window in each language the program ships, switched through the
// language texts as the language menu does: every caption is a text of the
// language file in use and is drawn whole in its control.
#include <gtest/gtest.h>

#include <set>

#include "KRVBCButtonV2.h"
#include "VoLinerUnit.h"
#include "VoToolsUnit.h"
#include "WorkspaceWindowFixture.h"

using namespace app;
using namespace plat;

namespace {

struct Captions : wsfixture::Window {
  void SetUp() override {
    Window::SetUp();
    std::filesystem::copy(CORVANE_SOURCE_DIR "/app/data/NLS", program / "NLS", std::filesystem::copy_options::recursive);
  }
  std::set<std::string> Texts() const {
    std::set<std::string> out;
    for (const auto& e : LanguageTable) out.insert(e->Text);
    return out;
  }
  // Whether Text, on one line in Font, fits a box of W x H.
  static bool Fits(const TFont& Font, const std::string& Text, int32_t W, int32_t H) {
    const TSize s = MeasureText(Font, Text);
    return s.cx <= W && s.cy <= H;
  }
};

TEST_F(Captions, EveryCaptionIsATextOfTheLanguageAndFitsItsControl) {
  Start();
  for (const char* code : {"DE", "FR", "EN"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(SetLanguage(code));
    const std::set<std::string> texts = Texts();
    auto from = [&](const std::string& T) { return texts.count(T) > 0; };
    // The tools' labels under their pictures.
    TPDFTools& tools = *form->Tools;
    for (TLabel* l : {tools.NewPDFLbl, tools.LoadPDFLbl, tools.LoadImgLbl, tools.CCW90SelLbl, tools.CW90SelLbl,
                      tools.CW180SelLbl, tools.DelSelLbl, tools.CloseLbl}) {
      EXPECT_TRUE(from(l->Caption())) << l->Name() << ": " << l->Caption();
      EXPECT_TRUE(Fits(l->Font, l->Caption(), l->Width(), l->Height())) << l->Name() << ": " << l->Caption();
    }
    // In partner mode the close tool reads Validate.
    const std::string validate = GetNLSText(108, "");
    EXPECT_TRUE(Fits(tools.CloseLbl->Font, validate, tools.CloseLbl->Width(), tools.CloseLbl->Height())) << validate;
    // The help button beside the icon, and the progress panel's texts: the
    // steps of the start, the busy texts and the cancel label.
    EXPECT_TRUE(from(form->BtHelp->Caption()));
    EXPECT_TRUE(Fits(form->BtHelp->Font, form->BtHelp->Caption(), form->BtHelp->Width() - 8, form->BtHelp->Height()));
    for (int32_t id : {50, 51, 52, 53}) {
      const std::string t = form->Text(id);
      EXPECT_TRUE(from(t)) << id;
      EXPECT_TRUE(Fits(form->LblInfo->Font, t, form->LblInfo->Width(), form->LblInfo->Height())) << t;
      // The busy texts stay clear of a page count shown at the right.
      if (id >= 52)
        EXPECT_LE(form->LblInfo->Left() + MeasureText(form->LblInfo->Font, t).cx + 4,
                  form->LblPgs->Left() + form->LblPgs->Width() - MeasureText(form->LblPgs->Font, "9999/9999").cx)
            << t;
    }
    EXPECT_TRUE(from(form->LblCancel->Caption()));
    EXPECT_TRUE(Fits(form->LblCancel->Font, form->LblCancel->Caption(), form->LblCancel->Width(),
                     form->LblCancel->Height()))
        << form->LblCancel->Caption();
    // The Open button of the empty workspace.
    TKRVBCButtonV2& open = *form->Support->OpenButton();
    EXPECT_TRUE(from(open.TitleCaption()));
    EXPECT_TRUE(Fits(open.TitleFont, open.TitleCaption(),
                     open.Width() - open.ImageMarge - open.PNGObject().Width() - open.ImageTextMarge, open.Height()))
        << open.TitleCaption();
    // The menus of the program icon.
    for (TMenuItem* m : {form->MenuItemHelp, form->MenuItemLngs, form->MenuItemAnno})
      EXPECT_TRUE(from(m->Caption)) << m->Caption;
  }
}

// Every control the help names in bold is named as the program shows it in
// that language, in both modes' help.
TEST_F(Captions, TheHelpNamesTheControlsAsTheLanguageShowsThem) {
  for (const char* code : {"EN", "DE", "FR"}) {
    ASSERT_TRUE(LoadNLSFile((program / "NLS" / code / (std::string(code) + "_Quillon.nls")).string()));
    const std::set<std::string> texts = Texts();
    for (const char* mode : {"Velloria", "Quillon"}) {
      const auto path = program / "NLS" / code / "Help" / (std::string(code) + "_" + mode + ".html");
      const std::string help = testsupport::ReadFile(path);
      ASSERT_FALSE(help.empty()) << path;
      int32_t named = 0;
      for (size_t at = help.find("<b>"); at != std::string::npos; at = help.find("<b>", at + 1)) {
        const size_t end = help.find("</b>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string name = Utf8ToAnsi(help.substr(at + 3, end - at - 3));
        EXPECT_TRUE(texts.count(name)) << path << ": " << name;
        ++named;
      }
      EXPECT_GE(named, 10) << path;
    }
  }
  ClearNLSTexts();
}

}  // namespace
