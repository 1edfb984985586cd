// Pattern dictionaries and halftone regions.
#include <gtest/gtest.h>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

TEST(JBIG2Halftone, GridsOfPatterns) {
  struct Case {
    const char* what;
    int numPats, tmpl;
    bool skip;
    HalftoneGrid grid;
  };
  // Grid offsets and steps are in 1/256 pixel, so 4 * 256 is a step of one pattern width. In the
  // third case -512 starts the grid at x = -2: the first column shows only its right half, and the
  // sixth, at x = 18, loses two pixels past the page's width of 20. Pattern indices 0 to 3 fit in
  // two bitplanes, while index 4 needs a third.
  const Case cases[] = {
      {"square grid, 4 patterns", 4, 0, false, {5, 3, 0, 0, 4 * 256, 0, {0, 1, 2, 3, 2, 1, 0, 3, 3, 1, 2, 2, 0, 1, 3}}},
      {"5 patterns need 3 bitplanes", 5, 1, false, {4, 2, 0, 0, 4 * 256, 0, {4, 3, 2, 1, 0, 4, 1, 3}}},
      {"grid starting two pixels left, skipping on", 4, 2, true, {6, 3, -512, 0, 4 * 256, 0, {1, 2, 3, 3, 2, 1, 3, 3, 3, 3, 3, 3, 0, 1, 2, 3, 0, 1}}},
      {"rotated grid: HRY moves cells up along a row", 4, 3, true, {4, 4, 0, 6 * 256, 0, 256, {1, 2, 3, 0, 3, 3, 3, 3, 2, 2, 2, 2, 1, 0, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pats = GrayPatterns(c.numPats, 4, 4);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(20, 12));
    Segment(s, 1, 16, {}, 1, PatternDictData(pats, c.tmpl));
    Segment(s, 2, 22, {1}, 1, HalftoneRegionData(20, 12, c.grid, c.numPats, 4, 4, c.tmpl, c.skip));
    ExpectPage(s, RenderHalftone(20, 12, c.grid, pats, c.skip));
  }
}

// Halftone regions grow a page of unknown height as generic ones do: one
// region a stripe, each ended by its end-of-stripe segment.
TEST(JBIG2Halftone, StripedPageGrowsWithItsRegions) {
  auto pats = GrayPatterns(4, 4, 4);
  const HalftoneGrid grids[] = {{5, 2, 0, 0, 4 * 256, 0, {0, 1, 2, 3, 2, 1, 0, 3, 3, 1}},
                        {5, 1, 0, 0, 4 * 256, 0, {3, 2, 1, 0, 3}}};
  Bytes s;
  // The height is declared unknown, and 0x8000 | 8 marks the page as striped with stripes of at
  // most 8 rows. The final height must therefore come from the segments that follow.
  Segment(s, 0, 48, {}, 1, PageInfo(20, 0xFFFFFFFF, 0, 0x8000 | 8));
  Segment(s, 1, 16, {}, 1, PatternDictData(pats, 0));
  Picture expected(20, 12);
  int y = 0;
  uint32_t n = 2;
  for (const HalftoneGrid& g : grids) {
    const int h = g.H * 4;
    // The region is placed at row y, just below the stripe before it. The two grids are 8 and 4
    // rows high, so they land at rows 0 and 8 and fill the 12 expected rows.
    Segment(s, n++, 22, {1}, 1, HalftoneRegionData(20, h, g, 4, 4, 4, 0, false, 0, 0, false, 0, y));
    const Picture part = RenderHalftone(20, h, g, pats, false);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < 20; ++x) expected.Set(x, y + r, part.At(x, r));
    y += h;
    Bytes endRow;
    // An end-of-stripe segment names the last row of its stripe, not the next one: 7 after the
    // first region and 11 after the second.
    Put32(endRow, static_cast<uint32_t>(y - 1));
    Segment(s, n++, 50, {}, 1, endRow);
  }
  ExpectPage(s, expected);
}

// Pattern dictionary and gray-scale planes coded with MMR: each plane ends
// with its end-of-block code and the next starts at the following byte.
TEST(JBIG2Halftone, MMRCodedPatternsAndPlanes) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp not installed";
  // Six patterns need three bitplanes, so the region has planes that follow another one and a
  // wrong starting byte would show in the picture.
  auto pats = GrayPatterns(6, 4, 4);
  HalftoneGrid g{5, 3, 0, 0, 4 * 256, 0, {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 5, 5, 1, 2}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(20, 12));
  Segment(s, 1, 16, {}, 1, PatternDictData(pats, 0, true));
  Segment(s, 2, 22, {1}, 1, HalftoneRegionData(20, 12, g, 6, 4, 4, 0, false, 0, 0, true));
  ExpectPage(s, RenderHalftone(20, 12, g, pats, false));
}

