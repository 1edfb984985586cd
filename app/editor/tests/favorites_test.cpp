// The editor's favourites: saved as a file and a picture and listed again
// after a restart, placed as copies with their own pictures, a picture of
// the same name never replaced without asking, deletion while a layer
// still uses the picture, and a long list that scrolls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/foundation/VoMsgBoxUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatForms.h"
#include "platform/PlatText.h"
#include "platform/PlatInput.h"
#include "testing/TestSupport.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

struct Favorites : testing::Test {
  std::string dir;
  std::unique_ptr<TViewFrm> frm;
  std::vector<std::string> questions;
  std::string name = "Logo";
  int32_t yes = IDYES;

  void SetUp() override {
    char tmpl[] = "/tmp/editor_favs_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    fs::create_directories(dir + "objects");
    fs::create_directories(dir + "temp");
    TempFolder = dir + "temp/";
    ObjectsFolder = dir + "objects/";
    ImagesFolder = dir;
    FactorScreenTo300 = 300.0 / 96;
    Factor300ToScreen = 96.0 / 300;
    ObjectKindMask = 63;
    FavouriteItems.clear();
    Open();
  }
  void TearDown() override {
    frm.reset();
    FavouriteItems.clear();
    fs::remove_all(dir);
  }
  void Open() {
    frm.reset();
    frm = std::make_unique<TViewFrm>(nullptr);
    plat::TBitmap page(2480, 3508, plat::pf24bit);
    page.Fill(plat::clWhite);
    frm->SetPagePicture(page);
    frm->Ask = [this](const std::string& Text, std::string* Input, uint32_t) {
      questions.push_back(Text);
      if (Input) {
        *Input = "  " + name + " ";
        return static_cast<int32_t>(IDOK);
      }
      return static_cast<int32_t>(yes);
    };
    frm->Show();
  }
  // A Mark picture in the temporary folder, as the browse button makes it.
  std::string Picture(const std::string& File) {
    plat::TBitmap b(40, 20, plat::pf24bit);
    b.Fill(plat::RGBColor(0, 0, 255));
    plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(File), false);
    return File;
  }
  void SaveMark() {
    frm->AdvNavBar->SetActivePanelIndex(pnMark);
    frm->AdvPnMarkEdImage->SetText(Picture(TempFolder + "Mark.1.png"));
    frm->ActionClick(frm->SaveButtons[pnMark]);
  }
};

TEST_F(Favorites, SavedAsFileAndPictureAndListedAfterRestart) {
  // A layer placed earlier with the same picture keeps showing it.
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  frm->AdvPnMarkEdImage->SetText(Picture(TempFolder + "Mark.1.png"));
  frm->ActionClick(frm->PlaceButtons[pnMark]);
  frm->ActionClick(frm->SaveButtons[pnMark]);
  EXPECT_TRUE(fs::exists(ObjectsFolder + "Logo.Mark.png"));
  EXPECT_TRUE(fs::exists(ObjectsFolder + "Logo.Mark.pconfig"));
  EXPECT_FALSE(fs::exists(TempFolder + "Mark.1.png"));
  EXPECT_EQ(frm->Layers->LayerObject(1)->AsMark()->ImageFile, ObjectsFolder + "Logo.Mark.png");
  EXPECT_EQ(frm->AdvPnMarkEdImage->Text(), ObjectsFolder + "Logo.Mark.png");
  ASSERT_EQ(frm->PanelItems[pnMark].size(), 1u);
  EXPECT_EQ(frm->PanelItems[pnMark][0]->Caption, "Logo");

  // After a restart the favourite is read back from its file.
  frm.reset();
  FavouriteItems.clear();
  EXPECT_TRUE(LoadFavourites(plat::Utf8ToUtf16(ObjectsFolder), false).empty());
  ASSERT_EQ(FavouriteItems.size(), 1u);
  EXPECT_EQ(FavouriteItems[0].Name, "Logo");
  EXPECT_EQ(FavouriteItems[0].Properties->Origin, doFavouritesFile);
  Open();
  EXPECT_EQ(frm->PanelItems[pnAll].size(), 1u);
}

