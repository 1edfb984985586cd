// The control under the pointer gets enter and leave as the class library
// gives them (a parent is left when the pointer moves onto its child and
// entered again when it comes back), and menu shortcuts are shown beside
// the caption and run their item only through IsShortCut.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "platform/PlatControls.h"
#include "platform/PlatInput.h"

using namespace plat;

namespace {

struct PointerFixture : testing::Test {
  TForm form{nullptr};
  TPanel* outer = new TPanel(&form);
  TPanel* inner = new TPanel(&form);
  TLabel* label = new TLabel(&form);
  std::vector<std::string> log;

  void SetUp() override {
    form.SetBounds(0, 0, 300, 200);
    outer->SetParent(&form);
    outer->SetBounds(10, 10, 200, 150);
    inner->SetParent(outer);
    inner->SetBounds(20, 20, 100, 80);
    label->SetParent(inner);  // a control without a window of its own
    label->SetBounds(10, 10, 30, 20);
    for (TControl* c : {static_cast<TControl*>(outer), static_cast<TControl*>(inner), static_cast<TControl*>(label)}) {
      const std::string n = c == outer ? "outer" : c == inner ? "inner" : "label";
      c->OnMouseEnter = [this, n](TObject*) { log.push_back("enter " + n); };
      c->OnMouseLeave = [this, n](TObject*) { log.push_back("leave " + n); };
    }
    form.Show();
    Application()->WaitIdle();
  }
  // A pointer move to the point (x, y) of the form.
  void MoveTo(int32_t X, int32_t Y) {
    SendMouse(form, mdMove, mbLeft, 0, form.ClientToScreen({X, Y}));
  }
};

TEST_F(PointerFixture, EnterAndLeaveFollowTheControlDirectlyUnderThePointer) {
  const struct {
    int32_t X, Y;
    std::vector<std::string> Log;
  } steps[] = {
      {15, 15, {"enter outer"}},
      {16, 16, {}},  // still the same control: nothing
      {35, 35, {"leave outer", "enter inner"}},
      {45, 45, {"leave inner", "enter label"}},
      {35, 35, {"leave label", "enter inner"}},
      {15, 15, {"leave inner", "enter outer"}},
      {250, 180, {"leave outer"}},  // the form itself has no handlers here
  };
  for (const auto& s : steps) {
    log.clear();
    MoveTo(s.X, s.Y);
    EXPECT_EQ(log, s.Log) << s.X << "," << s.Y;
  }
  EXPECT_EQ(PointerControl(), &form);
}

TEST_F(PointerFixture, AFreedControlIsForgottenAndHiddenOnesAreNotEntered) {
  MoveTo(45, 45);
  ASSERT_EQ(PointerControl(), label);
  delete label;
  label = nullptr;
  EXPECT_EQ(PointerControl(), nullptr);
  log.clear();
  MoveTo(46, 46);
  EXPECT_EQ(log, (std::vector<std::string>{"enter inner"}));
  inner->SetVisible(false);
  log.clear();
  MoveTo(47, 47);
  EXPECT_EQ(log, (std::vector<std::string>{"leave inner", "enter outer"}));
}

TEST(MenuShortCuts, KeysWithModifiersAreShownAndRunOnlyThroughIsShortCut) {
  const struct {
    TShortCut Keys;
    const char* Text;
  } texts[] = {{ShortCut('A', ssCtrl), "Ctrl+A"}, {VK_ESCAPE, "Esc"},       {VK_DELETE, "Del"},
               {VK_F1, "F1"},                     {ShortCut('X', ssShift | ssCtrl | ssAlt), "Shift+Ctrl+Alt+X"},
               {ShortCut(VK_F1 + 3, ssAlt), "Alt+F4"}, {0, ""}};
  for (const auto& t : texts) EXPECT_EQ(ShortCutToText(t.Keys), t.Text) << t.Keys;
  // Mouse buttons and the keypad flag are no part of a shortcut.
  EXPECT_EQ(ShortCut('B', ssCtrl | ssLeft | ssKeypad), ShortCut('B', ssCtrl));

  TForm form(nullptr);
  TPopupMenu menu(&form);
  int ranA = 0, ranDel = 0;
  auto* a = new TMenuItem(&menu);
  a->Caption = "Select All";
  a->ShortCut = ShortCut('A', ssCtrl);
  a->OnClick = [&](TObject*) { ++ranA; };
  menu.Items()->Add(a);
  auto* del = new TMenuItem(&menu);
  del->Caption = "Delete";
  del->ShortCut = VK_DELETE;
  del->OnClick = [&](TObject*) { ++ranDel; };
  menu.Items()->Add(del);

  EXPECT_FALSE(menu.IsShortCut('A'));  // A alone is not Ctrl+A
  EXPECT_FALSE(menu.IsShortCut('A', ssCtrl | ssShift));
  EXPECT_TRUE(menu.IsShortCut('A', ssCtrl));
  EXPECT_TRUE(menu.IsShortCut(VK_DELETE));
  EXPECT_EQ(ranA, 1);
  EXPECT_EQ(ranDel, 1);
  del->Enabled = false;
  EXPECT_FALSE(menu.IsShortCut(VK_DELETE));

  // The shown menu has the keys in its shortcut column, and no Qt shortcut
  // that could run an item a second time.
  form.Show();
  menu.Popup(10, 10);
  Application()->WaitIdle(200);
  auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->actions().size(), 2);
  EXPECT_EQ(shown->actions()[0]->text().toStdString(), "Select All\tCtrl+A");
  EXPECT_EQ(shown->actions()[1]->text().toStdString(), "Delete\tDel");
  for (QAction* act : shown->actions()) EXPECT_TRUE(act->shortcut().isEmpty());
  shown->close();
}

}  // namespace
