// Key routing through a window, with real key events: a key that the focused
// field, list or open menu handles stays there (the form's preview sees
// neither its press nor its release), a release goes only where its press
// went, and the keyboard focus never stays on a control that has gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/PlatControlPack.h"
#include "platform/PlatControls.h"
#include "platform/PlatInput.h"

using namespace plat;

namespace {

struct KeyRouting : testing::Test {
  TForm form{nullptr};
  TPanel* panel = new TPanel(&form);
  TEdit* edit = new TEdit(&form);
  TMemo* memo = new TMemo(&form);
  TAdvOfficeComboBox* combo = new TAdvOfficeComboBox(&form);
  TAdvOfficeCheckBox* check = new TAdvOfficeCheckBox(&form);
  std::vector<std::string> log;

  void SetUp() override {
    form.SetBounds(100, 100, 400, 300);
    form.KeyPreview = true;
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 400, 300);
    panel->TabStop = true;
    edit->SetParent(panel);
    edit->SetBounds(10, 10, 150, 22);
    memo->SetParent(panel);
    memo->SetBounds(10, 40, 150, 80);
    combo->SetParent(panel);
    combo->SetBounds(10, 130, 150, 22);
    combo->Items = {"one", "two", "three"};
    combo->SetItemIndex(0);
    check->SetParent(panel);
    check->SetBounds(10, 160, 150, 20);
    auto logKeys = [this](TWinControl* C, const std::string& Name) {
      // Shift, Ctrl and Alt alone are not logged.
      C->OnKeyDown = [this, Name](TObject*, uint16_t& k, TShiftState) {
        if (k < VK_SHIFT || k > VK_SHIFT + 2) log.push_back(Name + " down " + std::to_string(k));
      };
      C->OnKeyUp = [this, Name](TObject*, uint16_t& k, TShiftState) {
        if (k < VK_SHIFT || k > VK_SHIFT + 2) log.push_back(Name + " up " + std::to_string(k));
      };
    };
    logKeys(&form, "form");
    logKeys(panel, "panel");
    form.Show();
    Application()->WaitIdle();
  }
  // A key as the keyboard gives it: to the window, which hands it to its
  // focused control (or to an open menu).
  void Type(uint16_t Key, TShiftState Shift = 0) {
    SendWindowKey(form, Key, Shift);
    Application()->WaitIdle();
  }
};

TEST_F(KeyRouting, AKeyTheFocusedControlHandlesStaysWithIt) {
  const struct {
    const char* Field;
    TWinControl* Control;
    uint16_t Key;
    TShiftState Shift;
    bool Previewed;
  } cases[] = {
      {"edit", edit, VK_DELETE, 0, false},   {"edit", edit, VK_LEFT, 0, false},
      {"edit", edit, VK_RIGHT, 0, false},    {"edit", edit, VK_HOME, 0, false},
      {"edit", edit, 'A', ssCtrl, false},    {"edit", edit, 'B', 0, false},
      {"edit", edit, VK_BACK, 0, false},     {"edit", edit, VK_ESCAPE, 0, true},
      {"edit", edit, VK_RETURN, 0, true},    {"edit", edit, VK_F1, 0, true},
      {"edit", edit, 'S', ssCtrl, true},     {"memo", memo, VK_UP, 0, false},
      {"memo", memo, VK_RETURN, 0, false},   {"memo", memo, VK_DELETE, 0, false},
      {"memo", memo, VK_ESCAPE, 0, true},    {"combo box", combo, VK_DOWN, 0, false},
      {"combo box", combo, VK_DELETE, 0, true}, {"check box", check, 32, 0, false},
      {"check box", check, VK_RIGHT, 0, true},
  };
  for (const auto& c : cases) {
    c.Control->SetFocus();
    ASSERT_EQ(form.Widget()->focusWidget(), c.Control->Widget()) << c.Field;
    log.clear();
    Type(c.Key, c.Shift);
    const std::string k = std::to_string(c.Key);
    const std::vector<std::string> previewed{"form down " + k, "form up " + k};
    EXPECT_EQ(log, c.Previewed ? previewed : std::vector<std::string>{}) << c.Field << " key " << c.Key;
  }
  // The fields still did their work: typing, moving and deleting.
  edit->SetText("ab");
  edit->SetFocus();
  Type(VK_HOME);
  Type(VK_DELETE);
  EXPECT_EQ(edit->Text(), "b");
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_TRUE(check->Checked());
}

