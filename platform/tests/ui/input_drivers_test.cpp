// The input drivers act as a user: pointer events land on the control the
// window finds under the point, only a driven double click reads as one,
// and a shown menu's item is clicked at its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/PlatControls.h"
#include "platform/PlatInput.h"

using namespace plat;

namespace {

struct InputDrivers : testing::Test {
  TForm form{nullptr};
  TPanel* left = new TPanel(&form);
  TPanel* right = new TPanel(&form);
  std::vector<std::string> log;

  void SetUp() override {
    form.SetBounds(40, 40, 300, 200);
    for (TPanel* p : {left, right}) {
      p->SetParent(&form);
      const std::string n = p == left ? "left" : "right";
      p->OnClick = [this, n](TObject*) { log.push_back("click " + n); };
      p->OnDblClick = [this, n](TObject*) { log.push_back("double " + n); };
    }
    left->SetBounds(10, 10, 100, 100);
    right->SetBounds(150, 10, 100, 100);
    form.Show();
    Application()->WaitIdle();
  }
  // The pointer leaves the window, so the next test's window is not under it.
  void TearDown() override { SendWindowMouse(form, mdMove, mbLeft, 0, {form.Left() + 800, form.Top() + 600}); }
  void Click(TControl& On, TMouseDriverKind Kind = mdPress) {
    const TPoint at = On.ClientToScreen({50, 50});
    SendWindowMouse(form, mdMove, mbLeft, 0, at);
    SendWindowMouse(form, Kind, mbLeft, 0, at);
    if (Kind == mdPress) SendWindowMouse(form, mdRelease, mbLeft, 0, at);
    Application()->WaitIdle();
  }
};

TEST_F(InputDrivers, PointerEventsReachTheControlUnderThePoint) {
  Click(*right);
  Click(*left);
  EXPECT_EQ(log, (std::vector<std::string>{"click right", "click left"}));
}

TEST_F(InputDrivers, OnlyADrivenDoubleClickReadsAsOne) {
  // Two clicks one after the other at the same place are two clicks.
  Click(*left);
  Click(*left);
  EXPECT_EQ(log, (std::vector<std::string>{"click left", "click left"}));
  log.clear();
  Click(*left, mdDoubleClick);
  EXPECT_EQ(std::count(log.begin(), log.end(), "double left"), 1);
}

TEST_F(InputDrivers, AShownMenuItemIsClickedAtItsPlace) {
  TPopupMenu menu(&form);
  std::vector<TMenuItem*> items;
  for (const char* caption : {"First", "Second", "Third"}) {
    auto* item = new TMenuItem(&menu);
    item->Caption = caption;
    item->OnClick = [this, caption](TObject*) { log.push_back(caption); };
    menu.Items()->Add(item);
    items.push_back(item);
  }
  TMenuItem stray(nullptr);
  // No menu shown: nothing to click.
  EXPECT_FALSE(ClickShownItem(menu, items[1]));
  menu.Popup(form.Left() + 60, form.Top() + 60);
  Application()->WaitIdle();
  ASSERT_TRUE(menu.Showing());
  const TRect first = menu.ShownItemBounds(items[0]), second = menu.ShownItemBounds(items[1]);
  EXPECT_GT(second.Top, first.Top);
  EXPECT_EQ(menu.ShownItemBounds(&stray).Right, 0);
  // An item the menu does not show is not clicked, and the menu stays.
  EXPECT_FALSE(ClickShownItem(menu, &stray));
  EXPECT_TRUE(menu.Showing());
  EXPECT_TRUE(ClickShownItem(menu, items[1]));
  Application()->WaitIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"Second"}));
  EXPECT_FALSE(menu.Showing());
}

}  // namespace
