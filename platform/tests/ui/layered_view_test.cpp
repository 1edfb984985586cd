// The layered view: fit and zoom geometry, view-to-bitmap coordinates, hit
// tests, moving and resizing layers with synthesised mouse input, scrolling,
// and the composed pixels (alpha, opacity, layer order, filters, backdrop).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/PlatLayeredView.h"

using namespace plat;

namespace {

constexpr TColor kRed = RGBColor(255, 0, 0);
constexpr TColor kBlue = RGBColor(0, 0, 255);

void SolidLayer(TLayer& L, int32_t W, int32_t H, TColor C, uint8_t Alpha = 255) {
  L.SetSize(W, H);
  L.Bitmap.Fill(C);
  L.Alpha.Fill(Alpha);
}

struct ViewFixture : testing::Test {
  TForm form{nullptr};
  TLayeredView* view = new TLayeredView(&form);
  std::vector<std::string> log;

  void SetUp() override {
    form.SetBounds(0, 0, 640, 840);
    view->SetParent(&form);
    view->SetBounds(0, 0, 600, 800);
    view->OnLayerNotify = [&](TObject*, int32_t layer, TLayerEvent e) {
      static const char* names[] = {"moving", "moved", "resizing", "resized"};
      if (log.empty() || log.back() != std::to_string(layer) + " " + names[e])
        log.push_back(std::to_string(layer) + " " + names[e]);
    };
    form.Show();
    Application()->WaitIdle();
  }

  // A page-sized white layer 0 that cannot be picked, like a page picture.
  void Page(int32_t W, int32_t H) {
    SolidLayer(view->Layers(0), W, H, clWhite);
    view->Layers(0).Selectable = false;
  }

  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = view->Widget();
    const QPointF local(x, y);
    QMouseEvent e(type, local, w->mapToGlobal(local.toPoint()), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
  }
  // Press at (x0, y0), move in steps to (x1, y1), release there.
  void Drag(int x0, int y0, int x1, int y1, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, x0, y0, b, b);
    for (int i = 1; i <= 4; ++i)
      Mouse(QEvent::MouseMove, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, Qt::NoButton, b);
    Mouse(QEvent::MouseButtonRelease, x1, y1, b, Qt::NoButton);
  }
  void Click(int x, int y, Qt::MouseButton b = Qt::LeftButton) { Drag(x, y, x, y, b); }
};

TEST_F(ViewFixture, FitCentresTheWholeBitmapAndCoordinatesMapBothWays) {
  Page(2480, 3508);
  view->Fit();
  const double fit = 800.0 / 3508 * 100;  // the height limits
  EXPECT_NEAR(view->Zoom(), fit, 1e-9);
  EXPECT_NEAR(view->FitZoom(), fit, 1e-9);
  // 2480 x 0.228 = 566 pixels wide, centred in 600.
  EXPECT_EQ(view->XBmp2Scr(0), 17);
  EXPECT_EQ(view->XBmp2Scr(2480), 583);
  EXPECT_EQ(view->YBmp2Scr(0), 0);
  EXPECT_EQ(view->XScr2Bmp(17), 0);
  EXPECT_EQ(view->XScr2Bmp(16), -5);  // left of the bitmap: negative
  EXPECT_EQ(view->VisibleBitmapRect(), Rect(0, 0, 2480, 3508));

  // Zooming at a point keeps the bitmap point under it.
  const int32_t bx = view->XScr2Bmp(300), by = view->YScr2Bmp(400);
  view->ZoomAt(300, 400, 100);
  EXPECT_NEAR(view->XScr2Bmp(300), bx, 2);
  EXPECT_NEAR(view->YScr2Bmp(400), by, 2);
  const TRect vis = view->VisibleBitmapRect();
  EXPECT_EQ(vis.Width(), 600);
  EXPECT_EQ(vis.Height(), 800);
  EXPECT_EQ(vis.Left, view->ViewX());

  // Scrolling is held inside the zoomed bitmap.
  view->SetViewXY(-50, 1 << 20);
  EXPECT_EQ(view->ViewX(), 0);
  EXPECT_EQ(view->ViewY(), 3508 - 800);
  EXPECT_EQ(view->VisibleBitmapRect(), Rect(0, 2708, 600, 3508));
  view->SetZoom(1e9);
  EXPECT_EQ(view->Zoom(), view->ZoomMax);
  view->ZoomMin = 0;
  view->SetZoom(-5);
  EXPECT_GT(view->Zoom(), 0);
  EXPECT_GE(view->XScr2Bmp(599), 0);
}

