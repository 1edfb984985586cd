// The page editor window: page arrows, the closing question and its
// answers, the zoom's lower limit, panels of kinds not offered, and input
// held back while an apply runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/editor/tests/EditorPageFixture.h"
#include "app/foundation/CorvaneGDIPlusHook.h"
#include "app/foundation/ModuleSkin.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

using namespace app;

namespace {

struct Window : test::EditorPageFixture {
  int asked = 0;
  int answer = IDCANCEL;

  void SetUp() override {
    LoadBlankPage("editor_window");
    if (HasFatalFailure()) return;
    Open(1, 1);
  }
  void TearDown() override {
    EditorPageFixture::TearDown();
    PumpInputFilter = nullptr;
    AppSkin.reset();
  }
  void Open(int32_t Count, int32_t Number) {
    MakeEditor("a.pdf", Count, Number);
    frm->AskSaveChanges = [this](const std::string& Text) {
      EXPECT_EQ(Text, "Save changes ?");
      ++asked;
      return answer;
    };
    frm->Show();
  }
  void PlaceRect() {
    auto rect = std::make_unique<TDataProperties>(dkRect);
    rect->AsRect()->PenWidth = 100;
    ASSERT_TRUE(frm->Layers->PlaceDataObject(std::move(rect)));
  }
  void Key(uint16_t K) { frm->HitKey(frm.get(), K, 0); }
};

TEST_F(Window, ArrowsFollowThePagePlace) {
  // Page 1 of 1: both arrows off, the arrow keys do nothing.
  EXPECT_FALSE(frm->ImgLeft->Enabled());
  EXPECT_FALSE(frm->ImgRight->Enabled());
  Key(plat::VK_LEFT);
  Key(plat::VK_RIGHT);
  EXPECT_EQ(frm->NavigationResult, nrNone);
  EXPECT_TRUE(frm->Visible());
  EXPECT_EQ(frm->Caption(), "Page 1 / 1");

  struct Case {
    int32_t Number;
    uint16_t Key;
    bool Left, Right;
    uint8_t Result;
  } cases[] = {{1, plat::VK_RIGHT, false, true, nrNext}, {3, plat::VK_LEFT, true, false, nrPrevious},
               {2, plat::VK_LEFT, true, true, nrPrevious}};
  for (const Case& c : cases) {
    Open(3, c.Number);
    EXPECT_EQ(frm->ImgLeft->Enabled(), c.Left) << c.Number;
    EXPECT_EQ(frm->ImgRight->Enabled(), c.Right) << c.Number;
    Key(c.Key);
    EXPECT_EQ(frm->NavigationResult, c.Result) << c.Number;
    EXPECT_FALSE(frm->Visible()) << c.Number;
  }
}

TEST_F(Window, EscapeWithoutLayersClosesWithoutAsking) {
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(frm->Visible());
}

TEST_F(Window, EscapeWithLayersAsksOnce) {
  const std::string before(reinterpret_cast<const char*>(pdf->Memory()), static_cast<size_t>(pdf->Size()));
  // Cancel keeps the window and its layer.
  PlaceRect();
  answer = IDCANCEL;
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(frm->Visible());
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), 1);
  EXPECT_EQ(frm->ApplyCount, 0);
  // No closes without applying.
  answer = IDNO;
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(frm->Visible());
  EXPECT_EQ(frm->ApplyCount, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdf->Memory()), static_cast<size_t>(pdf->Size())), before);
  // Yes applies once and closes: the page stream and thumbnail are new.
  Open(1, 1);
  PlaceRect();
  asked = 0;
  answer = IDYES;
  TBMPMemoryStream* oldThumb = bmp;
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(frm->ApplyCount, 1);
  EXPECT_FALSE(frm->Visible());
  EXPECT_NE(bmp, oldThumb);
  const std::string after(reinterpret_cast<const char*>(pdf->Memory()), static_cast<size_t>(pdf->Size()));
  EXPECT_NE(after, before);
  EXPECT_EQ(after.compare(0, 5, "%PDF-"), 0);
}

