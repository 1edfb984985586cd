// Drag and drop between controls: threshold, the synthesised release, drop
// and end on an accepting target, refusal and Escape; disabled and hidden
// controls passed through to their parent by drags and clicks alike.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "platform/PlatControls.h"
#include "platform/PlatInput.h"

using namespace plat;

namespace {

// Two 50-pixel panels on one form, the source at x 0 and the target at x 100. Their handlers
// append to one log, so a test checks the order of events as well as their presence. OnDragOver is
// left to each test, because it decides whether the target accepts. The form has to stay declared
// before the panels, whose initialisers take it as owner.
struct DragFixture : testing::Test {
  TForm form{nullptr};
  TPanel* source = new TPanel(&form);
  TPanel* target = new TPanel(&form);
  std::vector<std::string> log;

  void SetUp() override {
    form.SetBounds(0, 0, 300, 200);
    source->SetParent(&form);
    source->SetBounds(0, 0, 50, 50);
    target->SetParent(&form);
    target->SetBounds(100, 0, 50, 50);
    // In automatic mode a press and a long enough move start the drag, with no call from the test.
    source->DragMode = dmAutomatic;
    source->OnMouseUp = [&](TObject*, TMouseButton, TShiftState s, int32_t, int32_t) {
      log.push_back("up shift=" + std::to_string(s));
    };
    source->OnEndDrag = [&](TObject*, TObject* t, int32_t, int32_t) {
      log.push_back(std::string("end ") + (t == target ? "target" : t ? "other" : "none"));
    };
    target->OnDragDrop = [&](TObject*, TObject* s, int32_t x, int32_t y) {
      log.push_back("drop " + std::string(s == source ? "source" : "?") + " " + std::to_string(x) + "," +
                    std::to_string(y));
    };
    form.Show();
    Application()->WaitIdle();
  }

  // Mouse events go to the source widget, which holds the implicit grab.
  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    QWidget* w = source->Widget();
    // x and y are relative to the source and may lie outside it: with the source at 0 and the
    // target at 100, x 110 is 10 pixels into the target.
    const QPointF local(x, y);
    const QPointF global = w->mapToGlobal(local.toPoint());
    // The buttons argument holds what is still down after the event, so a release passes NoButton.
    QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
};

TEST_F(DragFixture, AMoveWithinTheThresholdStartsNoDrag) {
  Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
  // A move of 4 and 3 pixels stays an ordinary click, with a single release. The next test starts
  // a drag with 10 pixels.
  Mouse(QEvent::MouseMove, 14, 13, Qt::LeftButton);
  EXPECT_FALSE(source->Dragging());
  Mouse(QEvent::MouseButtonRelease, 14, 13, Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"up shift=0"}));
}

TEST_F(DragFixture, DropOnAnAcceptingTargetThenEndDragOnTheSource) {
  std::vector<TDragState> states;
  target->OnDragOver = [&](TObject*, TObject* s, int32_t, int32_t, TDragState st, bool& accept) {
    states.push_back(st);
    accept = s == source;
  };
  Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 20, 10, Qt::LeftButton);
  EXPECT_TRUE(source->Dragging());
  // The press ended as the drag started: a release without key flags.
  EXPECT_EQ(log, (std::vector<std::string>{"up shift=0"}));
  Mouse(QEvent::MouseMove, 110, 10, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 112, 12, Qt::LeftButton);
  EXPECT_EQ(Screen().Cursor(), crDrag);
  Mouse(QEvent::MouseButtonRelease, 112, 12, Qt::NoButton);
  // Only a lower bound, so the number of moves reported stays open; what matters is one enter,
  // first, and nothing but moves after it.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.front(), dsDragEnter);
  EXPECT_TRUE(std::all_of(states.begin() + 1, states.end(), [](TDragState s) { return s == dsDragMove; }));
  // The drop point is in the target's coordinates, 112 - 100 = 12, and the drop comes before the
  // end. The real release adds no second "up", since the drag has used it.
  EXPECT_EQ(log, (std::vector<std::string>{"up shift=0", "drop source 12,12", "end target"}));
  EXPECT_FALSE(source->Dragging());
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(DragFixture, ARefusingTargetGetsNoDropAndTheDragEndsWithoutTarget) {
  target->OnDragOver = [&](TObject*, TObject*, int32_t, int32_t, TDragState, bool& accept) { accept = false; };
  Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
  // This one move both passes the threshold and lands on the target.
  Mouse(QEvent::MouseMove, 110, 10, Qt::LeftButton);
  EXPECT_EQ(Screen().Cursor(), crNoDrop);
  Mouse(QEvent::MouseButtonRelease, 110, 10, Qt::NoButton);
  // A refused drag still ends with OnEndDrag on the source, with a null target, which the log
  // shows as "none".
  EXPECT_EQ(log, (std::vector<std::string>{"up shift=0", "end none"}));
}

