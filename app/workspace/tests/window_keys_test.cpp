// Keys typed through the main window: they keep reaching the workspace
// after a question box closes, although the control that had the focus
// went away or was disabled meanwhile, and a key on an open menu stays
// with the menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "WorkspaceWindowFixture.h"
#include "engine/facade/Corvane.h"
#include "platform/PlatText.h"

using namespace app;
using namespace plat;

namespace {

struct WindowKeys : wsfixture::Window {
  void SetUp() override {
    Window::SetUp();
    Start();
  }
  void Type(uint16_t Key, TShiftState Shift = 0) {
    Application()->Guard([&] { SendWindowKey(*form, Key, Shift); });
    Application()->WaitIdle(500);
  }
  static int32_t PagesIn(const std::string& File) {
    engine::TCorvane f;
    if (f.LoadFromFile(Utf8ToUtf16(File), u"") != 1) return -1;
    return f.PageCount();
  }
};

TEST_F(WindowKeys, DeleteAnsweredWithReturnThenCtrlSSavesWithoutAPointerMove) {
  const std::string file = Pdf("a.pdf", 3);
  Open({file});
  TVoLiner* a = Rows().at(0);
  // The pointer comes onto page 2 and clicks it, through the window.
  const TPoint p = Page(a, 2)->ClientToScreen({60, 60});
  Application()->Guard([&] {
    SendWindowMouse(*form, mdMove, mbLeft, 0, p);
    SendWindowMouse(*form, mdPress, mbLeft, 0, p);
    SendWindowMouse(*form, mdRelease, mbLeft, 0, p);
  });
  Application()->WaitIdle(300);
  ASSERT_EQ(Selection(a), (std::vector<bool>{false, true, false}));
  const auto written = std::filesystem::last_write_time(file);

  // Delete; the question is answered with Return.
  Type(VK_DELETE);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "Delete the page ?");
  ASSERT_EQ(a->Strip()->PageCount(), 2);
  EXPECT_TRUE(a->Modified);

  // Ctrl+S at once, the pointer where it was: the row saves its file.
  Type('S', ssCtrl);
  EXPECT_FALSE(a->Modified);
  EXPECT_NE(std::filesystem::last_write_time(file), written);
  EXPECT_EQ(PagesIn(file), 2);
  EXPECT_TRUE(form->ErrorsShown.empty());
}

TEST_F(WindowKeys, EscapeOnAnOpenMenuClosesTheMenuAlone) {
  Open({Pdf("a.pdf", 3)});
  TVoLiner* a = Rows().at(0);
  const TPoint p = Page(a, 2)->ClientToScreen({60, 60});
  Application()->Guard([&] {
    SendWindowMouse(*form, mdMove, mbLeft, 0, p);
    SendWindowMouse(*form, mdPress, mbRight, 0, p);
    SendWindowMouse(*form, mdRelease, mbRight, 0, p);
  });
  Application()->WaitIdle(300);
  ASSERT_TRUE(form->Support->ActMenu()->Showing());
  ASSERT_EQ(Selection(a), (std::vector<bool>{false, true, false}));
  // Escape on the page would deselect it; on the menu it only closes it.
  Type(VK_ESCAPE);
  EXPECT_FALSE(form->Support->ActMenu()->Showing());
  EXPECT_EQ(Selection(a), (std::vector<bool>{false, true, false}));
  // The page's keys work again.
  Type(VK_ESCAPE);
  EXPECT_EQ(Selection(a), (std::vector<bool>{false, false, false}));
  // The help menu of the main window likewise.
  Click(a, 1);
  form->HelpPopupMenu->Popup(form->Left() + 100, form->Top() + 100);
  Application()->WaitIdle(300);
  ASSERT_TRUE(form->HelpPopupMenu->Showing());
  Type(VK_ESCAPE);
  EXPECT_FALSE(form->HelpPopupMenu->Showing());
  EXPECT_EQ(Selection(a), (std::vector<bool>{true, false, false}));
}

}  // namespace
