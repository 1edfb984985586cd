// The editor's panels in each language the program ships: every caption is
// a text of the language file in use, and every caption is drawn whole in
// its control, clear of the controls beside it.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <set>
#include <string>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatText.h"

using namespace app;

namespace {

// Text broken at blanks into Width, measured as the platform's canvas draws
// it in Font.
plat::TRect Measure(const plat::TFont& Font, const std::string& Text, int32_t Width, bool Wrap) {
  plat::TBitmap scratch(1, 1, plat::pf24bit);
  plat::TCanvas c(scratch);
  c.Font = Font;
  plat::TRect r{0, 0, Width, 0};
  c.DrawText(Text, r, plat::DT_LEFT | plat::DT_CALCRECT | (Wrap ? plat::DT_WORDBREAK : plat::DT_SINGLELINE));
  return r;
}

struct Captions : testing::TestWithParam<const char*> {
  std::set<std::string> texts;  // every text of the language file
  std::unique_ptr<TViewFrm> frm;

  void SetUp() override {
    const std::string code = GetParam();
    ASSERT_TRUE(LoadNLSFile(std::string(CORVANE_APP_DATA) + "/NLS/" + code + "/" + code + "_Quillon.nls"));
    for (const auto& e : LanguageTable) texts.insert(e->Text);
    ImagesFolder = std::string(CORVANE_APP_DATA) + "/../../resources/images/";
    ObjectKindMask = 63;
    frm = std::make_unique<TViewFrm>(nullptr);
    frm->SetBounds(0, 0, 1000, 760);
  }
  void TearDown() override {
    frm.reset();
    ClearNLSTexts();
  }
  bool FromFile(const std::string& Text) const { return texts.count(Text) > 0; }
};

TEST_P(Captions, EveryCaptionOfThePanelsIsATextOfTheLanguageFile) {
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(FromFile(frm->Panels[i]->Caption())) << frm->Panels[i]->Caption();
    for (const std::string& s : frm->Panels[i]->Sections) EXPECT_TRUE(FromFile(s)) << s;
  }
  for (int32_t i = pnMark; i <= pnStamp; ++i)
    for (TKRVBCButtonV2* b : {frm->PlaceButtons[i], frm->SaveButtons[i]})
      EXPECT_TRUE(FromFile(b->TitleCaption())) << b->Name() << ": " << b->TitleCaption();
  int32_t captioned = 0;
  for (int32_t i = 0; i < frm->ComponentCount(); ++i) {
    auto* c = dynamic_cast<plat::TControl*>(frm->Components(i));
    if (!c || c->Name().rfind("AdvPn", 0) != 0) continue;
    if (dynamic_cast<plat::TLabel*>(c) || dynamic_cast<plat::TAdvOfficeCheckBox*>(c)) {
      ++captioned;
      EXPECT_TRUE(FromFile(c->Caption())) << c->Name() << ": " << c->Caption();
    }
  }
  EXPECT_EQ(captioned, 20);  // 17 labels and 3 check boxes
  // The title a note or stamp starts with, and what the empty memos show.
  for (plat::TEdit* e : {frm->AdvPnNoteEdTitle, frm->AdvPnStampEdTitle})
    EXPECT_TRUE(FromFile(e->Text())) << e->Name() << ": " << e->Text();
  for (plat::TMemo* m :
       {frm->AdvPnSignMMContent, frm->AdvPnTextMMContent, frm->AdvPnNoteMMContent, frm->AdvPnStampMmContent}) {
    const QString hint = static_cast<QPlainTextEdit*>(m->Widget())->placeholderText();
    EXPECT_TRUE(FromFile(plat::Utf8ToAnsi(hint.toStdString()))) << m->Name();
  }
  // The note types are the seven names of the file's list.
  std::string types;
  for (const auto& e : LanguageTable)
    if (e->Id == 2141) types = e->Text;
  ASSERT_EQ(frm->AdvPnNoteCBType->Items.size(), 7u);
  for (const std::string& t : frm->AdvPnNoteCBType->Items)
    EXPECT_NE(types.find("\"" + t + "\""), std::string::npos) << t;
  EXPECT_TRUE(FromFile(frm->MenuDelLayer->Caption));
  EXPECT_TRUE(FromFile(frm->MenuRepLayer->Caption));
}

