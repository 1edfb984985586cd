// The main window's look as the user meets it: the Open button of the empty
// workspace, the progress panel under a skin, the page strip's scroll bar,
// the editor's page arrows going through the workspace, favourites read at
// start, the graphic limit of page pictures and the row controls' factories.
#include <algorithm>
#include <filesystem>

#include <QScrollBar>
#include <QWidget>

#include "ModuleSkin.h"
#include "VoCollectionUnit.h"
#include "VoConstControls.h"
#include "VoLinerUnit.h"
#include "VoThumbnailUnit.h"
#include "TVKCheckBoxImage3State.h"
#include "WorkspaceWindowFixture.h"
#include "app/editor/PDFViewFrmUnit.h"

using namespace app;
using namespace plat;

namespace {

using Look = wsfixture::Window;

// Drives the whole main window and reads the outcome from its controls, its painted pixels and the
// messages it collected. Start brings up the form, Open adds each document as a row, and Rows and
// Page lead to a row's strip and its pages, counted from 1. The skin, the favourites and the
// graphic limit are globals, so a test puts files in place before the step that reads them and
// restores a limit it has changed. Where a modal editor blocks the caller, a timer plays the user
// from inside the message loop.
TEST_F(Look, TheEmptyWorkspaceShowsTheProgramsOpenButtonWithItsPicture) {
  Start();
  TKRVBCButtonV2* open = form->Support->OpenButton();
  ASSERT_TRUE(open->Visible());
  EXPECT_EQ(open->ClassName(), "TKRVBCButtonV2");
  EXPECT_EQ(open->Name(), form->Support->Name() + "_Open");
  EXPECT_EQ(open->Width(), 337);
  EXPECT_EQ(open->Height(), 84);
  EXPECT_EQ(open->Left(), (form->Support->ClientWidth() - 337) / 2);
  EXPECT_EQ(open->Top(), (form->Support->ClientHeight() - 84) / 2);
  EXPECT_EQ(open->TitleCaption(), "Load PDF File");
  EXPECT_EQ(open->ImageMarge, 25);
  EXPECT_EQ(open->ImageTextMarge, 65);
  EXPECT_EQ(open->Picture().Width(), 48);
  EXPECT_EQ(open->PNGObject().Width(), 48);
  // The skin colours it, also a skin loaded after the start.
  InitSkin();
  form->ApplySkin();
  // The expected colour is converted from the loaded skin's own text, so the check holds for
  // whichever skin InitSkin loads.
  EXPECT_EQ(open->Appearance.Color, TModuleSkin::TextToColor(AppSkin->Root->Button().GetColor()));
  // The picture is painted at the image margin, left of the title.
  TBitmap shot(open->Width(), open->Height(), pf24bit);
  open->PaintTo(shot);
  // Column 8 lies left of the picture, which begins at column 25, so this pixel is plain button
  // background.
  const TColor back = shot.GetPixel(8, 20);
  int32_t drawn = 0;
  for (int32_t y = 18; y < 66; ++y)
    for (int32_t x = 25; x < 73; ++x) drawn += shot.GetPixel(x, y) != back;
  // The scanned square is the picture's place: columns 25 to 72 and rows 18 to 65, as (84 - 48) /
  // 2 is 18. Of its 2304 pixels only 200 need to differ, which leaves room for transparent parts
  // of the picture.
  EXPECT_GT(drawn, 200);
  // It leaves once a document is open.
  Open({Pdf("a.pdf", 1)});
  EXPECT_FALSE(open->Visible());
}

TEST_F(Look, TheSkinReachesTheProgressPanelAndItsGradientBackground) {
  Start();
  const std::filesystem::path skin = root / "Plum.skin";
  testenv::WriteFile(skin,
                     "<XMLModuleSkin><Header><DefautFont>Arial</DefautFont></Header>"
                     "<Caption><Color>#5A2A6E</Color><ColorTo>#C7A2D9</ColorTo></Caption>"
                     "<Button><Color>#F0E0FF</Color><BorderColor>#7B3F99</BorderColor></Button>"
                     "<Label><TextColor>#401050</TextColor></Label>"
                     "<Panel><Color>#EBDDF2</Color></Panel></XMLModuleSkin>");
  LoadSkin(skin.string());
  form->ApplySkin();
  const TColor text = RGBColor(0x40, 0x10, 0x50);
  for (TLabel* l : {form->LblInfo, form->LblPgs, form->LblCancel}) EXPECT_EQ(l->FontColor, text) << l->Name();
  EXPECT_EQ(form->ShProc->Brush.Color, RGBColor(0xF0, 0xE0, 0xFF));
  EXPECT_EQ(form->ShProc->Pen.Color, RGBColor(0x7B, 0x3F, 0x99));
  EXPECT_EQ(form->PnProc->Color(), form->PnTools->Color());
  EXPECT_EQ(form->PnTools->Color(), RGBColor(0xEB, 0xDD, 0xF2));
  ASSERT_NE(form->ProcBack, nullptr);
  EXPECT_EQ(form->ProcBack->Name(), "PnProc_Back");
  EXPECT_EQ(form->ProcBack->Parent(), form->PnProc);
  // Behind the panel's other controls.
  for (QObject* child : form->PnProc->Widget()->children())
    if (child->isWidgetType()) {
      // Qt keeps child widgets in stacking order with the lowest first, so the first widget child
      // is the one behind the rest. Children that are not widgets have no place in that order and
      // are skipped.
      EXPECT_EQ(child, form->ProcBack->Widget());
      break;
    }
  EXPECT_EQ(form->ProcBack->Color(), RGBColor(0x5A, 0x2A, 0x6E));
  EXPECT_EQ(form->ProcBack->ColorTo, RGBColor(0xC7, 0xA2, 0xD9));
  EXPECT_EQ(form->ProcBack->Width(), form->PnProc->Width());
  EXPECT_EQ(form->ProcBack->Height(), form->PnProc->Height());
  // A transparent label shows the gradient beneath it, not the panel's colour.
  form->LblPgs->SetCaption("");
  TBitmap label(form->LblPgs->Width(), form->LblPgs->Height(), pf24bit);
  form->LblPgs->PaintTo(label);
  // Colors holds one colour for each pixel row of the background. Row 2 of the label is row Top()
  // + 2 of the panel, so a label at top 10 would be compared with entry 12. The caption was
  // emptied so that no letter covers the pixel.
  EXPECT_EQ(label.GetPixel(2, 2), form->ProcBack->Colors.at(static_cast<size_t>(form->LblPgs->Top() + 2)));
}

TEST_F(Look, ALongRowHasAScrollBarThatReachesItsLastPage) {
  Start();
  Open({Pdf("long.pdf", 12)});
  ASSERT_EQ(Rows().size(), 1u);
  TVoCollection* strip = Rows()[0]->Strip();
  ASSERT_EQ(strip->PageCount(), 12);
  // Twelve pages at 172 pixels each need 2064 pixels. The strip must be narrower, or there would
  // be nothing to scroll.
  ASSERT_LT(strip->Width(), 12 * 172);
  QScrollBar* bar = strip->HorzBarWidget();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isHidden());
  // The range is the part that does not fit: with a client width of 700 it would be 2064 - 700 =
  // 1364.
  EXPECT_EQ(bar->maximum(), 12 * 172 - strip->ClientWidth());
  EXPECT_EQ(bar->value(), 0);
  // Dragging the thumb to the end shows the last page.
  bar->setValue(bar->maximum());
  // Lets work queued by the scroll run before the page positions are read.
  Application()->ProcessMessages();
  TVoThumbnail* last = Page(Rows()[0], 12);
  EXPECT_GE(last->Left(), 0);
  EXPECT_LE(last->Left() + last->Width(), strip->ClientWidth());
  // Left counts from the visible edge of the strip, so a page scrolled out to the left has a
  // negative value.
  EXPECT_LT(Page(Rows()[0], 1)->Left(), 0);
}