TEST_F(ViewFixture, ZoomStepsFollowTheTable) {
  struct Case {
    double from, in, out;
  } cases[] = {{100, 125, 75}, {22.8, 25, 20}, {1, 2, 1}, {5000, 5000, 4000}, {7000, 5000, 5000}};
  Page(100, 100);
  for (const Case& c : cases) {
    view->ZoomMax = 1e6;
    view->ZoomAt(0, 0, c.from);
    view->ZoomMax = 5000;
    EXPECT_NEAR(view->NextZoomIn(), c.in, 1e-9) << c.from;
    EXPECT_NEAR(view->NextZoomOut(), c.out, 1e-9) << c.from;
  }
}

TEST_F(ViewFixture, ClicksAtRestZoomThroughTheEventsThatMayChangeTheZoom) {
  Page(2480, 3508);
  view->Fit();
  const double fit = view->Zoom();
  // The editor's rule: never smaller than the fitted view; one zoom-in
  // step may be turned into the fitted zoom.
  int overrides = 1;
  view->OnZoomOut = [&](TObject*, double& z) { z = std::max(z, fit); };
  view->OnZoomIn = [&](TObject*, double& z) {
    if (overrides > 0) {
      z = fit;
      --overrides;
    }
  };
  Click(300, 400);
  EXPECT_NEAR(view->Zoom(), fit, 1e-9);
  Click(300, 400);
  EXPECT_NEAR(view->Zoom(), 25, 1e-9);
  Click(300, 400, Qt::RightButton);
  EXPECT_NEAR(view->Zoom(), fit, 1e-9);
  Click(300, 400, Qt::RightButton);
  EXPECT_NEAR(view->Zoom(), fit, 1e-9);

  // A double click: the first click zooms in, the double click fits the
  // view again, and its release's zoom step lands on the fitted zoom.
  view->OnDblClick = [&](TObject*) {
    view->Fit();
    overrides = 1;
  };
  view->ZoomAt(300, 400, 50);
  Mouse(QEvent::MouseButtonPress, 300, 400, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 300, 400, Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(view->Zoom(), 200.0 / 3, 1e-9);
  Mouse(QEvent::MouseButtonDblClick, 300, 400, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 300, 400, Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(view->Zoom(), fit, 1e-9);
  EXPECT_EQ(view->ViewX(), 0);

  // Ctrl and the wheel zoom at the pointer; the wheel alone scrolls.
  const TPoint g = view->ClientToScreen({300, 400});
  view->DoMouseWheel(ssCtrl, 120, g);
  EXPECT_NEAR(view->Zoom(), 25, 1e-9);
  view->ZoomAt(0, 0, 100);
  view->SetViewXY(0, 0);
  view->DoMouseWheel(0, -120, g);
  EXPECT_EQ(view->ViewY(), 48);
  view->DoMouseWheel(ssShift, -240, g);
  EXPECT_EQ(view->ViewX(), 96);
}

TEST_F(ViewFixture, ADragAtRestScrollsAndAShortOneZooms) {
  Page(2480, 3508);
  view->ZoomAt(0, 0, 100);
  view->MouseInteract = miScroll;  // no zoom: a short click does nothing
  Drag(300, 300, 200, 250);
  EXPECT_EQ(view->ViewX(), 100);
  EXPECT_EQ(view->ViewY(), 50);
  Click(300, 300);
  EXPECT_EQ(view->Zoom(), 100);
  view->MouseInteract = miZoom | miScroll;
  Drag(300, 300, 302, 302);  // within the threshold: a click
  EXPECT_EQ(view->Zoom(), 125);
}

TEST_F(ViewFixture, LayersAreFoundByTheirBoxAndGripsWithinAFixedViewReach) {
  Page(1000, 1000);
  const int32_t l = view->LayersAdd();
  SolidLayer(view->Layers(l), 200, 100, kRed);
  view->Layers(l).PosX = 100;
  view->Layers(l).PosY = 100;
  EXPECT_EQ(view->FindLayerAt(100, 100), l);
  EXPECT_EQ(view->FindLayerAt(299, 199), l);
  EXPECT_EQ(view->FindLayerAt(300, 150), -1);  // right edge is exclusive
  EXPECT_EQ(view->FindLayerAt(50, 50), -1);    // layer 0 cannot be picked
  view->Layers(l).Visible = false;
  EXPECT_EQ(view->FindLayerAt(150, 150), -1);
  view->Layers(l).Visible = true;

  view->MouseInteract = miMoveLayers;
  EXPECT_EQ(view->GripAt(view->XBmp2Scr(100), view->YBmp2Scr(100)), lgNone);  // no resizing: no grips
  view->MouseInteract = miMoveLayers | miResizeLayers;
  // The reach is in view pixels, so in bitmap pixels it shrinks as the
  // zoom grows.
  for (double zoom : {50.0, 100.0, 400.0}) {
    view->ZoomAt(0, 0, zoom);
    view->SetViewXY(0, 0);
    const int32_t rx = view->XBmp2Scr(300) - 1, by = view->YBmp2Scr(200) - 1;
    EXPECT_EQ(view->GripAt(rx, by), lgRightBottom) << zoom;
    EXPECT_EQ(view->GripAt(rx + 4, by + 4), lgRightBottom) << zoom;
    EXPECT_EQ(view->GripAt(rx + 5, by), lgNone) << zoom;
    EXPECT_EQ(view->GripAt(view->XBmp2Scr(100), (view->YBmp2Scr(100) + view->YBmp2Scr(200)) / 2), lgLeft);
    EXPECT_EQ(view->GripAt(view->XBmp2Scr(200), view->YBmp2Scr(150)), lgNone);  // inside
  }
}

TEST_F(ViewFixture, TheHandlerPicksTheInteractionAndAPressMovesTheLayer) {
  Page(2000, 2000);
  view->ZoomAt(0, 0, 50);
  const int32_t l = view->LayersAdd();
  SolidLayer(view->Layers(l), 200, 100, kRed);
  view->Layers(l).PosX = 400;
  view->Layers(l).PosY = 400;
  view->SetLayersCurrent(0);
  // As the editor does: a press on a layer selects it and turns on moving.
  view->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
    const int32_t hit = view->FindLayerAt(view->XScr2Bmp(x), view->YScr2Bmp(y));
    view->MouseInteract = hit > 0 ? miMoveLayers : miZoom | miScroll;
    view->SetLayersCurrent(hit > 0 ? hit : 0);
  };
  // And keeps part of the layer on the page.
  view->OnLayerNotify = [&](TObject*, int32_t layer, TLayerEvent e) {
    TLayer& L = view->Layers(layer);
    if (e == leMoving && L.PosX + L.Width() < 1) L.PosX = 1 - L.Width();
    log.push_back(e == leMoving ? "moving" : e == leMoved ? "moved" : "other");
  };
  Drag(view->XBmp2Scr(450), view->YBmp2Scr(450), view->XBmp2Scr(450) + 40, view->YBmp2Scr(450) + 20);
  EXPECT_EQ(view->Zoom(), 50);  // the press moved, it did not zoom
  EXPECT_EQ(view->Layers(l).PosX, 480);  // 40 view pixels at 50 %
  EXPECT_EQ(view->Layers(l).PosY, 440);
  EXPECT_EQ(log.front(), "moving");
  EXPECT_EQ(log.back(), "moved");
  EXPECT_EQ(std::count(log.begin(), log.end(), "moved"), 1);

  // Far to the left: the handler's limit holds.
  Drag(view->XBmp2Scr(500), view->YBmp2Scr(450), view->XBmp2Scr(500) - 500, view->YBmp2Scr(450));
  EXPECT_EQ(view->Layers(l).PosX, -199);
  EXPECT_EQ(view->LayersCurrent(), l);
}

TEST_F(ViewFixture, GripsResizeTheLayerAndTheEndIsNotified) {
  Page(1000, 1000);
  view->ZoomAt(0, 0, 100);
  const int32_t l = view->LayersAdd();
  SolidLayer(view->Layers(l), 200, 100, kRed);
  view->Layers(l).PosX = 100;
  view->Layers(l).PosY = 100;
  view->MouseInteract = miMoveLayers | miResizeLayers;
  const int32_t rx = view->XBmp2Scr(300) - 1, by = view->YBmp2Scr(200) - 1;
  Drag(rx, by, rx + 50, by + 30);
  EXPECT_EQ(view->Layers(l).Bounds(), Rect(100, 100, 350, 230));
  EXPECT_EQ(log, (std::vector<std::string>{"1 resizing", "1 resized"}));
  // The bitmap keeps its size until the owner draws the layer again.
  EXPECT_EQ(view->Layers(l).Bitmap.Width(), 200);

  // The left-top grip dragged past the opposite corner leaves one pixel.
  const int32_t lx = view->XBmp2Scr(100), ty = view->YBmp2Scr(100);
  Drag(lx, ty, lx + 400, ty + 400);
  EXPECT_EQ(view->Layers(l).Bounds(), Rect(349, 229, 350, 230));
}

TEST_F(ViewFixture, ComposedPixelsBlendAlphaAndOpacityInLayerOrder) {
  Page(100, 100);
  view->ZoomAt(0, 0, 100);
  view->SetBounds(0, 0, 100, 100);
  auto add = [&](int32_t x, TColor c, uint8_t alpha, uint8_t opacity) {
    const int32_t i = view->LayersAdd();
    SolidLayer(view->Layers(i), 10, 10, c, alpha);
    view->Layers(i).PosX = x;
    view->Layers(i).Opacity = opacity;
    view->Layers(i).VisibleBox = false;
    return i;
  };
  add(0, kBlue, 128, 255);   // alpha plane half
  add(20, kBlue, 255, 128);  // layer opacity half
  add(40, kBlue, 0, 255);    // fully transparent
  add(60, kRed, 255, 255);
  add(60, kBlue, 255, 255);  // on top of the red one
  const int32_t partly = add(80, kBlue, 255, 255);
  view->Layers(partly).Alpha.SetPixel(5, 5, 0);
  TBitmap out;
  view->RenderTo(out);
  struct Case {
    int32_t x, y;
    TColor want;
  } cases[] = {{5, 5, RGBColor(127, 127, 255)}, {25, 5, RGBColor(127, 127, 255)}, {45, 5, clWhite},
               {65, 5, kBlue},                  {85, 5, clWhite},               {86, 5, kBlue},
               {5, 50, clWhite}};
  for (const Case& c : cases) EXPECT_EQ(out.GetPixel(c.x, c.y), c.want) << c.x << "," << c.y;

  // A layer's size stretches its bitmap: 2 x 1 pixels shown 20 x 10.
  const int32_t s = view->LayersAdd();
  TLayer& L = view->Layers(s);
  L.SetSize(2, 1);
  L.Bitmap.SetPixel(0, 0, kRed);
  L.Bitmap.SetPixel(1, 0, kBlue);
  L.PosY = 50;
  L.SetWidth(20);
  L.SetHeight(10);
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(9, 55), kRed);
  EXPECT_EQ(out.GetPixel(10, 55), kBlue);
}

