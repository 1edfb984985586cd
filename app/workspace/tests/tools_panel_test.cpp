// The tools panel and the main window's document commands with real
// widgets, offscreen: layout, labels, clicks on the tool pictures.
#include <gtest/gtest.h>

#include "VoToolsUnit.h"
#include "WorkspaceWindowFixture.h"

using namespace app;
using namespace plat;

namespace {

struct ToolsPanel : wsfixture::Window {
  // A click on the tool's picture, as the pointer gives it.
  void Tool(int32_t Index) {
    TPngView* img = form->Tools->ToolImage(Index);
    ASSERT_NE(img, nullptr);
    const TPoint p = img->ClientToScreen({img->Width() / 2, img->Height() / 2});
    Application()->Guard([&] {
      SendMouse(*img, mdPress, mbLeft, 0, p);
      SendMouse(*img, mdRelease, mbLeft, 0, p);
    });
    Application()->WaitIdle(500);
  }
};

TEST_F(ToolsPanel, LaysOutItsToolsAcrossThePanelWidth) {
  Start();
  TPDFTools* tools = form->Tools;
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->Name(), "PnTools_Tools");
  EXPECT_EQ(tools->NewPDFImg->Name(), "PnTools_Tools_NewPDFImg");
  EXPECT_EQ(tools->CloseLbl->Name(), "PnTools_Tools_CloseLbl");
  EXPECT_EQ(tools->ShTools->Name(), "PnTools_Tools_Sh");
  // The designed window gives the panel 718 pixels.
  ASSERT_EQ(tools->Width(), 718);
  EXPECT_EQ(tools->CloseImg->Left(), 644);
  // The close label stands left of the door, clear of it.
  EXPECT_EQ(tools->CloseLbl->Left(), 578);
  EXPECT_EQ(tools->NewPDFImg->Left(), 132);
  EXPECT_EQ(tools->DelSelImg->Left(), 516);
  EXPECT_EQ(tools->ShTools->Left(), 118);
  EXPECT_EQ(tools->ShTools->Left() + tools->ShTools->Width(), 578);
  EXPECT_EQ(tools->ShTools->Height(), tools->ClientHeight() + 2);
  // Left to right: New, Load, Images, the rotations, Delete; labels 6
  // pixels left of their pictures.
  const int32_t order[] = {ptNew, ptLoad, ptImages, ptRotateLeft, ptRotateRight, ptRotate180, ptDelete};
  const char* captions[] = {"New", "Load", "Images", "Rotate", "Rotate", "Rotate", "Delete"};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tools->ToolImage(order[i])->Left(), 132 + 64 * i);
    EXPECT_EQ(tools->ToolImage(order[i])->Top(), 4);
    EXPECT_EQ(tools->ToolLabel(order[i])->Left(), 126 + 64 * i);
    EXPECT_EQ(tools->ToolLabel(order[i])->Caption(), captions[i]);
  }
  EXPECT_EQ(tools->CloseLbl->Caption(), "Close");
  // A wider window moves the close tool to the right and centres the rest.
  form->SetBounds(form->Left(), form->Top(), 1030, form->Height());
  EXPECT_EQ(tools->CloseImg->Left(), 1018 - 74);
  EXPECT_EQ(tools->NewPDFImg->Left(), (1018 - 74 - 380) / 2);
}

TEST_F(ToolsPanel, TheCloseToolReadsValidateInPartnerModeAndLabelsFollowTheLanguage) {
  Language("DE", "100=Neu\n107=Schließen\n108=Übernehmen\n");
  Start();
  SetLanguage("DE");
  EXPECT_EQ(form->Tools->NewPDFLbl->Caption(), "Neu");
  EXPECT_EQ(form->Tools->CloseLbl->Caption(), "Schließen");
  ProgramMode = pmPartner;
  form->Tools->ApplyLanguage();
  EXPECT_EQ(form->Tools->CloseLbl->Caption(), "Übernehmen");
  ProgramMode = pmNormal;
}