TEST_P(Captions, EveryCaptionIsDrawnWholeAndClearOfItsNeighbours) {
  for (int32_t i = pnMark; i <= pnStamp; ++i) {
    plat::TAdvNavBarPanel* panel = frm->Panels[i];
    std::vector<plat::TControl*> kids;
    for (int32_t k = 0; k < panel->ControlCount(); ++k) kids.push_back(panel->Controls(k));
    for (plat::TControl* c : kids) {
      const plat::TRect box = c->BoundsRect();
      if (auto* l = dynamic_cast<plat::TLabel*>(c)) {
        const plat::TRect t = Measure(l->Font, l->Caption(), l->Width(), l->WordWrap);
        EXPECT_LE(t.Width(), l->Width()) << l->Name() << ": " << l->Caption();
        EXPECT_LE(t.Height(), l->Height()) << l->Name() << ": " << l->Caption();
      } else if (auto* b = dynamic_cast<plat::TAdvOfficeCheckBox*>(c)) {
        // The caption stands right of the 13-pixel box and a 6-pixel gap.
        const plat::TRect t = Measure(b->Font, b->Caption(), b->Width() - 19, b->WordWrap);
        EXPECT_LE(t.Width(), b->Width() - 19) << b->Name() << ": " << b->Caption();
        EXPECT_LE(t.Height(), b->Height()) << b->Name() << ": " << b->Caption();
      } else if (auto* e = dynamic_cast<plat::TEdit*>(c)) {
        auto* line = static_cast<QLineEdit*>(e->Widget());
        EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(line->text()), line->contentsRect().width() - 4)
            << e->Name() << ": " << e->Text();
      } else if (auto* m = dynamic_cast<plat::TMemo*>(c)) {
        auto* memo = static_cast<QPlainTextEdit*>(m->Widget());
        EXPECT_LE(QFontMetrics(memo->font()).horizontalAdvance(memo->placeholderText()),
                  memo->contentsRect().width() - 8)
            << m->Name();
      } else if (auto* k = dynamic_cast<TKRVBCButtonV2*>(c)) {
        // The title stands right of the picture and its margins.
        const int32_t room = k->Width() - k->ImageMarge - k->PNGObject().Width() - k->ImageTextMarge;
        EXPECT_LE(plat::MeasureText(k->TitleFont, k->TitleCaption()).cx, room) << k->Name();
      }
      // No two controls of a panel share a pixel, and none reaches into the
      // strip of the Objects section.
      for (plat::TControl* o : kids)
        if (o != c && c->Visible() && o->Visible()) {
          const plat::TRect r = o->BoundsRect();
          const bool apart = box.Right <= r.Left || r.Right <= box.Left || box.Bottom <= r.Top || r.Bottom <= box.Top;
          EXPECT_TRUE(apart) << c->Name() << " overlaps " << o->Name();
        }
      ASSERT_EQ(panel->SectionTops.size(), 2u);
      const int32_t strip = panel->SectionTops[1];
      EXPECT_TRUE(box.Bottom <= strip || box.Top >= strip + panel->SectionHeight) << c->Name();
      EXPECT_LE(box.Right, panel->Width()) << c->Name();
    }
  }
  // The note types fit their box beside the drop button.
  for (const std::string& t : frm->AdvPnNoteCBType->Items)
    EXPECT_LE(plat::MeasureText(frm->AdvPnNoteCBType->Font, t).cx, frm->AdvPnNoteCBType->Width() - 22) << t;
  // The panel names fit their tabs, and the active one the bar's caption.
  plat::TFont tab = frm->AdvNavBar->Font, caption = tab;
  tab.Style = caption.Style = plat::fsBold;
  caption.Size += 2;
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_LE(plat::MeasureText(tab, frm->Panels[i]->Caption()).cx, frm->AdvNavBar->Width() - 10);
    EXPECT_LE(plat::MeasureText(caption, frm->Panels[i]->Caption()).cx, frm->AdvNavBar->Width() - 6);
  }
}

// The widest of Values in Font.
QString Widest(const QFont& Font, const std::vector<std::string>& Values) {
  const QFontMetrics fm(Font);
  QString widest;
  for (const std::string& v : Values) {
    const QString q = QString::fromLatin1(v.c_str());
    if (fm.horizontalAdvance(q) > fm.horizontalAdvance(widest)) widest = q;
  }
  return widest;
}

// Whether a typed field shows Text whole: it looks the same with the caret
// at either end, as a text wider than the field scrolls to keep the caret
// in view.
bool ShowsWhole(QLineEdit* Line, const QString& Text) {
  const QString kept = Line->text();
  Line->setText(Text);
  Line->setCursorPosition(0);
  const QImage start = Line->grab().toImage();
  Line->setCursorPosition(static_cast<int>(Text.size()));
  const QImage end = Line->grab().toImage();
  Line->setText(kept);
  return start == end;
}

// Every box of the panels shows the longest value it takes whole, beside
// its caption: a font size any number of the digits its field takes (four),
// a percentage 0 to 100, a list each of its items.
TEST_P(Captions, EveryBoxShowsTheLongestValueItTakesWhole) {
  std::vector<plat::TAdvOfficeComboBox*> sizes = {frm->SignFont.Size, frm->TextFont.Size, frm->StampFont.Size};
  int32_t boxes = 0;
  for (int32_t i = pnMark; i <= pnStamp; ++i) {
    plat::TAdvNavBarPanel* panel = frm->Panels[i];
    for (int32_t k = 0; k < panel->ControlCount(); ++k) {
      auto* box = dynamic_cast<plat::TAdvOfficeComboBox*>(panel->Controls(k));
      if (!box) continue;
      ++boxes;
      std::vector<std::string> values = box->Items;
      if (!box->Editable()) {
        for (const std::string& v : values)
          EXPECT_LE(plat::MeasureText(box->Font, v).cx, box->Width() - 22) << box->Name() << ": " << v;
        continue;
      }
      auto* line = static_cast<QLineEdit*>(box->EditField()->Widget());
      if (std::find(sizes.begin(), sizes.end(), box) != sizes.end()) {
        EXPECT_EQ(line->maxLength(), kSizeDigits) << box->Name();
        for (int32_t v = -999; v <= 9999; ++v) values.push_back(std::to_string(v));
      } else {
        for (int32_t v = 0; v <= 100; ++v) values.push_back(std::to_string(v));
      }
      const QString widest = Widest(line->font(), values);
      EXPECT_TRUE(ShowsWhole(line, widest)) << box->Name() << ": " << widest.toStdString() << " in "
                                            << line->width() << " pixels";
    }
  }
  EXPECT_EQ(boxes, 14);  // 3 font names and sizes, 7 percentages, the note types
}

INSTANTIATE_TEST_SUITE_P(Languages, Captions, testing::Values("EN", "DE", "FR"));

}  // namespace
