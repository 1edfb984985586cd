// Scroll box and scroll bar semantics, dialogs through the driver, and the
// canvas the controls paint with.
#include <gtest/gtest.h>

#include "platform/PlatControls.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatInput.h"

#include <QScrollBar>
#include <QWidget>

using namespace plat;

namespace {

TEST(ScrollBox, ChangingThePositionShiftsEveryChildByTheDifference) {
  TScrollBox box(nullptr);
  box.SetBounds(0, 0, 100, 100);
  auto* a = new TPanel(&box);
  auto* b = new TPanel(&box);
  a->SetParent(&box);
  b->SetParent(&box);
  a->SetBounds(0, 0, 50, 50);
  b->SetBounds(150, 10, 50, 50);
  int scrolled = 0;
  box.OnScroll = [&](TObject*) { ++scrolled; };
  box.HorzScrollBar.SetRange(200);
  EXPECT_EQ(box.HorzScrollBar.MaxPosition(), 100);
  box.HorzScrollBar.SetPosition(60);
  EXPECT_EQ(a->Left(), -60);
  EXPECT_EQ(b->Left(), 90);
  EXPECT_EQ(b->Top(), 10);
  box.HorzScrollBar.SetPosition(500);  // clamped to the range
  EXPECT_EQ(box.HorzScrollBar.Position(), 100);
  EXPECT_EQ(a->Left(), -100);
  box.HorzScrollBar.SetPosition(100);  // unchanged: no shift, no event
  EXPECT_EQ(scrolled, 2);
  box.HorzScrollBar.SetRange(120);  // a smaller range pulls the view back
  EXPECT_EQ(box.HorzScrollBar.Position(), 20);
  EXPECT_EQ(a->Left(), -20);
  box.HorzScrollBar.SetPosition(0);
  EXPECT_EQ(a->Left(), 0);
  EXPECT_EQ(b->Left(), 150);
}

TEST(ScrollBox, AWideContentShowsAHorizontalBarThatScrollsWhileDragged) {
  TScrollBox box(nullptr);
  box.SetBounds(0, 0, 300, 180);
  auto* page = new TPanel(&box);
  page->SetParent(&box);
  page->SetBounds(0, 0, 164, 164);
  box.HorzScrollBar.Tracking = true;
  // Content that fits: no bar.
  box.HorzScrollBar.SetRange(250);
  EXPECT_TRUE(box.HorzBarWidget() == nullptr || box.HorzBarWidget()->isHidden());
  box.HorzScrollBar.SetRange(117 * 172);
  QScrollBar* bar = box.HorzBarWidget();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->maximum(), 117 * 172 - 300);
  EXPECT_EQ(bar->pageStep(), 300);
  EXPECT_TRUE(bar->hasTracking());
  EXPECT_EQ(bar->geometry(), QRect(0, 180 - TScrollBox::kHorzBarHeight, 300, TScrollBox::kHorzBarHeight));
  // The user drags the thumb: the content follows.
  bar->setValue(1000);
  EXPECT_EQ(box.HorzScrollBar.Position(), 1000);
  EXPECT_EQ(page->Left(), -1000);
  // Code (a wheel, a page shown) moves the bar with the view.
  box.HorzScrollBar.SetPosition(400);
  EXPECT_EQ(bar->value(), 400);
  // A wider box follows its new width; a hidden bar stays hidden.
  box.SetBounds(0, 0, 600, 180);
  EXPECT_EQ(bar->width(), 600);
  EXPECT_EQ(bar->maximum(), 117 * 172 - 600);
  box.HorzScrollBar.Visible = false;
  box.HorzScrollBar.SetRange(117 * 172 + 1);
  EXPECT_TRUE(bar->isHidden());
  box.HorzScrollBar.Visible = true;
  box.HorzScrollBar.SetRange(0);
  EXPECT_TRUE(bar->isHidden());
}