TEST_F(Look, ThePageArrowsReopenTheEditorThroughTheWorkspaceOnTheNeighbourInView) {
  Start();
  Open({Pdf("long.pdf", 12)});
  TVoLiner* row = Rows().at(0);
  TVoCollection* strip = row->Strip();
  ASSERT_LT(strip->Width(), 5 * 172);  // page 5 starts out of view
  std::vector<int32_t> shown;
  bool firstReturned = false, nested = false;
  TTimer driver(nullptr);
  driver.SetInterval(50);
  // The call that opens the editor does not return while the editor is modal, so the keys have to
  // come from a timer that fires inside its message loop.
  driver.OnTimer = [&](TObject*) {
    auto* frm = dynamic_cast<TViewFrm*>(Application()->ActiveForm());
    // The timer can fire several times while one editor is up. A page number equal to the last one
    // recorded means that editor has had its key already.
    if (!frm || !frm->Modal() || (!shown.empty() && shown.back() == frm->PageNumber)) return;
    shown.push_back(frm->PageNumber);
    // The editor on page 4 gets the right arrow, which leads to page 5; the next one gets Escape,
    // which ends the chain.
    uint16_t key = shown.size() == 1 ? VK_RIGHT : VK_ESCAPE;
    // firstReturned is set only after the opening call has come back. If it is still false when
    // page 5 shows, the second editor is running inside the first one's call.
    if (shown.size() == 2) nested = !firstReturned;
    frm->HitKey(frm, key, 0);
  };
  driver.SetEnabled(true);
  bool dflt = false;
  Application()->Guard([&] { form->Support->HandleMouseAction(4, 0, Page(row, 4), dflt); });
  firstReturned = true;
  // The second editor opens only after the first call has returned, so messages must be pumped
  // here for it to appear and be closed.
  Application()->WaitIdle(3000);
  driver.SetEnabled(false);
  ASSERT_EQ(shown, (std::vector<int32_t>{4, 5}));
  EXPECT_FALSE(nested) << "the second editor opened inside the first";
  // Page 5 became the one selected page and the anchor, and is in view.
  EXPECT_EQ(Selection(row), (std::vector<bool>{false, false, false, false, true, false, false, false, false, false,
                                               false, false}));
  EXPECT_EQ(strip->Anchor, Page(row, 5));
  EXPECT_GE(Page(row, 5)->Left(), 0);
  EXPECT_LE(Page(row, 5)->Left() + Page(row, 5)->Width(), strip->ClientWidth());
}