// Qt hands a key that a field leaves (Escape in an edit) on to the field's
// parent; here it stops at the field.
TEST_F(KeyRouting, AKeyLeftByAFieldReachesNoParent) {
  form.KeyPreview = false;
  edit->SetFocus();
  Type(VK_ESCAPE);
  Type(VK_RETURN);
  EXPECT_TRUE(log.empty()) << log.front();
  // The panel itself, focused, has its keys.
  panel->SetFocus();
  Type(VK_ESCAPE);
  EXPECT_EQ(log, (std::vector<std::string>{"panel down 27", "panel up 27"}));
}

TEST_F(KeyRouting, AReleaseGoesOnlyWhereItsPressWent) {
  form.KeyPreview = false;
  // Pressed on the panel, released after the focus moved to the form.
  panel->SetFocus();
  SendWindowKey(form, VK_DELETE, 0, kdPress);
  form.SetFocus();
  SendWindowKey(form, VK_DELETE, 0, kdRelease);
  // A release whose press went before the window had the key.
  SendWindowKey(form, VK_ESCAPE, 0, kdRelease);
  Application()->WaitIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"panel down 46"}));
}

TEST_F(KeyRouting, EscapeOnAnOpenMenuClosesTheMenuAlone) {
  TPopupMenu menu(&form);
  int clicked = 0;
  for (const char* caption : {"First", "Second"}) {
    auto* item = new TMenuItem(&menu);
    item->Caption = caption;
    item->OnClick = [&](TObject*) { ++clicked; };
    menu.Items()->Add(item);
  }
  panel->SetFocus();
  menu.Popup(form.Left() + 50, form.Top() + 50);
  Application()->WaitIdle();
  ASSERT_TRUE(menu.Showing());
  Type(VK_ESCAPE);
  EXPECT_FALSE(menu.Showing());
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(clicked, 0);
  // The arrows and Return of the menu stay with it as well.
  menu.Popup(form.Left() + 50, form.Top() + 50);
  Application()->WaitIdle();
  Type(VK_DOWN);
  Type(VK_RETURN);
  EXPECT_FALSE(menu.Showing());
  EXPECT_EQ(clicked, 1);
  EXPECT_TRUE(log.empty()) << log.front();
  // Afterwards the window has its keys again.
  Type(VK_ESCAPE);
  EXPECT_EQ(log, (std::vector<std::string>{"form down 27", "panel down 27", "form up 27", "panel up 27"}));
}

// The focused control freed, hidden, disabled or taken out: the nearest
// parent that can take the focus has it, also while another window is
// active (a box the user answers), so keys keep reaching the window.
TEST_F(KeyRouting, TheFocusPassesToTheNearestParentWhenItsControlGoes) {
  const struct {
    const char* How;
    std::function<void(TEdit*)> Go;
  } cases[] = {
      {"freed", [](TEdit* e) { delete e; }},
      {"hidden", [](TEdit* e) { e->Hide(); }},
      {"disabled", [](TEdit* e) { e->SetEnabled(false); }},
      {"taken out", [](TEdit* e) { e->SetParent(nullptr); }},
  };
  for (const auto& c : cases) {
    auto* inner = new TPanel(&form);
    inner->SetParent(panel);
    inner->SetBounds(200, 10, 150, 100);
    auto* field = new TEdit(&form);
    field->SetParent(inner);
    field->SetBounds(5, 5, 100, 22);
    form.Widget()->activateWindow();
    Application()->WaitIdle();
    field->SetFocus();
    ASSERT_EQ(form.Widget()->focusWidget(), field->Widget()) << c.How;
    // Another window is active meanwhile, as a question box is.
    TForm box(nullptr);
    box.SetBounds(150, 150, 100, 80);
    box.Show();
    Application()->WaitIdle();
    ASSERT_EQ(form.Widget()->focusWidget(), field->Widget()) << c.How;
    c.Go(field);
    EXPECT_EQ(form.Widget()->focusWidget(), inner->Widget()) << c.How;
    inner->SetVisible(false);  // the parent goes too: the focus goes further up
    box.Hide();
    form.Widget()->activateWindow();  // as the window manager does
    Application()->WaitIdle();
    EXPECT_EQ(form.Widget()->focusWidget(), panel->Widget()) << c.How;
    log.clear();
    Type(VK_ESCAPE);
    EXPECT_EQ(log, (std::vector<std::string>{"form down 27", "panel down 27", "form up 27", "panel up 27"})) << c.How;
    if (std::string(c.How) != "freed") delete field;
    delete inner;
  }
}

}  // namespace
