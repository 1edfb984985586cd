// The page editor as the user sees and types into it: numbers typed into
// the percent and font-size boxes, the caption laid out by its measured
// width, the Objects lists sized when shown, the pressed look of the
// action buttons, and favourites shown as item controls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/editor/tests/EditorPageFixture.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatStreams.h"
#include "platform/PlatInput.h"

using namespace app;

namespace {

struct Look : test::EditorPageFixture {

  void SetUp() override {
    LoadBlankPage("editor_look");
    if (HasFatalFailure()) return;
    ImagesFolder = std::string(CORVANE_APP_DATA) + "/../../resources/images/";
    MakeEditor("contract.pdf", 12, 7, 850, 1100);
    frm->SetBounds(0, 0, 900, 700);
    frm->AskSaveChanges = [](const std::string&) { return static_cast<int32_t>(IDNO); };
    frm->Show();
    plat::Application()->ProcessMessages();
  }
  void TearDown() override {
    EditorPageFixture::TearDown();
    FavouriteItems.clear();
  }
  // Replaces the box's text by typing Keys into it, as the user does.
  static void Type(plat::TAdvOfficeComboBox* Box, const std::string& Keys) {
    ASSERT_NE(Box->EditField(), nullptr) << Box->Name() << " takes no typed text";
    Box->EditField()->SelectAll();
    plat::SendKeyStroke(*Box->EditField(), plat::VK_BACK);
    for (char c : Keys) plat::SendKeyStroke(*Box->EditField(), static_cast<uint16_t>(c));
    plat::Application()->ProcessMessages();
  }
};

TEST_F(Look, PercentBoxesTakeTypedNumbersKeptFromZeroToHundred) {
  struct Case {
    const char* keys;
    const char* shown;
  } cases[] = {{"35", "35"}, {"250", "100"}, {"7X5", "75"}, {"0", "0"}};
  for (const Case& c : cases) {
    Type(frm->AdvPnRectCBAlpha, c.keys);
    EXPECT_EQ(frm->AdvPnRectCBAlpha->Text(), c.shown) << c.keys;
  }
  Type(frm->AdvPnRectCBAlpha, "35");
  auto rect = frm->NewDataProperties(pnRect);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->AsRect()->Alpha, 35);
  // Every transparency and ratio box filters what is typed.
  for (plat::TAdvOfficeComboBox* box : {frm->AdvPnMarkCBAlpha, frm->AdvPnMarkCBRatio, frm->AdvPnSignCBAlpha,
                                        frm->AdvPnSignCBRatio, frm->AdvPnTextCBAlpha, frm->AdvPnStampCBAlpha}) {
    Type(box, "42");
    EXPECT_EQ(box->Text(), "42") << box->Name();
    Type(box, "101");
    EXPECT_EQ(box->Text(), "100") << box->Name();
  }
  // A value shown from an object that is not in the list stands as it is.
  frm->ShowObject(*rect);
  EXPECT_EQ(frm->AdvPnRectCBAlpha->Text(), "35");
}

TEST_F(Look, AFontSizeNotInTheListCanBeTypedAndAWordIsRefused) {
  frm->AdvPnTextMMContent->SetText("Hello");
  Type(frm->TextFont.Size, "13");
  TPropFont font;
  frm->GetPanelFont(pnText, font);
  EXPECT_EQ(font.Size, 13);
  auto text = frm->NewDataProperties(pnText);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->AsText()->Size, 13);
  // Shown back from an object with that size.
  frm->SetPanelFont(font, dkStamp);
  EXPECT_EQ(frm->StampFont.Size->Text(), "13");
  Type(frm->TextFont.Size, "BIG");
  EXPECT_THROW(frm->NewDataProperties(pnText), std::exception);
}

