#include <gtest/gtest.h>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/fonts/CorvaneFontRasterizer.h"
#include "engine/render/CorvaneGlyphMasks.h"

namespace engine {
namespace {

TGlyphMask MaskOf(size_t Bytes) {
  TGlyphMask m;
  m.Width = m.Stride = static_cast<int32_t>(Bytes);
  m.Height = 1;
  m.Bits.assign(Bytes, 0x80);
  return m;
}

// The cache stays within its byte budget by dropping the least recently
// used masks; a mask just looked up counts as used.
TEST(GlyphMaskCache, DropsLeastRecentlyUsedPastItsBudget) {
  TGlyphMaskCache cache(3 * (1000 + 64 + 1));
  cache.Add("a", MaskOf(1000));
  cache.Add("b", MaskOf(1000));
  cache.Add("c", MaskOf(1000));
  ASSERT_EQ(cache.Count(), 3u);
  ASSERT_NE(cache.Find("a"), nullptr);  // b is now the oldest
  cache.Add("d", MaskOf(1000));
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_NE(cache.Find("a"), nullptr);
  EXPECT_NE(cache.Find("d"), nullptr);
  EXPECT_LE(cache.Bytes(), 3u * 1065);
  // A mask larger than the whole budget is still kept, alone.
  cache.Add("big", MaskOf(10000));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_NE(cache.Find("big"), nullptr);
  // The same key again replaces its mask.
  cache.Add("big", MaskOf(10));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Find("big")->Bits.size(), 10u);
}

// Every glyph is the square of the em (0..1000 glyph units).
class SquareFont : public TPDFFontRasterizer {
 public:
  bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y, const std::string&) override {
    const double pts[4][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    for (int i = 0; i < 4; ++i) {
      const TPDFPoint p = TransformPoint(M, {pts[i][0] + X, pts[i][1] + Y});
      if (i == 0) Canvas.MoveTo(p.x, p.y);
      else Canvas.LineTo(p.x, p.y);
    }
    Canvas.ClosePath();
    return true;
  }
  double GetFontMatrixScale() override { return 1; }
};

// Small glyphs sit on whole pixels, so every place shares one mask; larger
// ones keep a mask per quarter pixel across.
TEST(GlyphMaskCache, SmallGlyphsShareOneMaskAcrossPlaces) {
  SquareFont font;
  struct Case {
    double pixelsPerEm;
    double x;
    int32_t wantX;
  };
  const Case small[] = {{8, 10.0, 10}, {8, 10.25, 10}, {8, 10.5, 11}, {8, 10.75, 11}, {8, 12.1, 12}};
  TGlyphMaskCache cache;
  const TGlyphMask* first = nullptr;
  for (const Case& c : small) {
    SCOPED_TRACE(c.x);
    int32_t ix = 0, iy = 0;
    const TGlyphMask* m = cache.Glyph(font, "a", TPDFMatrix{c.pixelsPerEm / 1000, 0, 0, -c.pixelsPerEm / 1000, c.x, 20.3},
                                      ix, iy);
    ASSERT_NE(m, nullptr);
    if (!first) first = m;
    EXPECT_EQ(m, first);
    EXPECT_EQ(ix, c.wantX);
    EXPECT_EQ(iy, 20);
  }
  EXPECT_EQ(cache.Count(), 1u);
  // At 20 pixels to the em, two quarter-pixel places are two masks.
  int32_t ix = 0, iy = 0;
  const TGlyphMask* a = cache.Glyph(font, "a", TPDFMatrix{0.02, 0, 0, -0.02, 10.0, 20}, ix, iy);
  const TGlyphMask* b = cache.Glyph(font, "a", TPDFMatrix{0.02, 0, 0, -0.02, 10.25, 20}, ix, iy);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ix, 10);
}

// The masks of a font let go (its record dropped from a document's cache)
// go; another font's stay, and the bytes counted follow.
TEST(GlyphMaskCache, DroppedFontsLoseTheirMasks) {
  SquareFont a, b;
  TGlyphMaskCache cache;
  int32_t ix = 0, iy = 0;
  const TPDFMatrix m{0.02, 0, 0, -0.02, 10, 20};
  ASSERT_NE(cache.Glyph(a, "x", m, ix, iy), nullptr);
  ASSERT_NE(cache.Glyph(a, "y", m, ix, iy), nullptr);
  ASSERT_NE(cache.Glyph(b, "x", m, ix, iy), nullptr);
  const size_t bytes = cache.Bytes();
  ASSERT_EQ(cache.Count(), 3u);
  cache.DropFonts({a.Identity()});
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_LT(cache.Bytes(), bytes);
  cache.DropFonts({});
  EXPECT_EQ(cache.Count(), 1u);
  // b's mask is found again, a's made anew.
  const TGlyphMask* kept = cache.Glyph(b, "x", m, ix, iy);
  EXPECT_EQ(cache.Count(), 1u);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(cache.Glyph(a, "x", m, ix, iy), nullptr);
  EXPECT_EQ(cache.Count(), 2u);
}

}  // namespace
}  // namespace engine