TEST_F(Window, ZoomNeverBelowFit) {
  frm->SetBounds(0, 0, 1000, 760);
  frm->FitPage();
  const double fit = frm->FitZoom;
  ASSERT_GT(fit, 0);
  double z = fit / 2;
  frm->Image->OnZoomOut(frm->Image, z);
  EXPECT_DOUBLE_EQ(z, fit);
  z = fit * 2;
  frm->Image->OnZoomOut(frm->Image, z);
  EXPECT_DOUBLE_EQ(z, fit * 2);
  // After a double click the next zoom-in step lands on the fitted view once.
  frm->Image->SetZoom(fit * 3);
  frm->Image->OnDblClick(frm->Image);
  EXPECT_DOUBLE_EQ(frm->Image->Zoom(), fit);
  z = fit * 1.5;
  frm->Image->OnZoomIn(frm->Image, z);
  EXPECT_DOUBLE_EQ(z, fit);
  z = fit * 1.5;
  frm->Image->OnZoomIn(frm->Image, z);
  EXPECT_DOUBLE_EQ(z, fit * 1.5);
}

TEST_F(Window, KindsNotOfferedStayDisabled) {
  ObjectKindMask = 32;  // a partner offering stamps only
  AppSkin = std::make_shared<TModuleSkin>();
  Open(1, 1);
  for (int32_t i = pnMark; i <= pnNote; ++i) EXPECT_FALSE(frm->Panels[i]->Enabled()) << i;
  EXPECT_TRUE(frm->Panels[pnStamp]->Enabled());
  EXPECT_FALSE(frm->AdvPnSignClrColor->Enabled());
  EXPECT_EQ(frm->AdvPnSignClrColor->SelectedColor(), plat::clSilver);
  EXPECT_TRUE(frm->AdvPnStampClrTextColor->Enabled());
  // Texts come from the language table's defaults.
  EXPECT_EQ(frm->Panels[pnSign]->Caption(), "Signature");
  EXPECT_EQ(frm->AdvPnRectClrFill->ItemCaption(frm->AdvPnRectClrFill->ItemCount() - 1), "More ...");
}

TEST_F(Window, InputWaitsWhileApplying) {
  PlaceRect();
  answer = IDYES;
  // Keys pumped during the apply reach the window while input is held:
  // they must not start a second apply or remove layers.
  std::vector<bool> holds;
  PumpInputFilter = [&](bool Hold) {
    holds.push_back(Hold);
    if (Hold) {
      Key(plat::VK_ESCAPE);
      Key(plat::VK_DELETE);
    }
  };
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(frm->ApplyCount, 1);
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), 1);
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

TEST_F(Window, PlaceBuildsTheObjectFromThePanel) {
  // A Rect from the panel's values: pen tag, colours, transparency.
  frm->AdvNavBar->SetActivePanelIndex(pnRect);
  frm->AdvPnRectCBWidth->Select(4);
  frm->AdvPnRectClrFill->Select(0);
  frm->ActionClick(frm->PlaceButtons[pnRect]);
  ASSERT_EQ(frm->Layers->ObjectLayerCount(), 1);
  TPropRect* r = frm->Layers->LayerObject(1)->AsRect();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->PenWidth, 150);
  EXPECT_EQ(r->FillColor, clNone);
  EXPECT_EQ(r->BorderColor, plat::RGBColor(255, 0, 0));
  EXPECT_EQ(r->Alpha, 20);
  // A Mark without a picture, or with a folder as its picture, is refused.
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  struct Case {
    std::string Path, Message;
  } cases[] = {{"  ", "Unspecified image file"}, {dir, "The picture file \"" + dir + "\" cannot be found."},
               {dir + "none.png", "The picture file \"" + dir + "none.png\" cannot be found."}};
  for (const Case& c : cases) {
    frm->AdvPnMarkEdImage->SetText(c.Path);
    try {
      frm->ActionClick(frm->PlaceButtons[pnMark]);
      ADD_FAILURE() << c.Path;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), 1);
  // A selected layer's values come back into its panel.
  frm->AdvNavBar->SetActivePanelIndex(pnAll);
  frm->ShowObject(*frm->Layers->LayerObject(1));
  EXPECT_EQ(frm->AdvNavBar->ActivePanelIndex(), pnRect);
  EXPECT_EQ(frm->AdvPnRectCBWidth->SelectedTag(), 150);
}