TEST_F(Look, TheCaptionIsLaidOutByItsMeasuredWidth) {
  const int32_t a = TextWidthInFont(frm->Caption(), frm->StylerOffice->PagerCaption.Font);
  const int32_t w = frm->ClientWidth();
  ASSERT_EQ(frm->Caption(), "Page 7 / 12");
  EXPECT_EQ(frm->ToolBarPager->CaptionIndent, (w - a) / 2 - a / 10);
  EXPECT_EQ(frm->ToolBarPager->CaptionRightIndent, w - (w + a) / 2 - a / 10);
  EXPECT_EQ(frm->ImgLeft->Left(), (w - a) / 2 - frm->ImgLeft->Width() - 5);
  EXPECT_EQ(frm->ImgRight->Left(), (w + a) / 2 + 5);
  // A wider caption moves the arrows apart.
  const int32_t gap = frm->ImgRight->Left() - frm->ImgLeft->Left();
  frm->SetPageContext("contract.pdf", "Page ", plat::wsNormal, 12000, 7000);
  EXPECT_GT(frm->ImgRight->Left() - frm->ImgLeft->Left(), gap);
}

TEST_F(Look, ObjectListsFillTheirPanelsOnceShown) {
  for (int32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frm->ObjectLists[i]->Height(), frm->Panels[i]->Height() - frm->ObjectLists[i]->Top());
    EXPECT_GT(frm->ObjectLists[i]->Height(), 0);
  }
}

TEST_F(Look, PlaceAndSaveShowTheirPressedLookAndPlace) {
  frm->AdvNavBar->SetActivePanelIndex(pnRect);
  plat::Application()->ProcessMessages();
  TKRVBCButtonV2* place = frm->PlaceButtons[pnRect];
  ASSERT_EQ(place->ClassName(), "TKRVBCButtonV2");
  EXPECT_EQ(place->TitleCaption(), "Place");
  EXPECT_FALSE(place->PNGObject().Empty());
  const plat::TPoint p = place->ClientToScreen({40, 12});
  plat::SendMouse(*place, plat::mdPress, plat::mbLeft, 0, p);
  EXPECT_TRUE(place->Pressed());
  plat::TBitmap down(place->Width(), place->Height(), plat::pf24bit);
  place->PaintTo(down);
  plat::SendMouse(*place, plat::mdRelease, plat::mbLeft, 0, p);
  plat::Application()->ProcessMessages();
  EXPECT_FALSE(place->Pressed());
  plat::TBitmap up(place->Width(), place->Height(), plat::pf24bit);
  place->PaintTo(up);
  // The pressed button is painted in other colours, and the click placed.
  EXPECT_NE(down.GetPixel(2, 4), up.GetPixel(2, 4));
  EXPECT_EQ(frm->Image->LayersCount(), 2);
}

TEST_F(Look, FavouritesAreItemControlsWithTheirPictures) {
  auto mine = std::make_unique<TDataProperties>(dkRect);
  mine->Name = "Box";
  mine->Origin = doFavouritesFile;
  AddFavouriteItem(std::move(mine));
  auto partner = std::make_unique<TDataProperties>(dkStamp);
  partner->Name = "Hmv Paid";
  partner->Origin = doPartner;
  AddFavouriteItem(std::move(partner));
  frm->ArrangePanel(pnAll);
  ASSERT_EQ(frm->ItemViews().size(), 2u);
  TDataObjectView* box = frm->ItemViews()[0];
  TDataObjectView* paid = frm->ItemViews()[1];
  EXPECT_EQ(box->CaptionLabel->Caption(), "Box");
  EXPECT_FALSE(box->KindPicture->Png.Empty());
  EXPECT_FALSE(box->PlacePicture->Png.Empty());
  EXPECT_TRUE(box->DeletePicture->Visible());
  EXPECT_FALSE(paid->DeletePicture->Visible());
  EXPECT_LE(box->Width(), 200);
  EXPECT_LE(box->Height(), 32);
  // The pictures stand where the item lays them out.
  EXPECT_EQ(box->DeletePicture->Left(), box->Item.DeletePicture.Bounds.Left);
  EXPECT_LT(box->PlacePicture->Left(), box->DeletePicture->Left());
  // The pointer entering an item gives it the focus.
  box->MouseEnter();
  plat::Application()->ProcessMessages();
  EXPECT_TRUE(box->Focused());
  // Its place picture places the favourite.
  frm->ActionClick(box->PlacePicture);
  EXPECT_EQ(frm->Image->LayersCount(), 2);
}

}  // namespace