// A list taller than its box (the editor's favourites): a vertical bar at
// the right edge, the wheel over an item (which leaves it unhandled) scrolls
// by whole lines, the bar's arrow at a screen point scrolls by one, and a
// box with nothing to scroll hands the turn on to its parent.
TEST(ScrollBox, ATallContentShowsAVerticalBarAndFollowsTheWheel) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 260);
  auto* holder = new TPanel(&form);
  holder->SetParent(&form);
  holder->SetBounds(0, 0, 300, 260);
  int32_t passedOn = 0;
  holder->OnMouseWheel = [&](TObject*, TShiftState, int32_t Delta, TPoint, bool& Handled) {
    passedOn += Delta;
    Handled = true;
  };
  auto* box = new TScrollBox(holder);
  box->SetParent(holder);
  box->SetBounds(10, 10, 212, 200);
  box->VertScrollBar.Increment = 32;
  std::vector<TPanel*> items;
  for (int i = 0; i < 30; ++i) {
    auto* item = new TPanel(box);
    item->SetParent(box);
    item->SetBounds(1, i * 32, 200, 32);
    items.push_back(item);
  }
  box->VertScrollBar.SetRange(30 * 32);
  form.Show();
  Application()->WaitIdle();
  QScrollBar* bar = box->VertBarWidget();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry(), QRect(212 - TScrollBox::kVertBarWidth, 0, TScrollBox::kVertBarWidth, 200));
  EXPECT_EQ(bar->maximum(), 960 - 200);
  EXPECT_EQ(bar->pageStep(), 200);
  const TPoint overItem = items[2]->ClientToScreen({50, 16});
  struct Case {
    const char* what;
    int32_t notches, position;
  } turns[] = {
      {"a notch toward the user: three lines down", -1, 3 * 32},
      {"two notches away: back at the top, no further", 2, 0},
      {"many notches down: stops at the end", -20, 960 - 200},
  };
  for (const Case& c : turns) {
    SCOPED_TRACE(c.what);
    SendWindowWheel(form, overItem, c.notches * 120);
    EXPECT_EQ(box->VertScrollBar.Position(), c.position);
    EXPECT_EQ(items[0]->Top(), -c.position);
    EXPECT_EQ(bar->value(), c.position);
  }
  // The last item shows whole at the bottom, its widget above the bar's.
  EXPECT_EQ(items[29]->Top() + 32, 200);
  EXPECT_FALSE(items[29]->Widget()->isHidden());
  EXPECT_EQ(box->Widget()->childAt(QPoint(212 - 8, 100)), bar);
  EXPECT_EQ(passedOn, 0);
  // The bar's up arrow, pressed and released at its screen point.
  const TPoint arrow = box->ClientToScreen({212 - TScrollBox::kVertBarWidth / 2, 4});
  SendWindowMouse(form, mdPress, mbLeft, 0, arrow);
  SendWindowMouse(form, mdRelease, mbLeft, 0, arrow);
  EXPECT_EQ(box->VertScrollBar.Position(), 960 - 200 - 32);
  EXPECT_EQ(items[0]->Top(), -(960 - 200 - 32));
  // A wide content too: the vertical bar stops above the horizontal one.
  box->HorzScrollBar.SetRange(400);
  EXPECT_EQ(bar->geometry(),
            QRect(212 - TScrollBox::kVertBarWidth, 0, TScrollBox::kVertBarWidth, 200 - TScrollBox::kHorzBarHeight));
  EXPECT_EQ(box->HorzBarWidget()->width(), 212 - TScrollBox::kVertBarWidth);
  box->HorzScrollBar.SetRange(0);
  // Content that fits: no bar, the view back at the top, and the turn goes
  // on to the parent.
  box->VertScrollBar.SetRange(150);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(items[0]->Top(), 0);
  SendWindowWheel(form, overItem, -120);
  EXPECT_EQ(passedOn, -120);
  form.Hide();
}