TEST_F(Look, FavouritesWithAnotherHeaderReadAndUnreadableOnesAreReportedOnce) {
  // Comes before Start because ObjectsFolder is used on the next line and the favourites must be
  // on disk when the window reads them.
  InitVoUtilsUnit(Exe());
  const std::filesystem::path objects = ObjectsFolder;
  // A Rect favourite whose header is FF FF instead of 00 01.
  testenv::WriteFile(objects / "Box.Rect.pconfig",
                     std::string("\xFF\xFF\x02\x64\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 16));
  // Both broken files are far shorter than the 16 bytes of the good one. The lengths are given
  // explicitly because the data contains zero bytes, where a plain C string would end.
  testenv::WriteFile(objects / "Cut.Text.pconfig", std::string("\x00\x01\x03", 3));
  testenv::WriteFile(objects / "Half.Rect.pconfig", std::string("\x00\x01\x02\x64", 4));
  Start();
  ASSERT_EQ(FavouriteItems.size(), 1u);
  EXPECT_EQ(FavouriteItems[0].Name, "Box");
  EXPECT_EQ(FavouriteItems[0].Properties->AsRect()->Alpha, 20);
  // Two files fail, yet there is one warning, and it names both of them.
  ASSERT_EQ(form->WarningsShown.size(), 1u);
  const std::string& text = form->WarningsShown[0];
  EXPECT_NE(text.find("Cut.Text.pconfig"), std::string::npos) << text;
  EXPECT_NE(text.find("Half.Rect.pconfig"), std::string::npos) << text;
  EXPECT_EQ(text.find("Box"), std::string::npos) << text;
}

TEST_F(Look, NoReportWhenEveryFavouriteReads) {
  Start();
  EXPECT_TRUE(form->WarningsShown.empty());
}

TEST_F(Look, PagePicturesStopAtTheProcessGraphicLimit) {
  Start();
  EXPECT_EQ(GDIObjectLimit, 9500);  // the quota cannot be read here
  Open({Pdf("a.pdf", 2)});
  ASSERT_EQ(Rows().at(0)->Strip()->PageCount(), 2);
  EXPECT_LT(GetGuiResources(GR_GDIOBJECTS), GDIObjectLimit);
  // The process already holds more graphic objects than the limit allows.
  GDIObjectLimit = GetGuiResources(GR_GDIOBJECTS) - 1;
  TVoCollection* strip = Rows().at(0)->Strip();
  // Counted beforehand to show that a constructor that throws leaves no half-made page among the
  // strip's controls.
  const int32_t before = strip->ControlCount();
  try {
    new TVoThumbnail(strip, "", nullptr, nullptr, nullptr, 3);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Process graphic limit reached.");
  }
  EXPECT_EQ(strip->ControlCount(), before);
  // Opening a document is stopped with that message.
  Open({Pdf("b.pdf", 2)});
  // Here the exception does not reach the caller: the window catches it and records its text in
  // ErrorsShown.
  EXPECT_NE(std::find(form->ErrorsShown.begin(), form->ErrorsShown.end(), "Process graphic limit reached."),
            form->ErrorsShown.end());
  // The limit is a global, so the lowered value would also stop pages in later tests of the same
  // process.
  GDIObjectLimit = 9500;
}

TEST_F(Look, RowControlFactoriesMakeThePinTheLabelAndThePictures) {
  Start();
  auto* row = new TPanel(form);
  row->SetParent(form->PnComp);
  row->SetBounds(0, 0, 400, 60);
  // The pin's handler adds 1 and the picture's adds 10, so a total of 11 shows that each ran
  // exactly once.
  int clicks = 0;
  TTVKCheckBox3State* pin = CreatePinCheckBox(row, "Hide thumbnails", [&](TObject*) { ++clicks; });
  EXPECT_EQ(pin->Parent(), row);
  EXPECT_EQ(pin->Owner(), row);
  EXPECT_EQ(pin->Top(), 0);
  EXPECT_EQ(pin->Width(), 24);
  EXPECT_EQ(pin->Height(), 24);
  EXPECT_TRUE(pin->Checked());
  EXPECT_TRUE(pin->Center && pin->Stretch);
  EXPECT_FALSE(pin->PictureChecked.Empty());
  EXPECT_FALSE(pin->PictureUnchecked.Empty());
  EXPECT_FALSE(pin->PictureDisabled.Empty());
  EXPECT_TRUE(pin->ShowHint);
  EXPECT_EQ(pin->Hint, "Hide thumbnails");
  pin->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(pin->Checked());

  TVoLabel* label = CreateLinerLabel(row, "");
  EXPECT_EQ(label->Parent(), row);
  EXPECT_EQ(label->Left(), 28);
  // The label's lower edge meets that of the 24 pixel pin, whatever height the font gives it.
  EXPECT_EQ(label->Top() + label->Height(), 24);
  // An empty hint switches hints off, while the pin and the picture, made with a text, show
  // theirs.
  EXPECT_FALSE(label->ShowHint);

  TImage* image = CreateLinerImage(row, "Save", [&](TObject*) { clicks += 10; });
  EXPECT_EQ(image->Parent(), row);
  EXPECT_EQ(image->Top(), 0);
  EXPECT_EQ(image->Width(), 24);
  EXPECT_EQ(image->Height(), 24);
  EXPECT_TRUE(image->Center && image->Stretch);
  EXPECT_TRUE(image->ShowHint);
  EXPECT_EQ(image->Hint, "Save");
  image->Click();
  EXPECT_EQ(clicks, 11);
  // The rows are built by them: the pin of a row is the factory's.
  Open({Pdf("a.pdf", 1)});
  EXPECT_FALSE(Rows().at(0)->Pin()->PictureDisabled.Empty());
  EXPECT_TRUE(Rows().at(0)->Pin()->Stretch);
}

}  // namespace