TEST_F(ViewFixture, TheFastFilterRepeatsPixelsAndTheBilinearOneBlendsWithoutBleeding) {
  TLayer& page = view->Layers(0);
  page.SetSize(2, 1);
  page.Bitmap.SetPixel(0, 0, clBlack);
  page.Bitmap.SetPixel(1, 0, clWhite);
  view->SetBounds(0, 0, 200, 100);
  view->ZoomMax = 20000;
  view->ZoomAt(0, 0, 100 * 100);  // each pixel 100 view pixels wide
  view->SetViewXY(0, 0);
  TBitmap out;
  view->ZoomFilter = zfFast;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(99, 50), clBlack);
  EXPECT_EQ(out.GetPixel(100, 50), clWhite);
  view->ZoomFilter = zfBilinear;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(10, 50), clBlack);  // towards the outer edges: the pixel itself
  EXPECT_EQ(out.GetPixel(190, 50), clWhite);
  const uint8_t mid = GetRValue(out.GetPixel(100, 50));
  EXPECT_GT(mid, 100);
  EXPECT_LT(mid, 155);
  // While a drag scrolls, frames are drawn with the fast filter.
  view->MouseInteract = miScroll;
  Mouse(QEvent::MouseButtonPress, 50, 50, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 60, 50, Qt::NoButton, Qt::LeftButton);
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(99, 50), clBlack);
  Mouse(QEvent::MouseButtonRelease, 60, 50, Qt::LeftButton, Qt::NoButton);
  view->RenderTo(out);
  EXPECT_NE(out.GetPixel(99, 50), clBlack);

  // A transparent neighbour lends no colour: red next to a see-through
  // black pixel stays red, only fainter.
  page.Bitmap.SetPixel(0, 0, kRed);
  page.Alpha.SetPixel(1, 0, 0);
  page.Bitmap.SetPixel(1, 0, clBlack);
  view->BackgroundStyle = vbSolid;
  view->RenderTo(out);
  const TColor p = out.GetPixel(110, 50);
  EXPECT_EQ(GetRValue(p), 255);
  EXPECT_EQ(GetGValue(p), GetBValue(p));
  EXPECT_GT(GetGValue(p), 0);
  EXPECT_EQ(out.GetPixel(190, 50), clWhite);
}