// A long row of children (a long document's pages): only the children in the
// box's view are shown as widgets, so scrolling and adding children cost the
// toolkit what is on screen; every child keeps its place, hit test and
// screen mapping as a control, in view or not.
TEST(ScrollBox, ALongRowShowsOnlyTheChildrenInViewAsWidgets) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 200);
  auto* box = new TScrollBox(&form);
  box->SetParent(&form);
  box->SetBounds(10, 10, 500, 180);
  constexpr int kCount = 2000, kPitch = 172;
  std::vector<TImage*> pages;
  std::vector<int> downs(kCount, 0);
  for (int i = 0; i < kCount; ++i) {
    auto* p = new TImage(box);
    p->SetParent(box);
    p->SetBounds(i * kPitch, 0, 164, 164);
    p->OnMouseDown = [&downs, i](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++downs[i]; };
    pages.push_back(p);
  }
  form.Show();
  Application()->WaitIdle();
  auto shown = [&] {
    std::vector<int> out;
    for (int i = 0; i < kCount; ++i)
      if (!pages[i]->Widget()->isHidden()) out.push_back(i);
    return out;
  };
  // 0-164, 172-336 and 344-508 meet the 500 pixels of the view.
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));
  box->HorzScrollBar.SetRange(kCount * kPitch);
  const int at = 1500;
  box->HorzScrollBar.SetPosition(at * kPitch - 100);
  EXPECT_EQ(shown(), (std::vector<int>{at - 1, at, at + 1, at + 2}));
  EXPECT_EQ(pages[0]->Left(), -(at * kPitch - 100));
  EXPECT_EQ(pages[at]->Widget()->geometry(), QRect(100, 0, 164, 164));
  // Out of view, a child still maps to the screen at its place.
  EXPECT_EQ(pages[3]->ClientToScreen({0, 0}).X, box->ClientToScreen({0, 0}).X + pages[3]->Left());
  // The window's hit test finds the page under a screen point: the layer's
  // own and Qt's, through a real press on the window.
  const TPoint p = pages[at + 1]->ClientToScreen({20, 30});
  EXPECT_EQ(FindDragTarget(p, false), pages[at + 1]);
  SendWindowMouse(form, mdPress, mbLeft, 0, p);
  SendWindowMouse(form, mdRelease, mbLeft, 0, p);
  EXPECT_EQ(downs[at + 1], 1);
  // A child hidden out of view stays hidden when it comes into view; shown
  // again, it appears at its place.
  pages[at + 3]->SetVisible(false);
  box->HorzScrollBar.SetPosition((at + 2) * kPitch);
  EXPECT_EQ(shown(), (std::vector<int>{at + 2, at + 4}));
  pages[at + 3]->SetVisible(true);
  EXPECT_EQ(shown(), (std::vector<int>{at + 2, at + 3, at + 4}));
  EXPECT_EQ(pages[at + 3]->Widget()->geometry(), QRect(kPitch, 0, 164, 164));
  // A child moved into view by code shows there; a wider view shows more.
  pages[10]->SetBounds(200, 0, 164, 164);
  EXPECT_FALSE(pages[10]->Widget()->isHidden());
  EXPECT_EQ(pages[10]->Widget()->geometry(), QRect(200, 0, 164, 164));
  pages[10]->SetBounds(10 * kPitch - box->HorzScrollBar.Position(), 0, 164, 164);
  EXPECT_TRUE(pages[10]->Widget()->isHidden());
  box->SetBounds(10, 10, 580, 180);
  EXPECT_EQ(shown(), (std::vector<int>{at + 2, at + 3, at + 4, at + 5}));
  // Back at the start, the first pages show where they were.
  box->HorzScrollBar.SetPosition(0);
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(pages[1]->Widget()->geometry(), QRect(kPitch, 0, 164, 164));
  form.Hide();
}

// A windowed child that has the keyboard keeps it when the view scrolls it
// out of sight.
TEST(ScrollBox, AFocusedChildScrolledOutOfViewKeepsTheFocus) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* box = new TScrollBox(&form);
  box->SetParent(&form);
  box->SetBounds(0, 0, 300, 200);
  auto* edit = new TEdit(box);
  edit->SetParent(box);
  edit->SetBounds(10, 10, 100, 24);
  form.Show();
  Application()->WaitIdle();
  form.Widget()->activateWindow();
  Application()->WaitIdle();
  edit->SetFocus();
  ASSERT_EQ(form.Widget()->focusWidget(), edit->Widget());
  box->HorzScrollBar.SetRange(2000);
  box->HorzScrollBar.SetPosition(1000);
  EXPECT_EQ(edit->Left(), -990);
  EXPECT_EQ(form.Widget()->focusWidget(), edit->Widget());
  box->HorzScrollBar.SetPosition(0);
  EXPECT_EQ(edit->Widget()->geometry(), QRect(10, 10, 100, 24));
  EXPECT_EQ(form.Widget()->focusWidget(), edit->Widget());
  form.Hide();
}

