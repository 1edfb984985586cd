// Pattern dictionaries and halftone regions.
#include <gtest/gtest.h>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

// Patterns of increasing darkness, w x h each.
std::vector<Picture> Patterns(int count, int w, int h) {
  std::vector<Picture> out;
  for (int i = 0; i < count; ++i) {
    Picture p(w, h);
    for (int k = 0; k < w * h; ++k) p.Px[k] = (k * 7 % (w * h)) < i * w * h / std::max(1, count - 1);
    out.push_back(p);
  }
  return out;
}

Bytes PatternDict(const std::vector<Picture>& pats, int tmpl, bool mmr = false) {
  const int w = pats[0].W, h = pats[0].H;
  Bytes b;
  b.push_back(static_cast<uint8_t>((tmpl << 1) | (mmr ? 1 : 0)));
  b.push_back(static_cast<uint8_t>(w));
  b.push_back(static_cast<uint8_t>(h));
  Put32(b, static_cast<uint32_t>(pats.size() - 1));
  Picture coll(w * static_cast<int>(pats.size()), h);
  for (size_t i = 0; i < pats.size(); ++i)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) coll.Set(static_cast<int>(i) * w + x, y, pats[i].At(x, y));
  if (mmr) {
    Bytes c = MMREncode(coll);
    b.insert(b.end(), c.begin(), c.end());
    return b;
  }
  int atx[4] = {-w, -3, 2, -2}, aty[4] = {0, -1, -2, -2};
  MQEncoder e;
  EncodeGeneric(e, coll, tmpl, atx, aty);
  Bytes c = e.Finish();
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

struct Grid {
  int W, H;                 // HGW, HGH
  int X, Y;                 // HGX, HGY (1/256 pixel)
  int RX, RY;               // HRX, HRY
  std::vector<int> Values;  // HGW x HGH gray values
};

int CellX(const Grid& g, int mg, int ng) { return (g.X + mg * g.RY + ng * g.RX) >> 8; }
int CellY(const Grid& g, int mg, int ng) { return (g.Y + mg * g.RX - ng * g.RY) >> 8; }