TEST_F(Favorites, PlacedFavouritesAreCopies) {
  SaveMark();
  ASSERT_EQ(FavouriteItems.size(), 1u);
  TDataObject& item = *FavouriteItems[0].Item;
  frm->UseFavorite(item);
  frm->UseFavorite(item);
  ASSERT_EQ(frm->Layers->ObjectLayerCount(), 2);
  const std::string a = frm->Layers->LayerObject(1)->AsMark()->ImageFile;
  const std::string b = frm->Layers->LayerObject(2)->AsMark()->ImageFile;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(TempFolder, 0), 0u);
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  // Deleting a layer leaves the favourite whole.
  frm->Layers->SelectedLayer = 1;
  frm->Layers->LayerSelected = true;
  frm->Layers->DeleteSelectedLayer();
  EXPECT_EQ(FavouriteItems[0].Properties->AsMark()->ImageFile, ObjectsFolder + "Logo.Mark.png");

  // A favourite whose file could not be written (origin 0) is copied too.
  auto rect = std::make_unique<TDataProperties>(dkRect);
  rect->Name = "Box";
  TDataProperties* own = rect.get();
  TDataObject& box = AddFavouriteItem(std::move(rect));
  frm->UseFavorite(box);
  const int32_t top = frm->Layers->ObjectLayerCount();
  EXPECT_NE(frm->Layers->LayerObject(top), own);
  EXPECT_TRUE(frm->Layers->OwnsLayerObject(top));
}

// The item's place button shows whole above the name and takes a click
// anywhere on it; a double click on the name places the favourite too.
TEST_F(Favorites, ThePlaceButtonIsWholeAndTheNamePlacesOnADoubleClick) {
  SaveMark();
  ASSERT_EQ(frm->ItemViews().size(), 1u);
  TDataObjectView& view = *frm->ItemViews()[0];
  QWidget* item = view.Widget();
  QWidget* place = view.PlacePicture->Widget();
  QWidget* name = view.CaptionLabel->Widget();
  ASSERT_TRUE(place->isVisible());
  auto send = [](QWidget* W, QEvent::Type Type, QPoint At) {
    QMouseEvent e(Type, QPointF(At), QPointF(W->mapToGlobal(At)), Qt::LeftButton,
                  Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W, &e);
  };
  // Every pixel of the button is the button's, none the name's.
  const QRect button = place->geometry();
  EXPECT_EQ(button.size(), QSize(24, 24));
  for (int y = button.top(); y <= button.bottom(); ++y)
    for (int x = button.left(); x <= button.right(); ++x)
      ASSERT_EQ(item->childAt(x, y), place) << x << "," << y;
  EXPECT_FALSE(name->geometry().intersects(button));
  // A click in the button's upper half places the favourite.
  const int32_t before = frm->Layers->ObjectLayerCount();
  QWidget* hit = item->childAt(button.center().x(), button.top() + 6);
  ASSERT_NE(hit, nullptr);
  const QPoint local = hit->mapFrom(item, QPoint(button.center().x(), button.top() + 6));
  send(hit, QEvent::MouseButtonPress, local);
  send(hit, QEvent::MouseButtonRelease, local);
  plat::Application()->ProcessMessages();
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), before + 1);
  // A double click on the name places another.
  const QPoint middle = name->rect().center();
  send(name, QEvent::MouseButtonPress, middle);
  send(name, QEvent::MouseButtonRelease, middle);
  send(name, QEvent::MouseButtonDblClick, middle);
  send(name, QEvent::MouseButtonRelease, middle);
  plat::Application()->ProcessMessages();
  EXPECT_EQ(frm->Layers->ObjectLayerCount(), before + 2);
}

