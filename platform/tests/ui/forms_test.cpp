// Components, forms, the modal loop and the exception guard.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <stdexcept>

#include "platform/PlatControls.h"
#include "platform/PlatForms.h"
#include "platform/PlatQt.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

using namespace plat;

namespace {

// Writes its name to a log when destroyed, so a test can compare the order of destruction as a
// list. The log is held by reference and belongs to the test, so it must outlive each instance.
struct TTracked : TComponent {
  TTracked(TComponent* Owner, std::vector<std::string>& Log, std::string N) : TComponent(Owner), log(Log) {
    SetName(N);
  }
  // Name() still works here because the TComponent base is destroyed only after this body has run.
  ~TTracked() override { log.push_back(Name()); }
  std::vector<std::string>& log;
};

TEST(Components, OwnerFreesOwnedLastFirstAndChildrenLeaveTheirOwner) {
  std::vector<std::string> log;
  auto* owner = new TComponent(nullptr);
  new TTracked(owner, log, "a");
  auto* b = new TTracked(owner, log, "b");
  new TTracked(owner, log, "c");
  EXPECT_EQ(owner->FindComponent("b"), b);
  // Deleting an owned component directly must also take it off the owner's list, or the owner
  // would free it again. After this, "c" moves from index 2 to 1, and deleting the owner logs "c"
  // before "a".
  delete b;
  ASSERT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1)->Name(), "c");
  delete owner;
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

// Owner and parent are separate relations: the owner holds both controls, while the form is only
// the panel's parent. Deleting the form frees the panel, which frees the label, and both leave the
// owner's list, so deleting the owner afterwards frees nothing twice.
TEST(Components, FreeingAParentFreesItsChildControls) {
  auto* form = new TForm(nullptr);
  auto* owner = new TComponent(nullptr);
  auto* panel = new TPanel(owner);
  panel->SetParent(form);
  auto* label = new TLabel(owner);
  label->SetParent(panel);
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete form;
  EXPECT_EQ(owner->ComponentCount(), 0);
  delete owner;
}

// A plain object hung under a control's widget keeps its fields when the
// control is freed (only the control's own event bridge is detached).
TEST(Components, FreeingAControlLeavesOtherChildObjectsOfItsWidgetAlone) {
  struct TCanary : QObject {
    // The pointer is only compared, never dereferenced.
    void* field = reinterpret_cast<void*>(0x1234);
  };
  auto* panel = new TPanel(nullptr);
  auto* canary = new TCanary;
  canary->setParent(panel->Widget());
  delete panel;  // the widget itself goes later, with the canary
  EXPECT_EQ(canary->field, reinterpret_cast<void*>(0x1234));
  // No event loop runs in this test, so deferred deletions are delivered by hand. The canary must
  // not be touched after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Forms, ShowModalReturnsTheResultSetByAHandler) {
  TForm form(nullptr);
  // ShowModal blocks, so the result has to be set by a timer queued beforehand that fires inside
  // its loop.
  QTimer::singleShot(20, [&] { form.ModalResult = mrOk; });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.Visible());
}