TEST_F(DragFixture, EscapeCancelsTheDrag) {
  target->OnDragOver = [&](TObject*, TObject*, int32_t, int32_t, TDragState, bool& accept) { accept = true; };
  Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 110, 10, Qt::LeftButton);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(source->Widget(), &esc);
  EXPECT_FALSE(source->Dragging());
  Mouse(QEvent::MouseButtonRelease, 110, 10, Qt::NoButton);
  // Escape ends the drag without a target. The button is still down then, so its later release
  // reaches the source as an ordinary one and logs the second "up".
  EXPECT_EQ(log, (std::vector<std::string>{"up shift=0", "end none", "up shift=0"}));
}

TEST_F(DragFixture, DisabledAndHiddenChildrenLeaveDragsAndClicksToTheirParent) {
  // Enlarged to hold three bands of 40 pixels: the disabled label from 0, the hidden panel from 40
  // and the enabled child from 80.
  target->SetBounds(100, 0, 150, 150);
  target->OnDragOver = [&](TObject*, TObject*, int32_t, int32_t, TDragState, bool& accept) { accept = true; };
  auto* label = new TLabel(target);
  label->SetParent(target);
  label->SetBounds(0, 0, 150, 40);
  label->SetEnabled(false);
  auto* hidden = new TPanel(target);
  hidden->SetParent(target);
  hidden->SetBounds(0, 40, 150, 40);
  hidden->SetVisible(false);
  // Disabled, then enabled again: it takes the pointer as before.
  auto* child = new TPanel(target);
  child->SetParent(target);
  child->SetBounds(0, 80, 150, 40);
  child->SetEnabled(false);
  child->SetEnabled(true);
  std::vector<std::string> got;
  for (auto [c, name] : {std::pair<TControl*, const char*>{target, "target"}, {label, "label"}, {hidden, "hidden"},
                         {child, "child"}}) {
    // name is captured by value because it changes with each turn of the loop; got outlives the
    // handlers' use and is shared by reference. The drop handler set here replaces the target's
    // logging one from SetUp.
    c->OnMouseDown = [&got, name](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      got.push_back(std::string("down ") + name);
    };
    c->OnDragDrop = [&got, name](TObject*, TObject*, int32_t, int32_t) { got.push_back(std::string("drop ") + name); };
  }
  Application()->WaitIdle();
  // Each Y is the middle of one band: 20 the label, 60 the hidden panel, 100 the child.
  const struct {
    int32_t Y;
    std::vector<std::string> Drag, Click;
  } cases[] = {
      {20, {"drop target"}, {"down target"}},
      {60, {"drop target"}, {"down target"}},
      // The enabled child has no drag-over handler: it refuses.
      {100, {}, {"down child"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Y);
    got.clear();
    Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
    // x 120 is 20 pixels into the target, the same spot the click below uses, so drag and click
    // are compared at one point.
    Mouse(QEvent::MouseMove, 120, c.Y, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 120, c.Y, Qt::NoButton);
    EXPECT_EQ(got, c.Drag);
    // Emptied between the two halves so that the click is judged without the drag's entries.
    got.clear();
    // A click through the window, which finds the control under the point.
    const TPoint p = target->ClientToScreen({20, c.Y});
    SendWindowMouse(form, mdPress, mbLeft, 0, p);
    SendWindowMouse(form, mdRelease, mbLeft, 0, p);
    EXPECT_EQ(got, c.Click);
  }
  // The pointer is left on the bare form, over no control of the tests after.
  SendWindowMouse(form, mdMove, mbLeft, 0, form.ClientToScreen({295, 195}));
}

}  // namespace
