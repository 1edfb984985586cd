// What the main window shows is its true state: after a drop no page keeps
// a frame it has no reason for, a row's bar is drawn whole when the row
// becomes active or stops being it, hides its pages or is saved, and the
// tools' labels leave their pictures clear.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "VoToolsUnit.h"
#include "WorkspaceWindowFixture.h"

using namespace app;
using namespace plat;

namespace {

struct TrueState : wsfixture::Window {
  // Presses page From of R with button B, moves onto Local of Target with
  // the button held, and releases there, as the pointer does.
  void Drag(TVoLiner* R, int From, TControl* Target, TPoint Local, TMouseButton B = mbLeft) {
    TVoThumbnail* d = Page(R, From);
    const TPoint p0 = d->ClientToScreen({60, 60});
    const TShiftState held = B == mbLeft ? ssLeft : ssRight;
    const TPoint at = Target->ClientToScreen(Local);
    Application()->Guard([&] {
      SendMouse(*d, mdPress, B, 0, p0);
      SendMouse(*d, mdMove, B, held, {p0.X + 10, p0.Y});
      SendMouse(*d, mdMove, B, held, at);
      SendMouse(*d, mdMove, B, held, {at.X + 1, at.Y});
      SendMouse(*d, mdRelease, B, 0, {at.X + 1, at.Y});
    });
    Application()->WaitIdle(500);
  }
  // The pointer's place, in T's client coordinates, lies on T.
  static bool PointerOn(TVoThumbnail* T) {
    const TPoint l = T->ScreenToClient(Screen().CursorPos());
    return l.X >= 0 && l.Y >= 0 && l.X < T->Width() && l.Y < T->Height();
  }
  // Every page of every row, drawn afresh: a page that is neither selected
  // nor under the pointer shows no red frame, and one that is shows it.
  void ExpectTrueFrames() {
    for (TVoLiner* r : Rows())
      for (TVoThumbnail* t : r->Strip()->Thumbnails()) {
        SCOPED_TRACE(r->LabelCaption() + " page " + std::to_string(t->PageNumber));
        const bool framed = t->Selected || PointerOn(t);
        EXPECT_EQ((t->DrawState & 4) != 0, framed);
        TBitmap shot;
        t->PaintTo(shot);
        ASSERT_EQ(shot.Width(), kThumbSide);
        // The outer frame's top left and bottom right corners.
        for (int32_t at : {0, kThumbSide - 1}) {
          const uint8_t* px = shot.ScanLine(at) + 3 * at;  // blue, green, red
          const bool red = px[2] > 200 && px[1] < 60 && px[0] < 60;
          EXPECT_EQ(red, framed) << "at " << at;
        }
      }
  }
  // The window as it was last drawn on the screen (its backing store), over
  // a control's rectangle.
  QImage OnScreen(TControl* C, int32_t Height) {
    QWidget* w = C->Widget();
    const QPoint o = w->mapTo(w->window(), QPoint(0, 0));
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(w->window()->winId(), o.x(), o.y(), w->width(), Height)
        .toImage()
        .convertToFormat(QImage::Format_BGR888);
  }
  // The row's bar as it shows on the screen equals the bar drawn afresh,
  // pixel for pixel.
  void ExpectBarDrawnWhole(TVoLiner* R) {
    SCOPED_TRACE(R->LabelCaption() + (R->Active ? " (active)" : ""));
    Application()->WaitIdle(300);
    TBitmap fresh;
    R->PaintTo(fresh);
    const QImage shown = OnScreen(R, 24);
    ASSERT_EQ(shown.width(), fresh.Width());
    ASSERT_EQ(shown.height(), 24);
    int32_t wrong = 0, firstX = -1, firstY = -1;
    for (int32_t y = 0; y < 24; ++y) {
      const uint8_t* a = shown.constScanLine(y);
      const uint8_t* b = fresh.ScanLine(y);
      for (int32_t x = 0; x < fresh.Width(); ++x)
        if (a[3 * x] != b[3 * x] || a[3 * x + 1] != b[3 * x + 1] || a[3 * x + 2] != b[3 * x + 2]) {
          if (!wrong++) firstX = x, firstY = y;
        }
    }
    EXPECT_EQ(wrong, 0) << "first stale pixel at " << firstX << ", " << firstY;
  }
};

TEST_F(TrueState, AfterADropOnlySelectedPagesAndThePageUnderThePointerAreFramed) {
  Start();
  Open({Pdf("a.pdf", 4), Pdf("b.pdf", 3)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  TVoLiner* a = rows[0];
  TVoLiner* b = rows[1];
  const struct {
    const char* Case;
    TVoLiner* From;
    int Page;
    TVoLiner* To;
    int Onto;
    TPoint Local;
    TMouseButton Button;
  } cases[] = {
      // The left half of the first page of the same row: the moved page
      // lands under the pointer and the page it landed on moves away.
      {"move onto the left half of page 1", a, 3, a, 1, {20, 80}, mbLeft},
      {"move onto the right half of page 1", a, 4, a, 1, {140, 80}, mbLeft},
      {"move onto another row's page 1", b, 2, a, 1, {20, 80}, mbLeft},
      {"copy onto the left half of page 1", a, 2, b, 1, {20, 80}, mbRight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Click(c.From, c.Page);
    const int pagesBefore = c.To->Strip()->PageCount();
    Drag(c.From, c.Page, Page(c.To, c.Onto), c.Local, c.Button);
    ASSERT_EQ(c.To->Strip()->PageCount(), pagesBefore + (c.From == c.To ? 0 : 1));
    ExpectTrueFrames();
    // Delete finds nothing selected after a move: the frame left under
    // the pointer is the pointer's, not a selection.
    if (c.Button == mbLeft) {
      int selected = 0;
      for (TVoLiner* r : Rows()) selected += r->SelectedCount();
      EXPECT_EQ(selected, 0);
    }
    // The pointer goes on to the row's bar: no page keeps a frame but the
    // selected ones.
    const TPoint bar = c.To->ClientToScreen({c.To->Width() / 2, 12});
    SendMouse(*c.To, mdMove, mbLeft, 0, bar);
    Application()->WaitIdle(200);
    ExpectTrueFrames();
  }
}

TEST_F(TrueState, RowBarsAreDrawnWholeAfterEachRowChange) {
  Start();
  Open({Pdf("a.pdf", 4), Pdf("b.pdf", 3)});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  TVoLiner* a = rows[0];
  TVoLiner* b = rows[1];
  // A drop makes the first row active and changed, then clicks move the
  // active row back and forth.
  Click(a, 3);
  Drag(a, 3, Page(a, 1), {20, 80});
  ASSERT_TRUE(a->Modified);
  for (TVoLiner* r : {a, b}) ExpectBarDrawnWhole(r);
  Click(b, 2);
  ASSERT_TRUE(b->Active);
  for (TVoLiner* r : {a, b}) ExpectBarDrawnWhole(r);
  Click(a, 4);
  ASSERT_TRUE(a->Active);
  for (TVoLiner* r : {a, b}) ExpectBarDrawnWhole(r);
  ClickBar(b);
  ASSERT_TRUE(b->Active);
  for (TVoLiner* r : {a, b}) ExpectBarDrawnWhole(r);
  // The pin hides and shows the active row's pages; Ctrl+S saves the
  // changed row, whose caption turns plain.
  for (int i = 0; i < 2; ++i) {
    TImage* pin = b->Button(1);
    const TPoint p = pin->ClientToScreen({12, 12});
    Application()->Guard([&] {
      SendMouse(*pin, mdPress, mbLeft, 0, p);
      SendMouse(*pin, mdRelease, mbLeft, 0, p);
    });
    for (TVoLiner* r : {a, b}) ExpectBarDrawnWhole(r);
  }
  Click(a, 2);
  Key(a, 'S');
  ASSERT_FALSE(a->Modified);
  for (TVoLiner* r : {a, b}) ExpectBarDrawnWhole(r);
}

TEST_F(TrueState, ToolLabelsLeaveTheirPicturesClearAtEverySize) {
  Language("DE", "107=Schließen\n108=Übernehmen\n");
  Language("FR", "107=Fermer\n108=Valider\n");
  Start();
  TPDFTools* tools = form->Tools;
  ASSERT_NE(tools, nullptr);
  struct TRestore {
    ~TRestore() { ProgramMode = pmNormal; }
  } restore;
  for (const char* lang : {"EN", "DE", "FR"})
    for (TProgramMode mode : {pmNormal, pmPartner}) {
      SetLanguage(lang);
      ProgramMode = mode;
      tools->ApplyLanguage();
      // The smallest window, the first size and a wide one.
      for (int32_t width : {700, 730, 1280}) {
        form->SetBounds(form->Left(), form->Top(), width, 556);
        Application()->WaitIdle(100);
        for (int32_t tool = 0; tool <= 7; ++tool) {
          TLabel* l = tools->ToolLabel(tool);
          TControl* img = tools->ToolImage(tool);
          ASSERT_TRUE(l && img);
          SCOPED_TRACE(std::string(lang) + ", width " + std::to_string(width) + ", tool " + std::to_string(tool) +
                       " " + l->Caption());
          // The text's rectangle as the label draws it, measured in the
          // label's font, vertically centred.
          TBitmap scratch(1, 1, pf24bit);
          TCanvas c(scratch);
          c.Font = l->Font;
          const TSize s = c.TextExtent(l->Caption());
          const int32_t tl = l->Alignment == taCenter           ? l->Left() + (l->Width() - s.cx) / 2
                             : l->Alignment == taRightJustify ? l->Left() + l->Width() - s.cx
                                                              : l->Left();
          const int32_t tt = l->Top() + (l->Height() - s.cy) / 2;
          EXPECT_LE(s.cx, l->Width()) << "the text is cut";
          const bool overlaps = tl < img->Left() + img->Width() && tl + s.cx > img->Left() &&
                                tt < img->Top() + img->Height() && tt + s.cy > img->Top();
          EXPECT_FALSE(overlaps) << "text " << tl << ", " << tt << ", " << s.cx << " x " << s.cy << "; picture "
                                 << img->Left() << ", " << img->Top() << ", " << img->Width() << " x "
                                 << img->Height();
          EXPECT_GE(tl, 0);
          EXPECT_LE(tl + s.cx, tools->ClientWidth());
        }
      }
    }
}

}  // namespace