TEST(Forms, CloseEndsTheModalLoopWithCancelUnlessRefused) {
  TForm form(nullptr);
  int asked = 0;
  // The first query gives 1 > 1, false, and refuses; the second gives 2 > 1, true, and lets the
  // form close.
  form.OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  QTimer::singleShot(10, [&] { form.Close(); });   // refused
  QTimer::singleShot(40, [&] { EXPECT_TRUE(form.Visible()); form.Close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
}

TEST(Forms, CanResizeAdjustsTheAskedSize) {
  TForm form(nullptr);
  // Width and height are passed by reference and changed in place: 500 is raised to 700, while 900
  // already exceeds 430 and stays.
  form.OnCanResize = [](TObject*, int32_t& w, int32_t& h, bool&) {
    w = std::max(w, 700);
    h = std::max(h, 430);
  };
  form.SetBounds(0, 0, 500, 900);
  EXPECT_EQ(form.Width(), 700);
  EXPECT_EQ(form.Height(), 900);
}

TEST(Application, AnExceptionInAHandlerGoesToOnException) {
  std::string seen;
  Application()->OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
  TTimer timer(nullptr);
  timer.SetInterval(5);
  timer.OnTimer = [&](TObject*) {
    // Stops the timer before throwing, so the handler does not run again while the test waits.
    timer.SetEnabled(false);
    throw std::runtime_error("boom");
  };
  // Waits in steps of 10 for at most 50 rounds, ending as soon as the message has been recorded.
  for (int i = 0; i < 50 && seen.empty(); ++i) Application()->Wait(10);
  // The handler captures a local by reference and the application object outlives this test, so it
  // is removed before that local goes.
  Application()->OnException = nullptr;
  EXPECT_EQ(seen, "boom");
}

TEST(Timers, ADisabledTimerOrZeroIntervalNeverFires) {
  int fired = 0;
  TTimer a(nullptr), b(nullptr);
  a.SetEnabled(false);
  a.SetInterval(5);
  b.SetInterval(0);
  a.OnTimer = b.OnTimer = [&](TObject*) { ++fired; };
  Application()->Wait(50);
  EXPECT_EQ(fired, 0);
  a.SetEnabled(true);
  Application()->Wait(50);
  // Only a lower bound is checked, since the number of firings in the wait depends on scheduling.
  EXPECT_GT(fired, 0);
}

TEST(Menus, ShortCutRunsTheEnabledItemOnly) {
  TPopupMenu menu(nullptr);
  auto* help = new TMenuItem(&menu);
  help->ShortCut = VK_F1;
  int clicks = 0;
  help->OnClick = [&](TObject*) { ++clicks; };
  menu.Items()->Add(help);
  help->Enabled = false;
  // IsShortCut also runs the item it finds. The single click counted after both calls shows that
  // the disabled item was not run.
  EXPECT_FALSE(menu.IsShortCut(VK_F1));
  help->Enabled = true;
  EXPECT_TRUE(menu.IsShortCut(VK_F1));
  EXPECT_EQ(clicks, 1);
  auto* check = new TMenuItem(&menu);
  check->AutoCheck = true;
  menu.Items()->Add(check);
  check->Click();
  EXPECT_TRUE(check->Checked);
  delete check;  // leaves its parent item
  EXPECT_EQ(menu.Items()->Count(), 1);
}

TEST(Keys, QtKeysBecomeVirtualKeysWithTheKeypadApart) {
  // Digits and letters map to their character code, but keypad digits have their own range: Key_1
  // gives '1' (49) without the keypad flag and 97 with it.
  struct Case {
    int qt;
    bool keypad;
    uint16_t vk;
  } cases[] = {
      {Qt::Key_1, false, '1'},     {Qt::Key_1, true, 97},       {Qt::Key_3, true, 99},
      {Qt::Key_A, false, 'A'},     {Qt::Key_Delete, false, 46}, {Qt::Key_Enter, true, VK_RETURN},
      {Qt::Key_F1, false, VK_F1},  {Qt::Key_PageDown, false, VK_NEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qt);
    EXPECT_EQ(VirtualKeyOf(c.qt, c.keypad), c.vk);
  }
}

}  // namespace

namespace {

TEST(Input, WheelTurnsArriveAsDeltasOf120PerNotch) {
  TPanel panel(nullptr);
  int32_t delta = 0;
  panel.OnMouseWheel = [&](TObject*, TShiftState, int32_t d, TPoint, bool& handled) {
    // Summing makes a repeated delivery visible: a second one would give -480.
    delta += d;
    handled = true;
  };
  // Qt gives the angle in eighths of a degree, so a usual 15-degree notch is 120 and -240 is two
  // notches.
  QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(panel.Widget(), &e);
  EXPECT_EQ(delta, -240);
}

}  // namespace

namespace {

TEST(Input, KeysReachTheFocusedControlAfterTheFormsPreviewAndStopThere) {
  TForm form(nullptr);
  form.KeyPreview = true;
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  std::vector<std::string> log;
  form.OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    log.push_back("form " + std::to_string(key));
    // Zeroing the key consumes it, so F1 (112) is logged by the form and never by the edit.
    if (key == VK_F1) key = 0;
  };
  edit->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState s) {
    log.push_back("edit " + std::to_string(key) + ((s & ssKeypad) ? " keypad" : ""));
  };
  SendKeyStroke(*edit, 'A');
  SendKeyStroke(*edit, VK_F1);
  SendKeyStroke(*edit, VK_NUMPAD0 + 1);
  // Characters are the edit's own: the form previews only F1.
  EXPECT_EQ(log, (std::vector<std::string>{"edit 65", "form 112", "edit 97 keypad"}));
  EXPECT_EQ(edit->Text(), "a1");  // the edit itself still types
}