// A text too large for any page picture, typed and placed as a user does
// (a line of about 2,000 characters; a font size of 5000), is refused with
// a message that says what to change; the placed objects, the panel's text
// and the window stay as they were.
TEST_F(Window, ATextTooLargeForThePagePictureSaysSoAndChangesNothing) {
  PlaceRect();
  std::vector<std::string> shown;
  plat::Application()->OnException = [&](plat::TObject*, const std::exception& E) { shown.push_back(E.what()); };
  std::string line;
  while (line.size() < 2000) line += "The quick brown fox jumps over the lazy dog. ";
  const struct {
    const char* Why;
    int32_t Panel;
    const char* Size;
    std::string Text;
  } cases[] = {{"a long line", pnText, "", line},
               {"a huge font", pnText, "5000", "Hello"},
               {"a stamp in a huge font", pnStamp, "5000", "Paid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    frm->AdvNavBar->SetActivePanelIndex(c.Panel);
    plat::Application()->ProcessMessages();
    TPanelFont& font = c.Panel == pnText ? frm->TextFont : frm->StampFont;
    plat::TWinControl& typed = c.Panel == pnText ? static_cast<plat::TWinControl&>(*frm->AdvPnTextMMContent)
                                                 : static_cast<plat::TWinControl&>(*frm->AdvPnStampEdTitle);
    if (*c.Size) {
      plat::TEdit* field = font.Size->EditField();
      ASSERT_NE(field, nullptr);
      field->SelectAll();
      plat::SendKeyStroke(*field, plat::VK_BACK);
      for (const char* k = c.Size; *k; ++k) plat::SendKeyStroke(*field, static_cast<uint16_t>(*k));
    }
    plat::SendKeyStroke(typed, 'A', plat::ssCtrl);
    plat::SendKeyText(typed, c.Text);
    shown.clear();
    TKRVBCButtonV2* place = frm->PlaceButtons[c.Panel];
    const plat::TPoint p = place->ClientToScreen({40, 12});
    plat::SendMouse(*place, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendMouse(*place, plat::mdRelease, plat::mbLeft, 0, p);
    plat::Application()->ProcessMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The text is too large for the page picture.\r\nChoose a smaller font size or shorter lines.");
    EXPECT_EQ(frm->Layers->ObjectLayerCount(), 1);
    EXPECT_NE(frm->Layers->LayerObject(1)->AsRect(), nullptr);
    EXPECT_EQ(c.Panel == pnText ? frm->AdvPnTextMMContent->Text() : frm->AdvPnStampEdTitle->Text(), c.Text);
    EXPECT_TRUE(frm->Visible());
  }
  // A size the page picture holds places the text.
  frm->AdvNavBar->SetActivePanelIndex(pnText);
  plat::SendKeyStroke(*frm->AdvPnTextMMContent, 'A', plat::ssCtrl);
  plat::SendKeyText(*frm->AdvPnTextMMContent, "Hi");
  plat::TEdit* field = frm->TextFont.Size->EditField();
  field->SelectAll();
  plat::SendKeyStroke(*field, plat::VK_BACK);
  for (char k : std::string("200")) plat::SendKeyStroke(*field, static_cast<uint16_t>(k));
  frm->ActionClick(frm->PlaceButtons[pnText]);
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), 2);
  plat::Application()->OnException = nullptr;
}

