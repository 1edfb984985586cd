// The drawing canvas: mode 0 draws nothing, mode 1 paints through a device
// context with rounded pen widths, the quadratic rule, paint-state setters,
// the clip-area fill, subpaths of one point and pictures placed far past
// the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/render/CorvanePicasso.h"

using engine::TPDFPicasso;

namespace {

// Rows of column X that are black.
int BlackRows(plat::TBitmap& B, int32_t X) {
  int n = 0;
  for (int32_t y = 0; y < B.Height(); ++y) n += B.GetPixel(X, y) == plat::clBlack;
  return n;
}

TEST(Picasso, ModeZeroTracksThePointAndDrawsNothing) {
  TPDFPicasso c;
  EXPECT_EQ(c.Mode, engine::pmNone);
  c.BeginPath();
  c.MoveTo(1, 2);
  c.LineTo(3, 4);
  c.QuadCurveTo(5, 6, 7, 8);
  c.Fill();
  c.FillClipArea();
  EXPECT_EQ(c.CurrentX, 7);
  EXPECT_EQ(c.CurrentY, 8);
  EXPECT_EQ(c.SaveClip(), 0);
}

TEST(Picasso, QuadraticToCubic) {
  double c1x, c1y, c2x, c2y;
  engine::QuadToCubic(0, 0, 3, 3, 6, 0, c1x, c1y, c2x, c2y);
  EXPECT_DOUBLE_EQ(c1x, 2);
  EXPECT_DOUBLE_EQ(c1y, 2);
  EXPECT_DOUBLE_EQ(c2x, 4);
  EXPECT_DOUBLE_EQ(c2y, 2);
}

TEST(Picasso, SettersKeepStateAndColourDropsPattern) {
  TPDFPicasso c;
  auto* pattern = reinterpret_cast<engine::TVRXPattern*>(&c);  // any non-null address; never dereferenced
  c.SetFillPattern(pattern);
  c.SetStrokePattern(pattern);
  c.SetFillColor(0x123456);
  c.SetStrokeColor(0x654321);
  EXPECT_EQ(c.FillPattern, nullptr);
  EXPECT_EQ(c.StrokePattern, nullptr);
  EXPECT_EQ(c.FillColor, 0x123456u);
  // Modes without clips take no pending clip, but the rule is kept.
  EXPECT_EQ(c.BeginClip(2), engine::pmNone);
  EXPECT_FALSE(c.ClipPending);
  EXPECT_EQ(c.FillRule, 2);
}

// The vector output and its fallback are tested in picasso_gdiplus_test.
TEST(Picasso, CairoOutputIsNotAvailable) {
  TPDFPicasso d;
  EXPECT_FALSE(d.StartCairo(nullptr, u"", true));
  EXPECT_EQ(d.Mode, engine::pmNone);
}

TEST(Picasso, PenWidthIsRoundedHalfToEven) {
  struct Case {
    double width;
    int rows;
  } cases[] = {{0, 1}, {1, 1}, {2.5, 2}, {3.5, 4}, {4.4, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.width);
    plat::TBitmap b(40, 40);
    {
      plat::TCanvas canvas(b);
      TPDFPicasso c;
      c.SetGDICanvas(&canvas);
      c.SetLineWidth(k.width);
      c.BeginPath();
      c.MoveTo(5, 20);
      c.LineTo(35, 20);
      c.Stroke();
    }
    EXPECT_EQ(BlackRows(b, 20), k.rows);
  }
}

TEST(Picasso, FillPaintsRoundedPolygonAndDrawGraphicDrawsNothing) {
  plat::TBitmap b(20, 20);
  {
    plat::TCanvas canvas(b);
    TPDFPicasso c;
    c.SetGDICanvas(&canvas);
    c.SetFillColor(plat::RGBColor(255, 0, 0));
    c.BeginPath();
    c.MoveTo(2.4, 2.6);  // rounds to (2, 3)
    c.LineTo(10, 3);
    c.LineTo(10, 8);
    c.LineTo(2, 8);
    c.ClosePath();
    c.Fill();
    plat::TBitmap picture(4, 4);
    picture.Fill(plat::clBlack);
    c.DrawGraphic(picture, 0, 0, 4, 0, 0, 4);
  }
  EXPECT_EQ(b.GetPixel(2, 3), plat::RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(9, 7), plat::RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(10, 7), plat::clWhite);
  EXPECT_EQ(b.GetPixel(2, 2), plat::clWhite);
  EXPECT_EQ(b.GetPixel(0, 0), plat::clWhite);
}

TEST(Picasso, FillClipAreaFillsTheWholeTargetNotAStalePath) {
  plat::TBitmap b(12, 8);
  {
    plat::TCanvas canvas(b);
    TPDFPicasso c;
    c.SetGDICanvas(&canvas);
    c.SetFillColor(plat::RGBColor(0, 0, 255));
    // A path left over from earlier operators must not decide what is
    // painted.
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(2, 0);
    c.LineTo(2, 2);
    c.FillClipArea();
  }
  EXPECT_EQ(b.GetPixel(0, 0), plat::RGBColor(0, 0, 255));
  EXPECT_EQ(b.GetPixel(11, 7), plat::RGBColor(0, 0, 255));
}

// A subpath that never leaves its point strokes a dot with round caps and
// nothing with butt or square caps, however it is written.
TEST(Picasso, SubpathsOfOnePointStrokeByTheirCap) {
  struct Shape {
    const char* name;
    void (*build)(TPDFPicasso&);
  } shapes[] = {
      {"line of no length", [](TPDFPicasso& c) { c.MoveTo(20, 20), c.LineTo(20, 20); }},
      {"point closed", [](TPDFPicasso& c) { c.MoveTo(20, 20), c.ClosePath(); }},
      {"line closed", [](TPDFPicasso& c) { c.MoveTo(20, 20), c.LineTo(20, 20), c.ClosePath(); }},
      {"curve in place", [](TPDFPicasso& c) { c.MoveTo(20, 20), c.CurveTo(20, 20, 20, 20, 20, 20); }},
  };
  for (const Shape& s : shapes)
    for (int32_t cap : {0, 1, 2}) {
      SCOPED_TRACE(std::string(s.name) + ", cap " + std::to_string(cap));
      plat::TBitmap b(40, 40);
      {
        plat::TCanvas canvas(b);
        TPDFPicasso c;
        c.SetGDICanvas(&canvas);
        c.SetLineWidth(10);
        c.SetLineCap(cap);
        c.BeginPath();
        s.build(c);
        // A line elsewhere in the same path is stroked as always.
        c.MoveTo(5, 35);
        c.LineTo(35, 35);
        c.Stroke();
      }
      EXPECT_EQ(b.GetPixel(20, 20) == plat::clBlack, cap == 1);
      EXPECT_EQ(b.GetPixel(20, 35), plat::clBlack);
    }
}

// Rectangles far past any integer range: only the part on the target is
// drawn, each pixel taking the picture's pixel under its centre.
TEST(Picasso, PicturesPlacedFarPastTheTargetDrawTheirVisiblePart) {
  plat::TBitmap picture(2, 2);
  picture.SetPixel(0, 0, plat::RGBColor(255, 0, 0));
  picture.SetPixel(1, 0, plat::RGBColor(0, 255, 0));
  picture.SetPixel(0, 1, plat::RGBColor(0, 0, 255));
  picture.SetPixel(1, 1, plat::RGBColor(255, 255, 0));
  struct Case {
    double x, y, w, h;
    plat::TColor topLeft, bottomRight;
  } cases[] = {
      // Column and row boundaries at (10, 5) on a 20 x 10 target.
      {-2e11 + 10, -1.5e11 + 5, 4e11, 3e11, plat::RGBColor(255, 0, 0), plat::RGBColor(255, 255, 0)},
      // The whole target inside one picture pixel.
      {-1e300, -1e300, 2e300, 2e300, plat::RGBColor(255, 255, 0), plat::RGBColor(255, 255, 0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    for (double opacity : {1.0, 0.999}) {
      plat::TBitmap b(20, 10);
      {
        plat::TCanvas canvas(b);
        TPDFPicasso c;
        c.SetGDICanvas(&canvas);
        c.SetFillOpacity(opacity);
        c.DrawBitmap(picture, k.x, k.y, k.w, k.h);
      }
      auto near = [](plat::TColor a, plat::TColor e) {
        for (int s : {0, 8, 16})
          if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((e >> s) & 255)) > 1) return false;
        return true;
      };
      EXPECT_TRUE(near(b.GetPixel(0, 0), k.topLeft)) << std::hex << b.GetPixel(0, 0);
      EXPECT_TRUE(near(b.GetPixel(19, 9), k.bottomRight)) << std::hex << b.GetPixel(19, 9);
    }
  }
  // Nothing lands on the target, or the rectangle is not a number.
  for (double x : {1e12, -1e12, std::nan("")}) {
    plat::TBitmap part;
    plat::TRect where;
    EXPECT_FALSE(engine::PlacedPart(picture, x, 0, 1e9, 1e9, 20, 10, part, where));
  }
}

}  // namespace