// Typed text reaches the edit and the memo whole and comes back in the
// controls' code page; a line break is the Return key.
TEST(Input, TypedTextArrivesInTheCodePage) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  form.Show();
  // The literals are split before "e" because it is a hex digit and would otherwise be read as
  // part of the escape. Here ü is the two UTF-8 bytes C3 BC; in the expected text it is the single
  // byte FC.
  const std::string typed = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC caf\xC3\xA9";
  const std::string ansi = "Gr\xFC\xDF" "e \x80 caf\xE9";
  SendKeyText(*edit, typed);
  EXPECT_EQ(edit->Text(), ansi);
  SendKeyText(*memo, typed + "\n\xE2\x80\x9Cx\xE2\x80\x9D");
  EXPECT_EQ(memo->Text(), ansi + "\r\n\x93x\x94");
  // What the control shows comes back as it was set.
  edit->SetText(ansi);
  EXPECT_EQ(edit->Text(), ansi);
}

}  // namespace

namespace {

TEST(Forms, ASizeFromTheWindowManagerPassesTheFormsRule) {
  TForm form(nullptr);
  form.OnCanResize = [](TObject*, int32_t& w, int32_t& h, bool&) {
    w = std::max(w, 700);
    h = std::max(h, 430);
  };
  // This size already meets the rule, so a later correction can only come from the resize below.
  form.SetBounds(0, 0, 730, 556);
  int resized = 0;
  form.OnResize = [&](TObject*) { ++resized; };
  form.Show();
  Application()->WaitIdle();
  // Resizing the widget bypasses SetBounds, so the rule has to be applied when the resize arrives:
  // 500 becomes 700 and 800 stays. The widget's own width is checked too, not just the form's
  // record of it.
  form.Widget()->resize(500, 800);  // as a user's drag of the frame would
  Application()->WaitIdle();
  EXPECT_EQ(form.Width(), 700);
  EXPECT_EQ(form.Height(), 800);
  EXPECT_EQ(form.Widget()->width(), 700);
  EXPECT_GE(resized, 1);
}

}  // namespace

namespace {

// The form's Left and Top follow the window wherever the window system puts
// it: maximised, restored, or moved from outside the program.
TEST(Forms, LeftAndTopFollowTheWindowsRealPlace) {
  TForm form(nullptr);
  form.SetBounds(100, 80, 300, 200);
  form.Show();
  Application()->WaitIdle();
  auto real = [&] {
    const QRect g = form.Widget()->geometry();
    // Right and bottom are computed as position plus size, because QRect::right() and bottom() are
    // one less.
    return TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  };
  EXPECT_EQ(form.BoundsRect(), real());
  // The order matters: restoring needs the maximised state before it, and the final Left and Top
  // checks expect the last move.
  const struct {
    const char* Step;
    std::function<void()> Do;
  } steps[] = {
      {"maximise", [&] { form.SetWindowState(wsMaximized); }},
      {"restore", [&] { form.SetWindowState(wsNormal); }},
      {"moved by the window system", [&] { form.Widget()->windowHandle()->setPosition(250, 90); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Step);
    const TRect before = form.BoundsRect();
    s.Do();
    Application()->WaitIdle();
    // Without this check, a step that did nothing would still pass the comparison below.
    EXPECT_NE(form.BoundsRect(), before);
    EXPECT_EQ(form.BoundsRect(), real());
  }
  EXPECT_EQ(form.Left(), 250);
  EXPECT_EQ(form.Top(), 90);
}

}  // namespace