// Values the editor cannot draw, typed as a user types them and placed
// with a click on Place: each is refused with a message in the language in
// use that names the field by its caption, and nothing is placed (nor kept
// as a favourite); the least values it draws are placed.
TEST_F(Window, AValueTheEditorCannotDrawIsRefusedNamingItsField) {
  PlaceRect();
  std::vector<std::string> shown;
  plat::Application()->OnException = [&](plat::TObject*, const std::exception& E) { shown.push_back(E.what()); };
  int favourites = 0;
  auto keepAsk = [&] {
    frm->Ask = [&](const std::string&, std::string*, uint32_t) {
      ++favourites;
      return static_cast<int32_t>(IDCANCEL);
    };
  };
  keepAsk();
  auto type = [](plat::TWinControl& Field, const std::string& Text) {
    plat::SendKeyStroke(Field, 'A', plat::ssCtrl);
    plat::SendKeyText(Field, Text);
  };
  auto click = [&](TKRVBCButtonV2* Button) {
    const plat::TPoint p = Button->ClientToScreen({40, 12});
    plat::SendMouse(*Button, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendMouse(*Button, plat::mdRelease, plat::mbLeft, 0, p);
    plat::Application()->ProcessMessages();
  };
  // A picture for marks and signatures, and one 2000 x 1 that comes out
  // less than a pixel high below a ratio of 41 on the 2480-pixel page.
  auto png = [&](const std::string& Name, int32_t W, int32_t H) {
    plat::TBitmap b(W, H, plat::pf24bit);
    b.Fill(plat::RGBColor(0, 0, 255));
    plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(dir + Name), false);
    return dir + Name;
  };
  const std::string picture = png("sig.png", 60, 20), thin = png("thin.png", 2000, 1);
  type(*frm->AdvPnTextMMContent, "Big");
  type(*frm->AdvPnStampEdTitle, "Paid");
  type(*frm->AdvPnSignMMContent, "Signed");
  const std::string size = "The value of \"Font size\" must be at least 1.";
  const std::string ratio = "The value of \"Default width ratio\" must be at least 1.";
  struct Case {
    const char* Why;
    int32_t Panel;
    bool Save;
    const char *Size, *Ratio;
    std::string Picture, Message;
  } cases[] = {
      {"a text of size 0", pnText, false, "0", nullptr, "", size},
      {"a text of size -5", pnText, false, "-5", nullptr, "", size},
      {"a text of size 0 kept as a favourite", pnText, true, "0", nullptr, "", size},
      {"a stamp of size 0", pnStamp, false, "0", nullptr, "", size},
      {"a signature's text of size -5", pnSign, false, "-5", "10", picture, size},
      {"a mark of ratio 0", pnMark, false, nullptr, "0", picture, ratio},
      {"a signature of ratio 0", pnSign, false, "12", "0", picture, ratio},
      {"a mark of ratio 0 kept as a favourite", pnMark, true, nullptr, "0", picture, ratio},
      {"a thin picture at ratio 40", pnMark, false, nullptr, "40", thin,
       "With this picture on this page, \"Default width ratio\" must be from 41 to 100."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    frm->AdvNavBar->SetActivePanelIndex(c.Panel);
    plat::Application()->ProcessMessages();
    TPanelFont& font = c.Panel == pnSign ? frm->SignFont : c.Panel == pnText ? frm->TextFont : frm->StampFont;
    if (c.Size) type(*font.Size->EditField(), c.Size);
    plat::TAdvOfficeComboBox* ratioBox = c.Panel == pnSign ? frm->AdvPnSignCBRatio : frm->AdvPnMarkCBRatio;
    if (c.Ratio) type(*ratioBox->EditField(), c.Ratio);
    if (!c.Picture.empty()) (c.Panel == pnSign ? frm->AdvPnSignEdImage : frm->AdvPnMarkEdImage)->SetText(c.Picture);
    shown.clear();
    click(c.Save ? frm->SaveButtons[c.Panel] : frm->PlaceButtons[c.Panel]);
    EXPECT_EQ(shown, std::vector<std::string>{c.Message});
    EXPECT_EQ(frm->Layers->ObjectLayerCount(), 1);
    EXPECT_EQ(favourites, 0);
  }
  // The least the editor draws: size 1, and the thin picture at ratio 41.
  shown.clear();
  frm->AdvNavBar->SetActivePanelIndex(pnText);
  type(*frm->TextFont.Size->EditField(), "1");
  click(frm->PlaceButtons[pnText]);
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  type(*frm->AdvPnMarkCBRatio->EditField(), "41");
  click(frm->PlaceButtons[pnMark]);
  EXPECT_TRUE(shown.empty()) << shown.front();
  ASSERT_EQ(frm->Layers->ObjectLayerCount(), 3);
  EXPECT_EQ(frm->Image->Layers(3).Width(), 1017);
  EXPECT_EQ(frm->Image->Layers(3).Height(), 1);

  // In German the message and the field's name are the language file's.
  ASSERT_TRUE(LoadNLSFile(std::string(CORVANE_APP_DATA) + "/NLS/DE/DE_Quillon.nls"));
  Open(1, 1);
  keepAsk();
  type(*frm->AdvPnTextMMContent, "Big");
  frm->AdvNavBar->SetActivePanelIndex(pnText);
  type(*frm->TextFont.Size->EditField(), "0");
  shown.clear();
  click(frm->PlaceButtons[pnText]);
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  frm->AdvPnMarkEdImage->SetText(picture);
  type(*frm->AdvPnMarkCBRatio->EditField(), "0");
  click(frm->PlaceButtons[pnMark]);
  EXPECT_EQ(shown, (std::vector<std::string>{"Der Wert von \"Schriftgr\xF6\xDF" "e\" muss mindestens 1 betragen.",
                                              "Der Wert von \"Standard-Breitenverh\xE4ltnis\" muss mindestens 1 betragen."}));
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), 0);
  ClearNLSTexts();
  plat::Application()->OnException = nullptr;
}