TEST(JBIG2Halftone, OnePatternNeedsNoBitplanes) {
  auto pats = GrayPatterns(1, 3, 2);
  // The black pixel keeps the pattern from being blank, so a region that draws nothing cannot
  // pass.
  pats[0].Set(1, 1, 1);
  // With a single pattern an index takes zero bits, and each cell must come out as index 0. The
  // step of 3 pixels holds for both axes, so the second row of cells starts at y = 3 and only its
  // top pattern row fits the four-row region.
  HalftoneGrid g{3, 2, 0, 0, 3 * 256, 0, {0, 0, 0, 0, 0, 0}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(9, 4));
  Segment(s, 1, 16, {}, 1, PatternDictData(pats, 0));
  Segment(s, 2, 22, {1}, 1, HalftoneRegionData(9, 4, g, 1, 3, 2, 0, false));
  ExpectPage(s, RenderHalftone(9, 4, g, pats, false));
}

TEST(JBIG2Halftone, RegionWithoutItsPatternDictionaryIsRefused) {
  auto pats = GrayPatterns(4, 4, 4);
  HalftoneGrid g{2, 2, 0, 0, 1024, 0, {0, 1, 2, 3}};
  Bytes region = HalftoneRegionData(8, 8, g, 4, 4, 4, 0, false);
  Picture blank(8, 8);
  struct Case {
    const char* what;
    std::vector<uint32_t> refs;
  };
  // Segment 1 exists in each stream but is a generic region, so the last case finds its referred
  // segment and must still refuse it for its kind.
  const Case cases[] = {{"no referred segment", {}}, {"referred segment missing", {9}},
                        {"referred segment is a generic region", {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(8, 8));
    Segment(s, 1, 36, {}, 1, GenericRegionData(blank, 0, 0));
    Segment(s, 2, 22, c.refs, 1, region);
    TVRXJBIG2Decoder d;
    EXPECT_THROW(d.DecodePage(s), EJBIG2Error);
  }
  Bytes huge;
  Segment(huge, 0, 48, {}, 1, PageInfo(8, 8));
  Bytes dict = {0, 4, 4};
  // The field holds the highest index, so the declared count is 0xFFFFFFFF, which does not fit a
  // signed 32-bit integer.
  Put32(dict, 0xFFFFFFFE);
  Segment(huge, 1, 16, {}, 1, dict);
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(huge), EJBIG2Error) << "GRAYMAX near 2^32";

  Bytes bigGrid;
  Segment(bigGrid, 0, 48, {}, 1, PageInfo(8, 8));
  Segment(bigGrid, 1, 16, {}, 1, PatternDictData(pats, 0));
  HalftoneGrid wide{1 << 11, (kJBIG2MaxHalftoneCells >> 11) + 1, 0, 0, 1024, 0, {0}};  // one row past the cap
  // The region is written by hand and stops after its grid fields: wide carries one index, not one
  // for each of its cells. The refusal has to come from the declared grid size.
  Bytes r = RegionInfo(8, 8, 0, 0);
  r.push_back(0);
  Put32(r, wide.W);
  Put32(r, wide.H);
  Put32(r, 0);
  Put32(r, 0);
  Put16(r, 1024);
  Put16(r, 0);
  Segment(bigGrid, 2, 22, {1}, 1, r);
  try {
    // The decoder that has just thrown is used again, so this also relies on DecodePage starting
    // afresh after a failure.
    d.DecodePage(bigGrid);
    ADD_FAILURE() << "decoded";
  } catch (const EJBIG2Error& e) {
    // The message is checked because a region without coded data could also fail for another
    // reason.
    EXPECT_NE(std::string(e.what()).find("grid too large"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

TEST(JBIG2Halftone, PatternCountCap) {
  // Patterns of one pixel keep the dictionary small in bytes, so the count is what reaches the
  // limit. No region follows, which leaves the dictionary alone to decide the result.
  std::vector<Picture> pats(kJBIG2MaxPatterns, Picture(1, 1));
  pats.back().Set(0, 0, 1);
  Bytes atCap;
  Segment(atCap, 0, 48, {}, 1, PageInfo(4, 4));
  Segment(atCap, 1, 16, {}, 1, PatternDictData(pats, 0));
  TVRXJBIG2Decoder d;
  EXPECT_TRUE(d.DecodePage(atCap));

  Bytes pastCap;
  Segment(pastCap, 0, 48, {}, 1, PageInfo(4, 4));
  Bytes dict = {0, 1, 1};
  Put32(dict, static_cast<uint32_t>(kJBIG2MaxPatterns));  // GRAYMAX: one pattern too many
  Segment(pastCap, 1, 16, {}, 1, dict);
  EXPECT_THROW(d.DecodePage(pastCap), EJBIG2Error);
}

}  // namespace