TEST(ScrollBar, PositionStopsAtMaxMinusPageSizePlusOne) {
  TScrollBar bar(nullptr, sbVertical);
  int changes = 0;
  bar.OnChange = [&](TObject*) { ++changes; };
  bar.SetParams(0, 0, 100);
  bar.SetPageSize(10);
  bar.SetPosition(200);
  EXPECT_EQ(bar.Position(), 91);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(changes, 2);
}

struct TScriptedDriver : TDialogDriver {
  TFileDialogRequest last;
  TFileDialogAnswer answer;
  TFileDialogAnswer RunFileDialog(const TFileDialogRequest& r) override {
    last = r;
    return answer;
  }
  bool RunColorDialog(TColor& c) override {
    c = 0x123456;
    return true;
  }
};

TEST(Dialogs, TheDriverSeesTheParsedFiltersAndAnswersTheDialog) {
  auto owned = std::make_unique<TScriptedDriver>();
  TScriptedDriver* d = owned.get();
  SetDialogDriver(std::move(owned));
  TOpenDialog open(nullptr);
  open.Filter = "PDF files|*.pdf|Pictures|*.png;*.jpg;*.tif|All|*.*";
  open.FilterIndex = 2;
  open.Options |= ofAllowMultiSelect;
  d->answer = {true, {"/x/a.png", "/x/b.jpg"}, 3};
  ASSERT_TRUE(open.Execute());
  ASSERT_EQ(d->last.Filters.size(), 3u);
  EXPECT_EQ(d->last.Filters[1].Masks, (std::vector<std::string>{"*.png", "*.jpg", "*.tif"}));
  EXPECT_EQ(d->last.FilterIndex, 2);
  EXPECT_TRUE(d->last.Options & ofAllowMultiSelect);
  EXPECT_EQ(open.Files.size(), 2u);
  EXPECT_EQ(open.FileName, "/x/a.png");
  EXPECT_EQ(open.FilterIndex, 3);

  d->answer = {};
  open.FileName = "kept";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "kept");

  TSaveDialog save(nullptr);
  save.DefaultExt = "pdf";
  d->answer = {true, {"/x/out"}, 1};
  ASSERT_TRUE(save.Execute());
  EXPECT_TRUE(d->last.Save);
  EXPECT_EQ(save.FileName, "/x/out.pdf");
  d->answer = {true, {"/x/out.PDF"}, 1};
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/x/out.PDF");

  TColorDialog colour(nullptr);
  ASSERT_TRUE(colour.Execute());
  EXPECT_EQ(colour.Color, 0x123456u);
  SetDialogDriver(nullptr);
}

TEST(Dialogs, FilterStringsParse) {
  EXPECT_TRUE(ParseFilter("").empty());
  const auto f = ParseFilter("Text|*.txt|Dangling");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].Description, "Text");
}

TEST(Canvas, TextIsMeasuredAndDrawnInTheFontColour) {
  TBitmap bmp(200, 40, pf24bit);
  TCanvas c(bmp);
  c.Font.Name = "DejaVu Sans";
  c.Font.Size = 10;
  EXPECT_EQ(c.TextWidth(""), 0);
  EXPECT_GT(c.TextWidth("WWW"), c.TextWidth("iii"));
  TRect calc{0, 0, 0, 0};
  c.DrawText("one\r\ntwo", calc, DT_CALCRECT);
  EXPECT_EQ(calc.Height(), 2 * c.TextHeight("x"));
  c.Brush.Color = clWhite;
  c.FillRect({0, 0, 200, 40});
  c.FontColor = RGBColor(255, 0, 0);
  c.TextOut(2, 2, "Hello");
  c.Flush();
  int red = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      const TColor p = bmp.GetPixel(x, y);
      if (GetRValue(p) > 200 && GetGValue(p) < 60) ++red;
    }
  EXPECT_GT(red, 10);
}

TEST(Canvas, AccelMarksAreRemovedUnlessNoPrefix) {
  TBitmap bmp(10, 10, pf24bit);
  TCanvas c(bmp);
  TRect a{0, 0, 0, 0}, b{0, 0, 0, 0};
  c.DrawText("&Open", a, DT_CALCRECT | DT_SINGLELINE);
  c.DrawText("Open", b, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(a.Width(), b.Width());
  c.DrawText("&Open", a, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(a.Width(), b.Width());
}

}  // namespace
