// Where the pointer's actions land: the page menu opens at the pointer,
// pages dropped into the gap between two pages go where the drop marker
// shows, with no marker left behind by a drop that changes nothing, and
// pages dropped on another row's bar go to its end. Every event goes to a
// screen point of the window, whose hit test finds the control there.
#include <gtest/gtest.h>

#include "WorkspaceWindowFixture.h"

using namespace app;
using namespace plat;

namespace {

struct PointerPlace : wsfixture::Window {
  // No marker drawn on any page of any row.
  bool NoMarker() {
    for (TVoLiner* r : Rows())
      for (TVoThumbnail* t : r->Strip()->Thumbnails())
        if (t->DrawState & 3) return false;
    return true;
  }
  // Presses on page From of R1, crosses the pages and points of Via (in
  // screen coordinates) with the button held and releases at the last one.
  void Drag(TVoLiner* R1, int From, const std::vector<TPoint>& Via, TMouseButton B = mbLeft) {
    TVoThumbnail* d = Page(R1, From);
    const TPoint p0 = d->ClientToScreen({60, 60});
    const TShiftState held = B == mbLeft ? ssLeft : ssRight;
    SendWindowMouse(*form, mdPress, B, 0, p0);
    SendWindowMouse(*form, mdMove, B, held, {p0.X + 10, p0.Y});
    for (const TPoint& p : Via) SendWindowMouse(*form, mdMove, B, held, p);
    markerOverLast = !NoMarker();
    cursorOverLast = Screen().Cursor();
    SendWindowMouse(*form, mdRelease, B, 0, Via.back());
    // Taken before the pointer's next moves can repaint a page.
    markerAtRelease = !NoMarker();
    Application()->WaitIdle(500);
  }
  bool markerAtRelease = false;
  // Over the last point of Via, before the release: a marker shown, and the
  // drag cursor (crDrag: the drop is taken, crNoDrop: refused).
  bool markerOverLast = false;
  int32_t cursorOverLast = crDefault;
  int Npages(const std::string& File) {
    const std::string n = testsupport::RunCommand("qpdf --show-npages " + testsupport::Quote(File) + " 2>/dev/null").out;
    return std::atoi(n.c_str());
  }
  // The middle of the gap right of page N of R, at the height of the pages.
  TPoint Gap(TVoLiner* R, int N) { return Page(R, N)->ClientToScreen({kThumbSide + 4, 80}); }
};

TEST_F(PointerPlace, ARightClickOpensThePageMenuAtThePointer) {
  Start();
  Open({Pdf("a.pdf", 5)});
  TVoLiner* row = Rows()[0];
  TPopupMenu* menu = form->Support->ActMenu();
  // Pages far from the strip's left edge show an offset the most.
  for (int n : {1, 4}) {
    SCOPED_TRACE(n);
    const TPoint p = Page(row, n)->ClientToScreen({20, 60});
    SendWindowMouse(*form, mdPress, mbRight, 0, p);
    SendWindowMouse(*form, mdRelease, mbRight, 0, p);
    Application()->WaitIdle(300);
    ASSERT_TRUE(menu->Showing());
    EXPECT_EQ(form->Support->MenuTarget, Page(row, n));
    const TRect at = menu->ShownBounds();
    EXPECT_NEAR(at.Left, p.X, 2);
    EXPECT_NEAR(at.Top, p.Y, 2);
    // A left press away from the menu closes it, as a user does.
    const TPoint away = form->ClientToScreen({form->Width() / 2, 10});  // the caption
    SendWindowMouse(*form, mdPress, mbLeft, 0, away);
    SendWindowMouse(*form, mdRelease, mbLeft, 0, away);
    Application()->WaitIdle(300);
    ASSERT_FALSE(menu->Showing());
  }
}

TEST_F(PointerPlace, ADropInTheGapBetweenPagesLandsWhereItsMarkerShows) {
  Start();
  Open({Pdf("a.pdf", 4), Pdf("b.pdf", 2)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  TVoLiner* a = rows[0];
  TVoLiner* b = rows[1];
  const auto before = Streams(a);
  TPDFMemoryStream* moved = Streams(b)[0];
  // Over the right half of page 2 the marker shows after it; the release
  // in the gap beside it puts the page there.
  Drag(b, 1, {Page(a, 2)->ClientToScreen({120, 80}), Gap(a, 2)});
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{before[0], before[1], moved, before[2], before[3]}));
  EXPECT_EQ(b->Strip()->PageCount(), 1);
  EXPECT_FALSE(markerAtRelease);
  EXPECT_TRUE(NoMarker());
  // Coming from the left half of the page right of the gap: the same place.
  TPDFMemoryStream* second = Streams(b)[0];
  Drag(b, 1, {Page(a, 5)->ClientToScreen({30, 80}), Gap(a, 4)});
  EXPECT_EQ(Streams(a), (std::vector<TPDFMemoryStream*>{before[0], before[1], moved, before[2], second, before[3]}));
  EXPECT_TRUE(NoMarker());
}

TEST_F(PointerPlace, ADropThatChangesNothingLeavesNoMarker) {
  Start();
  Open({Pdf("a.pdf", 4)});
  TVoLiner* a = Rows()[0];
  const auto before = Streams(a);
  const struct {
    const char* Case;
    int From;
    std::vector<TPoint> Via;
  } cases[] = {
      // The gaps on either side of the dragged page itself.
      {"gap after the page", 2, {Page(a, 3)->ClientToScreen({30, 80}), Gap(a, 2)}},
      {"gap before the page", 2, {Page(a, 1)->ClientToScreen({120, 80}), Gap(a, 1)}},
      // A marker shown, then a refused half of the page before the dragged one.
      {"refused half after a marker", 3, {Page(a, 2)->ClientToScreen({30, 80}), Page(a, 2)->ClientToScreen({120, 80})}},
      // A marker shown, then released where nothing takes pages (the tools).
      {"released outside", 1, {Page(a, 3)->ClientToScreen({120, 80}), form->ClientToScreen({20, form->Height() - 20})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Drag(a, c.From, c.Via);
    EXPECT_EQ(Streams(a), before);
    EXPECT_FALSE(a->Modified);
    EXPECT_FALSE(markerAtRelease);
    EXPECT_TRUE(NoMarker());
  }
}

TEST_F(PointerPlace, PagesDroppedOnAnotherRowsBarGoToItsEnd) {
  Start();
  const std::string aFile = Pdf("a.pdf", 3), bFile = Pdf("b.pdf", 5);
  Open({aFile, bFile});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  TVoLiner* a = rows[0];
  TVoLiner* b = rows[1];
  // The empty middle of a's bar and its file name (a disabled label): both
  // are the row's. The pointer crosses page 2 of a first, whose marker goes
  // once the pointer is on the bar.
  const TPoint middle{a->Width() / 2, 12}, name{36, 18};
  const struct {
    const char* Case;
    TPoint Local;
    TMouseButton Button;
  } cases[] = {
      {"copy onto the middle of the bar", middle, mbRight},
      {"copy onto the file name", name, mbRight},
      {"move onto the middle of the bar", middle, mbLeft},
      {"move onto the file name", name, mbLeft},
  };
  int aPages = 3, bPages = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TPDFMemoryStream* dragged = Streams(b)[0];
    Drag(b, 1, {Page(a, 2)->ClientToScreen({120, 80}), a->ClientToScreen(c.Local)}, c.Button);
    EXPECT_EQ(cursorOverLast, crDrag);
    EXPECT_FALSE(markerOverLast);
    ++aPages;
    if (c.Button == mbLeft) --bPages;
    ASSERT_EQ(a->Strip()->PageCount(), aPages);
    EXPECT_EQ(Streams(a).back(), dragged);
    EXPECT_EQ(b->Strip()->PageCount(), bPages);
    // A copy leaves its source unchanged.
    EXPECT_EQ(b->Modified, c.Button == mbLeft);
    EXPECT_TRUE(NoMarker());
  }
  // Onto its own row's bar or file name: refused, nothing moves.
  for (const TPoint& at : {TPoint{b->Width() / 2, 12}, name}) {
    const auto before = Streams(b);
    Drag(b, 2, {b->ClientToScreen(at)});
    EXPECT_EQ(cursorOverLast, crNoDrop);
    EXPECT_EQ(Streams(b), before);
  }
  EXPECT_EQ(a->Strip()->PageCount(), aPages);
  // Saved, the files hold the pages the rows show.
  Key(a, 'S');
  Key(b, 'S');
  EXPECT_EQ(Npages(aFile), aPages);
  EXPECT_EQ(Npages(bFile), bPages);
}

}  // namespace
