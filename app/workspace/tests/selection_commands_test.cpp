// Cut, copy, paste, delete and split with real widgets, offscreen: driven by
// the row keys and the action menu as a user gives them.
#include <gtest/gtest.h>

#include "VoSelectionCommands.h"
#include "WorkspaceWindowFixture.h"

using namespace app;
using namespace plat;

namespace {

struct SelectionCommands : wsfixture::Window {
  void SetUp() override {
    Window::SetUp();
    Start();
  }
  TPopupMenu* Menu() { return form->Support->ActMenu(); }
  // A right click on page N of R: the action menu opens on it.
  void RightClick(TVoLiner* R, int N) {
    TVoThumbnail* t = Page(R, N);
    const TPoint p = t->ClientToScreen({60, 60});
    SendMouse(*t, mdPress, mbRight, 0, p);
    SendMouse(*t, mdRelease, mbRight, 0, p);
    Application()->WaitIdle(300);
  }
  void MenuItem(int Index) {
    Application()->Guard([&] { Menu()->Items()->Items(Index)->Click(); });
    Application()->WaitIdle(500);
  }
  // The strip shows every page it can: its width follows its content.
  void ExpectStripFitsPages(TVoLiner* R) {
    const int content = R->Strip()->PageCount() * 172 + 12;
    EXPECT_EQ(R->Strip()->Width(), std::min(R->ClientWidth(), content)) << R->LabelCaption();
  }
};

TEST_F(SelectionCommands, CopiedPagesArePastedOnceAtTheEndOfAnotherRowSharingTheirData) {
  Open({Pdf("a.pdf", 5, {2}), Pdf("b.pdf", 1)});
  auto rows = Rows();
  TVoLiner *a = rows[0], *b = rows[1];
  const auto aBefore = Streams(a);
  Click(a, 2);
  Click(a, 4, ssCtrl);
  Key(a, 'C');
  EXPECT_EQ(form->Support->Container()->ClipboardSource, a);
  EXPECT_EQ(Page(a, 2)->ClipboardMark, 2);
  EXPECT_EQ(Page(a, 3)->ClipboardMark, 0);
  ClickBar(b);
  ASSERT_EQ(form->Support->ActiveLiner, b);
  Key(b, 'V');
  ASSERT_EQ(b->Strip()->PageCount(), 3);
  EXPECT_EQ(Streams(b)[1], aBefore[1]);
  EXPECT_EQ(Streams(b)[2], aBefore[3]);
  EXPECT_EQ(Selection(b), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(b->Strip()->Anchor, Page(b, 3));
  // A pasted page keeps the annotations it was read with.
  EXPECT_EQ(Page(b, 2)->AnnotationCount, 1);
  EXPECT_TRUE(b->Modified);
  EXPECT_EQ(b->LabelCaption(), "b.pdf (3 pages)");
  ExpectStripFitsPages(b);
  // The source is unchanged, unmarked and no longer selected.
  EXPECT_EQ(Streams(a), aBefore);
  EXPECT_FALSE(a->Modified);
  for (TVoThumbnail* t : a->Strip()->Thumbnails()) {
    EXPECT_EQ(t->ClipboardMark, 0);
    EXPECT_FALSE(t->Selected);
  }
  EXPECT_EQ(form->Support->Container()->ClipboardSource, nullptr);
  // The clipboard was emptied: a second paste does nothing.
  Key(b, 'V');
  EXPECT_EQ(b->Strip()->PageCount(), 3);
}

TEST_F(SelectionCommands, ACutPageMovesToTheOtherRowWhichStaysActive) {
  Open({Pdf("a.pdf", 3), Pdf("b.pdf", 2)});
  auto rows = Rows();
  TVoLiner *a = rows[0], *b = rows[1];
  const auto aBefore = Streams(a);
  Click(a, 1);
  Key(a, 'X');
  // Cut pages stay in place until the paste.
  EXPECT_EQ(a->Strip()->PageCount(), 3);
  ClickBar(b);
  Key(b, 'V');
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{aBefore[1], aBefore[2]}));
  EXPECT_EQ(Page(a, 1)->Name(), a->Strip()->Name() + "_Thb_1");
  ASSERT_EQ(b->Strip()->PageCount(), 3);
  EXPECT_EQ(Streams(b)[2], aBefore[0]);
  EXPECT_TRUE(a->Modified);
  EXPECT_TRUE(b->Modified);
  EXPECT_EQ(form->Support->ActiveLiner, b);
  EXPECT_EQ(form->Support->Container()->CurrentAnchor, Page(b, 3));
  ExpectStripFitsPages(a);
  ExpectStripFitsPages(b);
}

TEST_F(SelectionCommands, ALaterCopyReplacesACutAndACutPastedIntoItsOwnRowMovesToTheEnd) {
  Open({Pdf("a.pdf", 4), Pdf("b.pdf", 1)});
  auto rows = Rows();
  TVoLiner *a = rows[0], *b = rows[1];
  const auto aBefore = Streams(a);
  Click(a, 1);
  Key(a, 'X');
  Click(a, 3);
  Key(a, 'C');
  ClickBar(b);
  Key(b, 'V');
  EXPECT_EQ(Streams(a), aBefore);  // the cut page stayed
  EXPECT_EQ(Streams(b)[1], aBefore[2]);
  // Cut page 2 and paste it into its own row: it goes to the end.
  Click(a, 2);
  Key(a, 'X');
  Key(a, 'V');
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{aBefore[0], aBefore[2], aBefore[3], aBefore[1]}));
  EXPECT_EQ(Selection(a), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(form->Support->ActiveLiner, a);
}