Bytes HalftoneRegion(int rw, int rh, const Grid& g, int numPats, int pw, int ph, int tmpl, bool skip,
                     int op = 0, int defPixel = 0, bool mmr = false) {
  Bytes b = RegionInfo(rw, rh, 0, 0);
  b.push_back(static_cast<uint8_t>((tmpl << 1) | (skip ? 8 : 0) | (op << 4) | (defPixel << 7) | (mmr ? 1 : 0)));
  Put32(b, g.W);
  Put32(b, g.H);
  Put32(b, static_cast<uint32_t>(g.X));
  Put32(b, static_cast<uint32_t>(g.Y));
  Put16(b, g.RX);
  Put16(b, g.RY);
  int bpp = 0;
  while ((1 << bpp) < numPats) ++bpp;
  Picture skipPic(g.W, g.H);
  for (int mg = 0; mg < g.H; ++mg)
    for (int ng = 0; ng < g.W; ++ng) {
      int x = CellX(g, mg, ng), y = CellY(g, mg, ng);
      skipPic.Set(ng, mg, x + pw <= 0 || x >= rw || y + ph <= 0 || y >= rh);
    }
  int atx[4] = {tmpl <= 1 ? 3 : 2, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
  MQEncoder e;
  for (int j = bpp - 1; j >= 0; --j) {
    Picture plane(g.W, g.H);
    for (int k = 0; k < g.W * g.H; ++k) {
      int v = g.Values[k];
      plane.Px[k] = static_cast<uint8_t>(((v >> j) ^ (v >> (j + 1))) & 1);  // Gray code
      if (skip && skipPic.Px[k]) plane.Px[k] = 0;
    }
    if (mmr) {
      Bytes c = MMREncode(plane);
      b.insert(b.end(), c.begin(), c.end());
      continue;
    }
    EncodeGeneric(e, plane, tmpl, atx, aty, false, skip ? &skipPic : nullptr);
  }
  if (mmr) return b;
  Bytes c = e.Finish();
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

Picture Render(int rw, int rh, const Grid& g, const std::vector<Picture>& pats, bool skip) {
  Picture p(rw, rh);
  for (int mg = 0; mg < g.H; ++mg)
    for (int ng = 0; ng < g.W; ++ng) {
      int x = CellX(g, mg, ng), y = CellY(g, mg, ng);
      const Picture& q = pats[g.Values[mg * g.W + ng]];
      if (skip && (x + q.W <= 0 || x >= rw || y + q.H <= 0 || y >= rh)) continue;
      for (int j = 0; j < q.H; ++j)
        for (int i = 0; i < q.W; ++i)
          if (q.At(i, j)) p.Set(x + i, y + j, 1);
    }
  return p;
}

TEST(JBIG2Halftone, GridsOfPatterns) {
  struct Case {
    const char* what;
    int numPats, tmpl;
    bool skip;
    Grid grid;
  };
  const Case cases[] = {
      {"square grid, 4 patterns", 4, 0, false, {5, 3, 0, 0, 4 * 256, 0, {0, 1, 2, 3, 2, 1, 0, 3, 3, 1, 2, 2, 0, 1, 3}}},
      {"5 patterns need 3 bitplanes", 5, 1, false, {4, 2, 0, 0, 4 * 256, 0, {4, 3, 2, 1, 0, 4, 1, 3}}},
      {"grid starting two pixels left, skipping on", 4, 2, true, {6, 3, -512, 0, 4 * 256, 0, {1, 2, 3, 3, 2, 1, 3, 3, 3, 3, 3, 3, 0, 1, 2, 3, 0, 1}}},
      {"rotated grid: HRY moves cells up along a row", 4, 3, true, {4, 4, 0, 6 * 256, 0, 256, {1, 2, 3, 0, 3, 3, 3, 3, 2, 2, 2, 2, 1, 0, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pats = Patterns(c.numPats, 4, 4);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(20, 12));
    Segment(s, 1, 16, {}, 1, PatternDict(pats, c.tmpl));
    Segment(s, 2, 22, {1}, 1, HalftoneRegion(20, 12, c.grid, c.numPats, 4, 4, c.tmpl, c.skip));
    ExpectPage(s, Render(20, 12, c.grid, pats, c.skip));
  }
}

// Pattern dictionary and gray-scale planes coded with MMR: each plane ends
// with its end-of-block code and the next starts at the following byte.
TEST(JBIG2Halftone, MMRCodedPatternsAndPlanes) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp not installed";
  auto pats = Patterns(6, 4, 4);
  Grid g{5, 3, 0, 0, 4 * 256, 0, {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 5, 5, 1, 2}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(20, 12));
  Segment(s, 1, 16, {}, 1, PatternDict(pats, 0, true));
  Segment(s, 2, 22, {1}, 1, HalftoneRegion(20, 12, g, 6, 4, 4, 0, false, 0, 0, true));
  ExpectPage(s, Render(20, 12, g, pats, false));
}

TEST(JBIG2Halftone, OnePatternNeedsNoBitplanes) {
  auto pats = Patterns(1, 3, 2);
  pats[0].Set(1, 1, 1);
  Grid g{3, 2, 0, 0, 3 * 256, 0, {0, 0, 0, 0, 0, 0}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(9, 4));
  Segment(s, 1, 16, {}, 1, PatternDict(pats, 0));
  Segment(s, 2, 22, {1}, 1, HalftoneRegion(9, 4, g, 1, 3, 2, 0, false));
  ExpectPage(s, Render(9, 4, g, pats, false));
}

TEST(JBIG2Halftone, RegionWithoutItsPatternDictionaryIsRefused) {
  auto pats = Patterns(4, 4, 4);
  Grid g{2, 2, 0, 0, 1024, 0, {0, 1, 2, 3}};
  Bytes region = HalftoneRegion(8, 8, g, 4, 4, 4, 0, false);
  Picture blank(8, 8);
  struct Case {
    const char* what;
    std::vector<uint32_t> refs;
  };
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
  Put32(dict, 0xFFFFFFFE);
  Segment(huge, 1, 16, {}, 1, dict);
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(huge), EJBIG2Error) << "GRAYMAX near 2^32";

  Bytes bigGrid;
  Segment(bigGrid, 0, 48, {}, 1, PageInfo(8, 8));
  Segment(bigGrid, 1, 16, {}, 1, PatternDict(pats, 0));
  Grid wide{1 << 11, (kJBIG2MaxHalftoneCells >> 11) + 1, 0, 0, 1024, 0, {0}};  // one row past the cap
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
    d.DecodePage(bigGrid);
    ADD_FAILURE() << "decoded";
  } catch (const EJBIG2Error& e) {
    EXPECT_NE(std::string(e.what()).find("grid too large"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

TEST(JBIG2Halftone, PatternCountCap) {
  std::vector<Picture> pats(kJBIG2MaxPatterns, Picture(1, 1));
  pats.back().Set(0, 0, 1);
  Bytes atCap;
  Segment(atCap, 0, 48, {}, 1, PageInfo(4, 4));
  Segment(atCap, 1, 16, {}, 1, PatternDict(pats, 0));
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
