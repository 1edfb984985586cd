// The page editor's frame: the window manager draws no caption of its own
// around it, and its skinned caption moves the window while a press on the
// margin along an edge resizes it instead.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/editor/PDFViewFrmUnit.h"
#include "app/editor/tests/EditorPageFixture.h"
#include "app/foundation/VoUtilsUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatInput.h"

using namespace app;

namespace {

struct EditorFrame : test::EditorPageFixture {

  void SetUp() override {
    LoadBlankPage("editor_frame");
    if (HasFatalFailure()) return;
    MakeEditor("a.pdf", 1, 1);
    frm->SetBounds(100, 80, 800, 600);
    frm->Show();
    plat::Application()->WaitIdle(200);
  }
  // Presses the left button at At (the form's client coordinates), moves
  // the pointer by 30, 20 (inward from the right and bottom edges) with the
  // button held and releases it.
  void DragFrom(plat::TPoint At) {
    const plat::TPoint p = frm->ClientToScreen(At);
    const int32_t dx = At.X >= frm->ClientWidth() - 4 ? -30 : 30;
    const int32_t dy = At.Y >= frm->ClientHeight() - 4 ? -20 : 20;
    plat::Application()->Guard([&] {
      plat::SendWindowMouse(*frm, plat::mdPress, plat::mbLeft, 0, p);
      plat::SendWindowMouse(*frm, plat::mdMove, plat::mbLeft, plat::ssLeft, {p.X + dx / 2, p.Y + dy / 2});
      plat::SendWindowMouse(*frm, plat::mdMove, plat::mbLeft, plat::ssLeft, {p.X + dx, p.Y + dy});
      plat::SendWindowMouse(*frm, plat::mdRelease, plat::mbLeft, 0, {p.X + dx, p.Y + dy});
    });
    plat::Application()->WaitIdle(200);
  }
};

TEST_F(EditorFrame, TheWindowManagerDrawsNoCaptionAroundTheEditor) {
  EXPECT_EQ(frm->BorderStyle, plat::bsNone);
  EXPECT_TRUE(frm->Widget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(frm->ToolBarPager->CaptionButtons);
}

TEST_F(EditorFrame, TheCaptionMovesTheWindowAndTheEdgesDoNot) {
  const int32_t w = frm->ClientWidth();
  // On the caption, away from its buttons and edges: the window follows.
  DragFrom({w - 100, 12});
  EXPECT_EQ(frm->Left(), 130);
  EXPECT_EQ(frm->Top(), 100);
  // On the caption's top, left and right edges and the bottom margin: a
  // resize by the window system (none offscreen), never a move.
  for (plat::TPoint at : {plat::TPoint{w / 2, 1}, plat::TPoint{1, 12}, plat::TPoint{w - 2, 30},
                          plat::TPoint{w / 2, frm->ClientHeight() - 1}}) {
    SCOPED_TRACE(std::to_string(at.X) + ", " + std::to_string(at.Y));
    DragFrom(at);
    EXPECT_EQ(frm->Left(), 130);
    EXPECT_EQ(frm->Top(), 100);
  }
  // The caption still moves it after an edge was pressed.
  DragFrom({w - 100, 12});
  EXPECT_EQ(frm->Left(), 160);
  EXPECT_EQ(frm->Top(), 120);
}

TEST_F(EditorFrame, TheCaptionButtonsMaximiseRestoreAndClose) {
  plat::TAdvToolBarPager* pager = frm->ToolBarPager;
  auto click = [&](plat::TAdvToolBarPager::TCaptionButton Button) {
    int32_t x = pager->Width() - 1;
    while (x > 0 && pager->CaptionButtonAt(x, 12) != Button) --x;
    ASSERT_GT(x, 0);
    const plat::TPoint p = pager->ClientToScreen({x - 5, 12});
    plat::Application()->Guard([&] {
      plat::SendWindowMouse(*frm, plat::mdPress, plat::mbLeft, 0, p);
      plat::SendWindowMouse(*frm, plat::mdRelease, plat::mbLeft, 0, p);
    });
    plat::Application()->WaitIdle(200);
  };
  click(plat::TAdvToolBarPager::cbMaximize);
  EXPECT_EQ(frm->WindowState(), plat::wsMaximized);
  click(plat::TAdvToolBarPager::cbMaximize);
  EXPECT_EQ(frm->WindowState(), plat::wsNormal);
  click(plat::TAdvToolBarPager::cbClose);
  EXPECT_FALSE(frm->Visible());
}

}  // namespace