TEST_F(Favorites, ExistingPictureIsNotReplacedWithoutAsking) {
  // A picture of that name exists though no favourite is listed.
  Picture(ObjectsFolder + "Logo.Mark.png");
  const auto before = fs::file_size(ObjectsFolder + "Logo.Mark.png");
  yes = IDNO;
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  plat::TBitmap big(80, 80, plat::pf24bit);
  big.Fill(plat::clBlack);
  plat::imageproc::SavePNG(big, plat::Utf8ToUtf16(TempFolder + "Mark.2.png"), false);
  frm->AdvPnMarkEdImage->SetText(TempFolder + "Mark.2.png");
  frm->ActionClick(frm->SaveButtons[pnMark]);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_NE(questions[1].find("already exists"), std::string::npos);
  EXPECT_TRUE(FavouriteItems.empty());
  EXPECT_EQ(fs::file_size(ObjectsFolder + "Logo.Mark.png"), before);
  EXPECT_TRUE(fs::exists(TempFolder + "Mark.2.png"));
  // A listed favourite of the same name, answered Yes, is replaced.
  yes = IDYES;
  frm->ActionClick(frm->SaveButtons[pnMark]);
  SaveMark();
  EXPECT_EQ(FavouriteItems.size(), 1u);
}

// Names in any script (accents and the euro sign, Arabic, Hebrew), as the
// prompt gives them, and texts with accents survive the favourites file and
// a restart: the list shows the names as typed and the files on disk carry
// them in UTF-8.
TEST_F(Favorites, NamesInAnyScriptAndAccentedTextsSurviveARestart) {
  const std::string euroName = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", arabic = "\xD9\x85\xD9\x81\xD8\xB6\xD9\x84\xD8\xA9",
                    hebrew = "\xD7\x9E\xD7\x95\xD7\xA2\xD7\x93\xD7\xA3", cafe = "Caf\xC3\xA9";
  const std::string typed = "caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D", ansiText = "caf\xE9 \x93x\x94";
  frm->AdvNavBar->SetActivePanelIndex(pnText);
  plat::SendKeyText(*frm->AdvPnTextMMContent, typed);
  for (const std::string& n : {euroName, arabic, hebrew}) {
    name = n;
    frm->ActionClick(frm->SaveButtons[pnText]);
    ASSERT_TRUE(fs::exists(ObjectsFolder + n + ".Text.pconfig")) << n;
  }
  // The file keeps the code page's bytes, as the favourites format has them.
  const std::string bytes = testsupport::ReadFile(ObjectsFolder + euroName + ".Text.pconfig");
  EXPECT_NE(bytes.find(ansiText + '\0'), std::string::npos);
  // A Mark favourite's picture, chosen from a folder with accents, is named
  // after the favourite.
  name = cafe;
  fs::create_directories(TempFolder + "B\xC3\xA4ume");
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  frm->ShowPicturePath(frm->AdvPnMarkEdImage, Picture(TempFolder + "B\xC3\xA4ume/Mark.1.png"));
  EXPECT_EQ(frm->AdvPnMarkEdImage->Text(), plat::Utf8ToAnsi(TempFolder) + "B\xE4ume/Mark.1.png");
  frm->ActionClick(frm->SaveButtons[pnMark]);
  EXPECT_TRUE(fs::exists(ObjectsFolder + cafe + ".Mark.png"));
  EXPECT_TRUE(fs::exists(ObjectsFolder + cafe + ".Mark.pconfig"));
  EXPECT_FALSE(fs::exists(TempFolder + "B\xC3\xA4ume/Mark.1.png"));

  frm.reset();
  FavouriteItems.clear();
  EXPECT_TRUE(LoadFavourites(plat::Utf8ToUtf16(ObjectsFolder), false).empty());
  ASSERT_EQ(FavouriteItems.size(), 4u);
  auto find = [&](const std::string& N) -> TFavouriteItem& {
    for (TFavouriteItem& f : FavouriteItems)
      if (f.Name == N) return f;
    ADD_FAILURE() << "no favourite " << N;
    return FavouriteItems[0];
  };
  TFavouriteItem& text = find(euroName);
  ASSERT_NE(text.Properties->AsText(), nullptr);
  EXPECT_EQ(text.Properties->AsText()->Content, plat::Utf8ToUtf16(typed));
  EXPECT_EQ(find(cafe).Properties->AsMark()->ImageFile, ObjectsFolder + cafe + ".Mark.png");
  Open();
  // The list shows each name as typed.
  frm->ArrangePanel(pnAll);
  std::vector<std::string> shown;
  for (TDataObjectView* v : frm->ItemViews()) shown.push_back(plat::Utf16ToUtf8(v->CaptionLabel->WideCaption()));
  for (const std::string& n : {euroName, arabic, hebrew, cafe})
    EXPECT_NE(std::find(shown.begin(), shown.end(), n), shown.end()) << n;
  // Saving under a name listed already asks before replacing it.
  name = arabic;
  frm->AdvNavBar->SetActivePanelIndex(pnText);
  questions.clear();
  frm->ActionClick(frm->SaveButtons[pnText]);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_NE(questions[1].find("already exists"), std::string::npos);
  EXPECT_EQ(FavouriteItems.size(), 4u);
  // Deleting them removes their own files.
  while (!FavouriteItems.empty()) frm->WMDeleteFavorite(*FavouriteItems[0].Item);
  for (const std::string& n : {euroName, arabic, hebrew}) EXPECT_FALSE(fs::exists(ObjectsFolder + n + ".Text.pconfig"));
  EXPECT_FALSE(fs::exists(ObjectsFolder + cafe + ".Mark.png"));
}