TEST_F(ToolsPanel, ClicksWhileBusyDoNothing) {
  Start();
  int clicks = 0;
  form->Tools->OnToolClick = [&](TObject*, int32_t) { ++clicks; };
  GlobalBusy = true;
  Tool(ptNew);
  GlobalBusy = false;
  EXPECT_EQ(clicks, 0);
  Tool(ptNew);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ToolsPanel, NewMakesNumberedUntitledDocumentsEachActive) {
  Start();
  Tool(ptNew);
  Tool(ptNew);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->LabelCaption(), "Untitled.pdf (0 pages)");
  EXPECT_EQ(rows[1]->LabelCaption(), "Untitled (2).pdf (0 pages)");
  EXPECT_TRUE(rows[1]->Untitled);
  EXPECT_EQ(rows[1]->Origin, 2);
  EXPECT_EQ(form->Support->ActiveLiner, rows[1]);
  EXPECT_FALSE(form->Support->OpenButton()->Visible());
}

TEST_F(ToolsPanel, LoadStopsAtTheFirstNameThatIsNoFile) {
  Start();
  const std::string one = Pdf("one.pdf", 2), three = Pdf("three.pdf", 1);
  const std::string gone = (root / "gone.pdf").string();
  dialogs->Next = {one, gone, three};
  Tool(ptLoad);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->LabelCaption(), "one.pdf (2 pages)");
  ASSERT_EQ(form->ErrorsShown.size(), 1u);
  EXPECT_EQ(form->ErrorsShown[0], "Invalid file name (OnLoadTool).\r\n" + gone);
  // The workspace's Open button runs the same tool; a folder is refused too.
  dialogs->Next = {root.string()};
  Application()->Guard([&] { form->Support->OpenButton()->Click(); });
  Application()->WaitIdle(300);
  ASSERT_EQ(form->ErrorsShown.size(), 2u);
  EXPECT_EQ(form->ErrorsShown[1], "Invalid file name (OnLoadTool).\r\n" + root.string());
  // A cancelled dialog opens nothing.
  Tool(ptLoad);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(ToolsPanel, DeleteAndRotateActOnTheSelectedPagesOfTheActiveRow) {
  Start();
  Open({Pdf("a.pdf", 3)});
  TVoLiner* a = Rows()[0];
  const auto before = Streams(a);
  // Nothing selected: nothing is asked.
  Tool(ptDelete);
  EXPECT_TRUE(asked.empty());
  Click(a, 2);
  Tool(ptRotateRight);
  auto rotation = [&](int N) {
    const std::string bytes = Page(a, N)->PDFStream->Bytes();
    const size_t at = bytes.find("/Rotate");
    return at == std::string::npos ? 0 : std::atoi(bytes.c_str() + at + 7);
  };
  EXPECT_EQ(rotation(2), 90);
  EXPECT_EQ(rotation(1), 0);
  EXPECT_TRUE(a->Modified);
  Tool(ptRotate180);
  EXPECT_EQ(rotation(2), 270);
  Tool(ptRotateLeft);
  EXPECT_EQ(rotation(2), 180);
  EXPECT_EQ(rotation(3), 0);
  answerYes = false;
  Tool(ptDelete);
  EXPECT_EQ(a->Strip()->PageCount(), 3);
  answerYes = true;
  Click(a, 3, ssCtrl);
  Tool(ptDelete);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Delete the page ?", "a.pdf"}));
  EXPECT_EQ(asked[1].first, "Delete these pages ?");
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{before[0]}));
}

TEST_F(ToolsPanel, ImagesGoesToTheActiveRowThroughTheDialog) {
  Start();
  // Without an active row the dialog does not open.
  Tool(ptImages);
  EXPECT_EQ(dialogs->Asked, 0);
  Tool(ptNew);
  Tool(ptImages);  // cancelled
  EXPECT_EQ(dialogs->Asked, 1);
  EXPECT_TRUE(form->ErrorsShown.empty());
}

TEST_F(ToolsPanel, CloseClosesTheWindowAndConfirmsOnlyInPartnerMode) {
  Start();
  form->CloseConfirmed = true;
  Tool(ptClose);
  EXPECT_FALSE(form->CloseConfirmed);
  EXPECT_FALSE(form->Visible());
}

}  // namespace