TEST_F(ViewFixture, ShrinkingWithTheSmoothFilterAveragesEverySourcePixel) {
  // One black column in four: at 25 % every view pixel covers one black and
  // three white columns. Sampling alone would miss the thin lines.
  TLayer& page = view->Layers(0);
  page.SetSize(400, 40);
  page.Selectable = false;  // no frame
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 400; ++x) page.Bitmap.SetPixel(x, y, x % 4 == 0 ? clBlack : clWhite);
  view->SetBounds(0, 0, 100, 10);
  view->ZoomAt(0, 0, 25);
  view->SetViewXY(0, 0);
  view->ZoomFilter = zfBilinear;
  TBitmap out;
  view->RenderTo(out);
  for (int32_t x = 0; x < 100; x += 7) EXPECT_NEAR(GetRValue(out.GetPixel(x, 5)), 191, 1) << x;
  view->ZoomFilter = zfFast;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(50, 5), clWhite);  // the nearest pixel (202) is white
  // A picture of the layers at another zoom, without backdrop or frame.
  view->ComposeLayers(out, Rect(0, 0, 400, 40), 50, zfBilinear);
  EXPECT_EQ(out.Width(), 200);
  EXPECT_EQ(out.Height(), 20);
  EXPECT_NEAR(GetRValue(out.GetPixel(10, 10)), 128, 1);
}