// An object that can no longer be written (its picture gone) never blocks
// the closing apply: the others are written, the window closes, and one
// warning names what was left out.
TEST_F(Window, AnObjectThatCannotBeWrittenDoesNotBlockTheApply) {
  PlaceRect();
  const std::string picture = dir + "gone.png";
  plat::TBitmap b(40, 20, plat::pf24bit);
  b.Fill(plat::RGBColor(0, 0, 255));
  plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(picture), false);
  auto mark = std::make_unique<TDataProperties>(dkMark);
  mark->AsMark()->ImageFile = picture;
  mark->AsMark()->AspectRatio = 0.5;
  mark->AsMark()->Ratio = 10;
  ASSERT_TRUE(frm->Layers->PlaceDataObject(std::move(mark)));
  std::filesystem::remove(picture);
  std::vector<std::pair<std::string, uint32_t>> told;
  frm->Ask = [&](const std::string& Text, std::string*, uint32_t Flags) {
    told.emplace_back(Text, Flags);
    return static_cast<int32_t>(IDOK);
  };
  answer = IDYES;
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(frm->ApplyCount, 1);
  EXPECT_FALSE(frm->Visible());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first,
            "These objects could not be written into the page and were left out:\r\nMark: The picture cannot be read.");
  EXPECT_TRUE(told[0].second & MB_ICONWARNING);
}

TEST_F(Window, NoteTypeMustBeChosen) {
  frm->AdvPnNoteCBType->SetItemIndex(-1);
  EXPECT_THROW(frm->NewDataProperties(pnNote), std::runtime_error);
  frm->AdvPnNoteCBType->SetItemIndex(6);
  auto note = frm->NewDataProperties(pnNote);
  EXPECT_EQ(note->AsNote()->NoteType, 6);
  EXPECT_TRUE(note->AsNote()->Date);
  EXPECT_EQ(note->AsNote()->Title, u"Title");
  EXPECT_EQ(frm->NewDataProperties(pnAll), nullptr);
}

}  // namespace