// A stamp typed in Korean, Greek, Chinese and German, saved as a favourite,
// comes back whole after a restart, and so does the layer placed from it.
TEST_F(Favorites, TextsInAnyScriptSurviveARestart) {
  const std::string title = "Gepr\xC3\xBC" "ft \xED\x99\x95\xEC\x9D\xB8",
                    content = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xE4\xB8\xAD\xE6\x96\x87";
  name = "Seal";
  frm->AdvNavBar->SetActivePanelIndex(pnStamp);
  frm->AdvPnStampEdTitle->SetText("");
  plat::SendKeyText(*frm->AdvPnStampEdTitle, title);
  plat::SendKeyText(*frm->AdvPnStampMmContent, content);
  frm->ActionClick(frm->SaveButtons[pnStamp]);
  ASSERT_TRUE(fs::exists(ObjectsFolder + "Seal.Stamp.pconfig"));
  const std::string bytes = testsupport::ReadFile(ObjectsFolder + "Seal.Stamp.pconfig");
  EXPECT_NE(bytes.find("\xEF\xBB\xBF" + title + '\0'), std::string::npos);

  frm.reset();
  FavouriteItems.clear();
  EXPECT_TRUE(LoadFavourites(plat::Utf8ToUtf16(ObjectsFolder), false).empty());
  ASSERT_EQ(FavouriteItems.size(), 1u);
  EXPECT_EQ(FavouriteItems[0].Properties->AsStamp()->Title, plat::Utf8ToUtf16(title));
  EXPECT_EQ(FavouriteItems[0].Properties->AsStamp()->Content, plat::Utf8ToUtf16(content));
  Open();
  frm->AdvPnStampEdTitle->SetText("");
  frm->ArrangePanel(pnAll);
  ASSERT_EQ(frm->ItemViews().size(), 1u);
  frm->ActionClick(frm->ItemViews()[0]->PlacePicture);
  ASSERT_EQ(frm->Layers->ObjectLayerCount(), 1);
  EXPECT_EQ(frm->Layers->LayerObject(1)->AsStamp()->Title, plat::Utf8ToUtf16(title));
}