TEST_F(ViewFixture, TheChessboardShowsAroundAndThroughThePageAndTheFrameOnTheCurrentLayer) {
  Page(100, 100);
  view->SetBounds(0, 0, 300, 300);
  view->ZoomAt(0, 0, 100);  // centred: the page covers 100..199
  view->Layers(0).Alpha.SetPixel(60, 50, 0);
  TBitmap out;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(0, 0), clWhite);
  EXPECT_EQ(out.GetPixel(16, 0), 0xC0C0C0u);
  EXPECT_EQ(out.GetPixel(16, 16), clWhite);
  EXPECT_EQ(out.GetPixel(160, 150), 0xC0C0C0u);  // through the page's transparent pixel
  EXPECT_EQ(out.GetPixel(161, 151), clWhite);     // the page
  view->BackgroundStyle = vbSolid;
  view->Background = kBlue;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(16, 0), kBlue);
  EXPECT_EQ(out.GetPixel(160, 150), kBlue);

  // The current selectable layer has a frame; with resizing, grips.
  const int32_t l = view->LayersAdd();
  SolidLayer(view->Layers(l), 40, 40, kRed);
  view->Layers(l).PosX = 30;
  view->Layers(l).PosY = 30;
  view->MouseInteract = miMoveLayers;
  view->RenderTo(out);
  const TColor edge = out.GetPixel(view->XBmp2Scr(30), view->YBmp2Scr(50));
  EXPECT_TRUE(edge == clBlack || edge == clWhite);
  EXPECT_EQ(out.GetPixel(view->XBmp2Scr(30) + 2, view->YBmp2Scr(30) + 2), kRed);
  view->MouseInteract = miMoveLayers | miResizeLayers;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(view->XBmp2Scr(30) + 2, view->YBmp2Scr(30) + 2), clWhite);  // inside a grip
  view->Layers(l).VisibleBox = false;
  view->RenderTo(out);
  EXPECT_EQ(out.GetPixel(view->XBmp2Scr(30), view->YBmp2Scr(50)), kRed);

  // What the widget shows is the composed picture.
  TBitmap shown;
  view->Layers(l).VisibleBox = true;
  view->RenderTo(out);
  view->PaintTo(shown);
  for (const TPoint q : {TPoint{5, 5}, TPoint{130, 130}, TPoint{view->XBmp2Scr(30), view->YBmp2Scr(50)}})
    EXPECT_EQ(shown.GetPixel(q.X, q.Y), out.GetPixel(q.X, q.Y));
}

TEST_F(ViewFixture, RemovingLayersKeepsThePageAndACurrentLayerThatExists) {
  const int32_t a = view->LayersAdd(), b = view->LayersAdd();
  EXPECT_EQ(view->LayersCurrent(), b);
  view->LayersRemove(0);
  EXPECT_EQ(view->LayersCount(), 3);
  view->LayersRemove(b);
  EXPECT_EQ(view->LayersCurrent(), a);
  EXPECT_THROW(view->Layers(5), EListError);
  EXPECT_THROW(view->LayersRemove(-1), EListError);
  view->LayersClear();
  EXPECT_EQ(view->LayersCount(), 1);
  EXPECT_EQ(view->LayersCurrent(), 0);
}

}  // namespace