namespace {

TEST_F(Window, ReplicationWritesTheListedPagesButThisOne) {
  // Three pages of one document; the editor is on page 2.
  TPDFMemoryStream* pages[3];
  TBMPMemoryStream* thumbs[3] = {};
  for (auto& p : pages) {
    p = new TPDFMemoryStream();
    p->Write(test::kBlankPage, sizeof test::kBlankPage - 1);
    p->SetPosition(0);
  }
  Open(3, 2);
  frm->DocumentPageCount = 3;
  frm->PageStreamsOf = [&](int32_t N) {
    TViewFrm::TPageStreams s;
    if (N >= 1 && N <= 3) s = {&pages[N - 1], &thumbs[N - 1], 0};
    return s;
  };
  PlaceRect();
  ASSERT_TRUE(frm->Layers->LayerSelected);
  std::string answer = "1-3";
  int32_t button = IDNO;
  frm->AskPageRange = [&](std::string& Range) {
    Range = answer;
    return button;
  };
  auto text = [](TPDFMemoryStream* S) {
    return std::string(reinterpret_cast<const char*>(S->Memory()), static_cast<size_t>(S->Size()));
  };
  // No changes nothing.
  frm->MenuRepLayer->Click();
  for (auto* p : pages) EXPECT_EQ(text(p), test::kBlankPage);
  button = IDYES;
  frm->MenuRepLayer->Click();
  EXPECT_NE(text(pages[0]), test::kBlankPage);
  EXPECT_EQ(text(pages[1]), test::kBlankPage);
  EXPECT_NE(text(pages[2]), test::kBlankPage);
  EXPECT_NE(thumbs[0], nullptr);
  EXPECT_EQ(thumbs[1], nullptr);
  EXPECT_FALSE(frm->Busy);
  EXPECT_FALSE(frm->AdvPBar->Visible());
  // The edited page gets the object only when the layers are applied.
  EXPECT_EQ(frm->ApplyCount, 0);
  for (int i = 0; i < 3; ++i) {
    TVoMemoryStream::Release(pages[i]);
    TVoMemoryStream::Release(thumbs[i]);
  }
}

TEST(EditorPlace, SizeFromThePagesShownAspect) {
  const plat::TRect monitor{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    plat::TRect screen;
    double w, h;
    int32_t rotation;
    plat::TRect expected;
  } cases[] = {
      // 80% of 1080 is 864; 864 x 595 / 842 = 610.5, plus the panel bar.
      {"A4", monitor, 595, 842, 0, {546, 108, 546 + 828, 108 + 864}},
      {"A4 upside down", monitor, 595, 842, 180, {546, 108, 546 + 828, 108 + 864}},
      // Shown turned: 864 x 842 / 595 = 1222.7.
      {"A4 turned", monitor, 595, 842, 90, {240, 108, 240 + 1440, 108 + 864}},
      {"landscape turned", monitor, 842, 595, 270, {546, 108, 546 + 828, 108 + 864}},
      // Never wider than the monitor.
      {"banner", monitor, 3000, 500, 0, {0, 108, 1920, 108 + 864}},
      {"second monitor", {1920, 0, 3840, 1080}, 595, 842, 0, {1920 + 546, 108, 1920 + 546 + 828, 108 + 864}},
  };
  for (const Case& c : cases) {
    const plat::TRect r = EditorBounds(c.screen, c.w, c.h, c.rotation, 218);
    EXPECT_EQ(r.Left, c.expected.Left) << c.what;
    EXPECT_EQ(r.Top, c.expected.Top) << c.what;
    EXPECT_EQ(r.Right, c.expected.Right) << c.what;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.what;
  }
}

TEST(EditorPlace, WindowStateMemory) {
  using plat::wsMaximized;
  using plat::wsNormal;
  // Nothing remembered: the owner's state, remembered without the top bit.
  uint32_t memory = 0;
  EXPECT_EQ(EditorOpeningState(memory, wsMaximized), wsMaximized);
  EXPECT_EQ(memory, 3u);
  // Closed as the owner is: the owner's state keeps deciding.
  memory = EditorClosingMemory(wsNormal, wsNormal);
  EXPECT_EQ(memory, 1u);
  EXPECT_EQ(EditorOpeningState(memory, wsMaximized), wsMaximized);
  // Closed otherwise: that state wins from now on.
  memory = EditorClosingMemory(wsMaximized, wsNormal);
  EXPECT_EQ(memory, 3u | kEditorStateRemembered);
  EXPECT_EQ(EditorOpeningState(memory, wsNormal), wsMaximized);
  EXPECT_EQ(memory, 3u | kEditorStateRemembered);
}

// EditPage end to end: the window placed and sized for the shown page, the
// opener's progress around the page picture, the state kept across opens,
// and a picture that cannot be made reported rather than ignored.
struct EditPageRun : testing::Test {
  engine::TCorvane facade;
  plat::TForm owner{nullptr};
  uint32_t memory = 0;
  std::vector<std::string> events;
  plat::TRect shownBounds;
  plat::TWindowState shownState = plat::wsNormal;
  std::function<void(TViewFrm&)> inside;

