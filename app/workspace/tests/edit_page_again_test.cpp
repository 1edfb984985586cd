// The editor asked for again on a neighbour page (message 1029): its replay
// of a press and a release on the page leaves no drag behind, also when the
// editor does not open, so the pointer's next click is a click.
#include <gtest/gtest.h>

#include "WorkspaceWindowFixture.h"
#include "VoSupportUnit.h"

using namespace app;
using namespace plat;

namespace {

struct EditPageAgain : wsfixture::Window {};

TEST_F(EditPageAgain, AnEditorThatDoesNotOpenLeavesNoDragForTheNextClick) {
  Start();
  Open({Pdf("a.pdf", 3)});
  TVoLiner* a = Rows().at(0);
  const std::vector<TVoThumbnail*> pages = a->Strip()->Thumbnails();
  // No editor opens, and no box either.
  form->Support->OnEditPage = nullptr;
  PostMessage(form->Support->Handle(), WM_VO_EDITPAGE, kTagEditPage, reinterpret_cast<intptr_t>(pages[2]));
  Application()->WaitIdle(500);
  ASSERT_TRUE(pages[2]->Selected);
  // The pointer goes to the caption's maximise box and clicks it.
  TAdvToolBarPager& pager = *form->ToolBarPager;
  const TPoint p = pager.ClientToScreen({pager.Width() - 32, pager.CaptionHeight / 2});
  Application()->Guard([&] {
    SendWindowMouse(*form, mdMove, mbLeft, 0, p);
    SendWindowMouse(*form, mdPress, mbLeft, 0, p);
    SendWindowMouse(*form, mdRelease, mbLeft, 0, p);
  });
  Application()->WaitIdle(500);
  EXPECT_EQ(form->WindowState(), wsMaximized);
  EXPECT_EQ(a->Strip()->Thumbnails(), pages);
}

}  // namespace