// Favourites files named outside the code page, and files that earlier
// versions wrote under names converted to UTF-8 twice, still read, keep the
// names their files carry and find their own files again.
TEST_F(Favorites, AFileKeepsTheNameItWasWrittenUnder) {
  const std::string rect("\x00\x01\x02\x64\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 16);
  for (const std::string name : {std::string("\xCE\xA9mega"), std::string("Caf\xC3\x83\xC2\xA9")}) {
    SCOPED_TRACE(name);
    const std::string file = ObjectsFolder + name + ".Rect.pconfig";
    std::ofstream(file, std::ios::binary) << rect;
    auto p = TDataProperties::CreateFromFile(plat::Utf8ToUtf16(file), plat::Utf8ToUtf16(ObjectsFolder));
    EXPECT_EQ(p->Name, name);
    EXPECT_EQ(plat::Utf16ToUtf8(p->GetFileName(plat::Utf8ToUtf16(ObjectsFolder))), file);
    // Another name is its own file.
    p->Name = "Box";
    EXPECT_EQ(plat::Utf16ToUtf8(p->GetFileName(plat::Utf8ToUtf16(ObjectsFolder))), ObjectsFolder + "Box.Rect.pconfig");
  }
}

TEST_F(Favorites, DeletingMovesAPictureStillInUse) {
  SaveMark();
  TDataObject& item = *FavouriteItems[0].Item;
  frm->AdvNavBar->SetActivePanelIndex(pnMark);
  frm->ActionClick(frm->PlaceButtons[pnMark]);  // the layer uses the favourite's own picture
  frm->DeleteFavorite(item);
  plat::Application()->ProcessMessages();
  EXPECT_TRUE(FavouriteItems.empty());
  EXPECT_FALSE(fs::exists(ObjectsFolder + "Logo.Mark.pconfig"));
  EXPECT_FALSE(fs::exists(ObjectsFolder + "Logo.Mark.png"));
  const std::string moved = frm->Layers->LayerObject(1)->AsMark()->ImageFile;
  EXPECT_EQ(moved.rfind(TempFolder, 0), 0u);
  EXPECT_TRUE(fs::exists(moved));
  // The moved picture goes with the window.
  frm.reset();
  EXPECT_FALSE(fs::exists(moved));
}

// Thirty favourites, more than the All list's view holds: the wheel over the
// list scrolls it through the window, the list keeps its place when it is
// arranged again, and a favourite saved into a long list is scrolled into
// view.
TEST_F(Favorites, ALongListScrollsAndShowsANewFavourite) {
  for (int i = 1; i <= 30; ++i) {
    auto rect = std::make_unique<TDataProperties>(dkRect);
    rect->Name = (i < 10 ? "Fav0" : "Fav") + std::to_string(i);
    AddFavouriteItem(std::move(rect));
  }
  Open();
  plat::Application()->WaitIdle();
  plat::TScrollBox& all = *frm->ObjectLists[pnAll];
  ASSERT_EQ(frm->ItemViews().size(), 30u);
  ASSERT_LT(all.ClientHeight(), 30 * 32);
  EXPECT_EQ(all.VertScrollBar.Range(), 30 * 32);
  ASSERT_NE(all.VertBarWidget(), nullptr);
  EXPECT_TRUE(all.VertBarWidget()->isVisible());
  // A notch toward the user over an item scrolls three items.
  plat::SendWindowWheel(*frm, frm->ItemViews()[1]->ClientToScreen({60, 16}), -120);
  EXPECT_EQ(all.VertScrollBar.Position(), 3 * 32);
  EXPECT_EQ(frm->ItemViews()[3]->Top(), 0);
  // Another panel and back: the list stands where it was scrolled to.
  frm->AdvNavBar->SetActivePanelIndex(pnRect);
  frm->AdvNavBar->SetActivePanelIndex(pnAll);
  ASSERT_EQ(frm->ItemViews().size(), 30u);
  EXPECT_EQ(all.VertScrollBar.Position(), 3 * 32);
  for (int32_t k = 0; k < 30; ++k) EXPECT_EQ(frm->ItemViews()[static_cast<size_t>(k)]->Top(), k * 32 - 3 * 32) << k;
  // A favourite saved from the Rect panel sorts last and shows whole in
  // that panel's list.
  name = "Zeta";
  frm->AdvNavBar->SetActivePanelIndex(pnRect);
  frm->ActionClick(frm->SaveButtons[pnRect]);
  ASSERT_EQ(FavouriteItems.size(), 31u);
  ASSERT_EQ(FavouriteItems.back().Name, "Zeta");
  plat::TScrollBox& rects = *frm->ObjectLists[pnRect];
  TDataObjectView* saved = frm->ItemView(*FavouriteItems.back().Item);
  ASSERT_NE(saved, nullptr);
  EXPECT_GT(rects.VertScrollBar.Position(), 0);
  EXPECT_GE(saved->Top(), 0);
  EXPECT_LE(saved->Top() + saved->Height(), rects.ClientHeight());
}

}  // namespace