  void SetUp() override {
    engine::InstallPageRenderEntry();
    char tmpl[] = "/tmp/editor_editpage_XXXXXX";
    TempFolder = std::string(mkdtemp(tmpl)) + "/";
    ImagesFolder = TempFolder;
    owner.Show();
  }
  void TearDown() override { std::filesystem::remove_all(TempFolder); }
  TEditPageHost Host() {
    TEditPageHost h;
    h.Owner = &owner;
    h.StateMemory = &memory;
    h.OnRenderStart = [this](TViewFrm& F) {
      events.push_back(std::string("start") + (F.AdvPBar->Infinite() ? " running" : ""));
    };
    h.OnRenderEnd = [this](TViewFrm& F) { events.push_back(std::string("end") + (F.AdvPBar->Infinite() ? " running" : "")); };
    return h;
  }
  // Runs EditPage on a one-page PDF; Inside runs in the shown editor,
  // which is then closed.
  void Run(const std::string& Page) {
    TPDFMemoryStream* pdf = new TPDFMemoryStream();
    TBMPMemoryStream* bmp = new TBMPMemoryStream();
    pdf->Write(Page.data(), static_cast<int32_t>(Page.size()));
    plat::TTimer timer(nullptr);
    timer.SetInterval(20);
    timer.OnTimer = [&](plat::TObject*) {
      auto* frm = dynamic_cast<TViewFrm*>(plat::Application()->ActiveForm());
      if (!frm || !frm->Modal()) return;
      timer.SetEnabled(false);
      shownBounds = frm->BoundsRect();
      shownState = frm->WindowState();
      if (inside) inside(*frm);
      uint16_t key = plat::VK_ESCAPE;
      frm->HitKey(frm, key, 0);
    };
    timer.SetEnabled(true);
    uint8_t navigation = 0;
    struct Free {
      TPDFMemoryStream*& P;
      TBMPMemoryStream*& B;
      ~Free() {
        TVoMemoryStream::Release(P);
        TVoMemoryStream::Release(B);
      }
    } free{pdf, bmp};
    EditPage(facade, pdf, bmp, 0, 1, "a.pdf", 0, navigation, {}, Host());
  }
};

std::string PageWith(const std::string& Entries) {
  return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
         "3 0 obj\n<< /Type /Page /Parent 2 0 R " + Entries + " >>\nendobj\n"
         "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

TEST_F(EditPageRun, PlacedForTheShownPageWithItsStateRemembered) {
  const plat::TRect monitor = plat::Screen().MonitorFromWindow(&owner).BoundsRect;
  struct Case {
    const char* page;
    double w, h;
    int32_t rotation;
  } cases[] = {{"/MediaBox [0 0 595 842]", 595, 842, 0}, {"/MediaBox [0 0 595 842] /Rotate 90", 595, 842, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    events.clear();
    Run(PageWith(c.page));
    const plat::TRect expected = EditorBounds(monitor, c.w, c.h, c.rotation, 218);
    EXPECT_EQ(shownBounds.Top, expected.Top);
    EXPECT_EQ(shownBounds.Height(), expected.Height());
    EXPECT_EQ(shownBounds.Width(), expected.Width());
    // A window as wide as the screen may be shifted by the window system to
    // keep its frame on the screen; the form tells where the window is.
    EXPECT_NEAR(shownBounds.Left, expected.Left, 2);
    // The opener's progress runs while the picture is made and stops after.
    EXPECT_EQ(events, (std::vector<std::string>{"start running", "end"}));
  }
  // The editor opens as the owner is, until it is closed in another state.
  EXPECT_EQ(shownState, plat::wsNormal);
  EXPECT_EQ(memory, 1u);
  inside = [](TViewFrm& F) { F.SetWindowState(plat::wsMaximized); };
  Run(PageWith("/MediaBox [0 0 595 842]"));
  EXPECT_EQ(memory, 3u | kEditorStateRemembered);
  inside = nullptr;
  Run(PageWith("/MediaBox [0 0 595 842]"));
  EXPECT_EQ(shownState, plat::wsMaximized);
}

TEST_F(EditPageRun, APagePictureThatCannotBeMadeIsAnError) {
  const engine::TPageRenderEntry entry = engine::PageRenderEntry();
  engine::SetPageRenderEntry([](const engine::TPageRenderRequest&) { return 0; });
  const int32_t before = facade.SelectedDocument();
  bool shown = false;
  inside = [&](TViewFrm&) { shown = true; };
  try {
    Run(PageWith("/MediaBox [0 0 595 842]"));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error during render (EditPage).");
  }
  engine::SetPageRenderEntry(entry);
  EXPECT_FALSE(shown);
  // The opener's progress was still taken down, and the facade is as it was.
  EXPECT_EQ(events, (std::vector<std::string>{"start running", "end"}));
  EXPECT_EQ(facade.SelectedDocument(), before);
}

}  // namespace
