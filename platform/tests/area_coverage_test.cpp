// Exact-area coverage of small polygons and the outline of a stroked
// segment: rectangles off the pixel grid, slanted edges that cross many
// columns within one row, either winding, and each cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/PlatAreaCoverage.h"

namespace {

using plat::TAreaPoint;

// Area of a simple polygon (shoelace).
double Area(const std::vector<TAreaPoint>& P) {
  double a = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    const TAreaPoint& p = P[i];
    const TAreaPoint& q = P[(i + 1) % P.size()];
    a += p.X * q.Y - q.X * p.Y;
  }
  return std::fabs(a) / 2;
}

double Covered(const plat::TAreaCoverage& C) {
  double sum = 0;
  for (uint8_t v : C.Levels) sum += v / 255.0;
  return sum;
}

TEST(AreaCoverage, PixelsTakeTheirShareOfTheArea) {
  // A rectangle from (1.25, 1.5) to (3.75, 2.5), both windings: each pixel
  // holds the rectangle's area inside it.
  for (bool reversed : {false, true}) {
    std::vector<TAreaPoint> r = {{1.25, 1.5}, {3.75, 1.5}, {3.75, 2.5}, {1.25, 2.5}};
    if (reversed) std::reverse(r.begin(), r.end());
    plat::TAreaCoverage c;
    ASSERT_TRUE(c.Rasterise(r));
    EXPECT_EQ(c.Left, 1);
    EXPECT_EQ(c.Top, 1);
    ASSERT_EQ(c.Width, 3);
    ASSERT_EQ(c.Height, 2);
    const double want[2][3] = {{0.375, 0.5, 0.375}, {0.375, 0.5, 0.375}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_NEAR(c.Levels[static_cast<size_t>(y * 3 + x)], want[y][x] * 255, 0.6) << x << ", " << y;
  }
  // Slivers whose edges cross many columns within a row, and a polygon
  // with an edge exactly on a pixel boundary: the levels add up to the area.
  const std::vector<std::vector<TAreaPoint>> shapes = {
      {{0.1, 0.2}, {30.7, 0.9}, {0.4, 1.6}},
      {{2, 0}, {9.5, 3.25}, {2, 6}, {0.5, 3}},
      {{0.3, 5.9}, {12.6, 0.15}, {25.2, 6.4}, {12.5, 2.2}},
  };
  for (const auto& s : shapes) {
    plat::TAreaCoverage c;
    ASSERT_TRUE(c.Rasterise(s));
    EXPECT_NEAR(Covered(c), Area(s), 0.01 * Area(s) + 0.05);
  }
  // Too large a box is left to a general rasteriser.
  plat::TAreaCoverage c;
  EXPECT_FALSE(c.Rasterise({{0, 0}, {1000, 0}, {1000, 1000}}));
  EXPECT_FALSE(c.Rasterise({{0, 0}, {NAN, 0}, {1, 1}}));
}

TEST(AreaCoverage, StrokedSegmentOutlines) {
  struct Case {
    const char* name;
    plat::TSegmentCap cap;
    double x1, y1;
    double area;  // of the outline, segment from (5, 5) half-width 1
  };
  const double len = 5;  // to (10, 5) or (8, 9)
  const Case cases[] = {
      {"flat", plat::TSegmentCap::Flat, 10, 5, 2 * len},
      {"square", plat::TSegmentCap::Square, 10, 5, 2 * (len + 2)},
      // A round cap's pen polygon holds a little less than the half disks.
      {"round", plat::TSegmentCap::Round, 8, 9, 2 * len + M_PI},
      {"dot, round", plat::TSegmentCap::Round, 5, 5, M_PI},
      {"dot, square", plat::TSegmentCap::Square, 5, 5, 0},
      {"dot, flat", plat::TSegmentCap::Flat, 5, 5, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<TAreaPoint> outline = plat::StrokedSegment(5, 5, k.x1, k.y1, 1, k.cap, 0.1);
    if (k.area == 0) {
      EXPECT_TRUE(outline.empty());
      continue;
    }
    const double a = Area(outline);
    EXPECT_LE(a, k.area + 1e-9);
    EXPECT_GE(a, k.area * 0.95);
    // Every vertex within half the width of the segment.
    for (const TAreaPoint& p : outline) {
      const double dx = k.x1 - 5, dy = k.y1 - 5, l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp(((p.X - 5) * dx + (p.Y - 5) * dy) / l2, 0.0, 1.0) : 0;
      const double d = std::hypot(p.X - (5 + t * dx), p.Y - (5 + t * dy));
      EXPECT_LE(d, k.cap == plat::TSegmentCap::Square ? std::sqrt(2.0) + 1e-9 : 1 + 1e-9);
    }
  }
}

}  // namespace