TEST_F(SelectionCommands, SplitAtTheAnchorOnlyBetweenTheEndsAfterYes) {
  Open({Pdf("a.pdf", 5)});
  TVoLiner* a = Rows()[0];
  const auto before = Streams(a);
  // On the first and the last page nothing happens and nothing is asked.
  for (int page : {1, 5}) {
    Click(a, page);
    Key(a, 'B');
    EXPECT_EQ(Rows().size(), 1u);
  }
  EXPECT_TRUE(asked.empty());
  // No keeps the document whole.
  answerYes = false;
  Click(a, 3);
  Key(a, 'B');
  EXPECT_EQ(Rows().size(), 1u);
  answerYes = true;
  Click(a, 3);
  Key(a, 'B');
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"Split this document ?", "a.pdf"}));
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  TVoLiner* n = rows[1];
  EXPECT_EQ(n->FileName, (root / "a(2).pdf").string());
  EXPECT_TRUE(n->Untitled);
  EXPECT_EQ(n->LabelCaption(), "a(2).pdf (3 pages)");
  EXPECT_EQ(Streams(n), (std::vector<TPDFMemoryStream*>{before[2], before[3], before[4]}));
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{before[0], before[1]}));
  EXPECT_EQ(form->Support->ActiveLiner, n);
  EXPECT_EQ(Selection(a), (std::vector<bool>{false, false}));
  EXPECT_GT(n->Top(), a->Top());
  ExpectStripFitsPages(n);
  ExpectStripFitsPages(a);
  // The next split of the same document counts on.
  Click(a, 2);
  RightClick(a, 2);
  MenuItem(8);
  EXPECT_EQ(Rows().back()->FileName, (root / "a(3).pdf").string());
}

TEST_F(SelectionCommands, TheMenuEnablesItsCommandsAndBreaksOffTheLastPage) {
  Open({Pdf("a.pdf", 3)});
  TVoLiner* a = Rows()[0];
  auto enabled = [&] {
    std::vector<bool> out;
    for (int i : {0, 1, 3, 4, 5, 6, 8}) out.push_back(Menu()->Items()->Items(i)->Enabled);
    return out;
  };
  RightClick(a, 1);
  ASSERT_TRUE(Menu()->Showing());
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, false, true, false}));
  // Copy from the menu marks the page it was opened on; the row's menu then
  // offers Paste only.
  MenuItem(4);
  EXPECT_EQ(Page(a, 1)->ClipboardMark, 2);
  const TPoint bar = a->ClientToScreen({a->Width() - 106, 12});
  SendMouse(*a, mdPress, mbRight, 0, bar);
  SendMouse(*a, mdRelease, mbRight, 0, bar);
  Application()->WaitIdle(300);
  ASSERT_TRUE(Menu()->Showing());
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, true, false, false}));
  RightClick(a, 3);
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true, true, true}));
  MenuItem(8);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Strip()->PageCount(), 2);
  EXPECT_EQ(rows[1]->Strip()->PageCount(), 1);
  EXPECT_EQ(form->Support->ActiveLiner, rows[1]);
}

TEST_F(SelectionCommands, DeleteAsksOnlyWhenPagesAreSelectedWithTheirNumber) {
  Open({Pdf("a.pdf", 4)});
  TVoLiner* a = Rows()[0];
  const auto before = Streams(a);
  Click(a, 1);
  Key(a, VK_ESCAPE, 0);
  Key(a, VK_DELETE, 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(a->Strip()->PageCount(), 4);
  Click(a, 2);
  answerYes = false;
  Key(a, VK_DELETE, 0);
  EXPECT_EQ(a->Strip()->PageCount(), 4);
  answerYes = true;
  Click(a, 4, ssCtrl);
  Key(a, VK_DELETE, 0);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, "Delete the page ?");
  EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"Delete these pages ?", "a.pdf"}));
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{before[0], before[2]}));
  EXPECT_TRUE(a->Modified);
  ExpectStripFitsPages(a);
}

TEST(SplitFileName, ReplacesTheExtensionByTheCounter) {
  EXPECT_EQ(SplitFileName("/d/report.pdf", 2), "/d/report(2).pdf");
  EXPECT_EQ(SplitFileName("/d.x/report", 3), "/d.x/report(3).pdf");
  EXPECT_EQ(SplitFileName("/d/Untitled (2).pdf", 2), "/d/Untitled (2)(2).pdf");
}

}  // namespace

namespace {

TEST_F(SelectionCommands, CtrlSOnADocumentWithoutPagesStillRaisesTheSave) {
  Application()->Guard([&] { form->ToolClick(nullptr, 0); });
  Application()->WaitIdle(300);
  TVoLiner* row = Rows().at(0);
  // An untitled document asks for its name; the cancelled dialog saves nothing.
  Application()->Guard([&] { SendKeyStroke(*row, 'S', ssCtrl); });
  Application()->WaitIdle(300);
  EXPECT_EQ(dialogs->Asked, 1);
  EXPECT_TRUE(form->ErrorsShown.empty());
}

}  // namespace
