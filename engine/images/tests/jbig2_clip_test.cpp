// A page decoded for a picture that shows only part of it: the part shown is
// exactly what the whole decode gives there, and pages and regions that
// declare sizes far past the part shown (or past their page) cost only what
// shows, however large they say they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/images/CorvaneJBIG2.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

// A dense pseudo-random picture: every context of the templates occurs.
Picture Noise(int W, int H, uint32_t Seed) {
  Picture p(W, H);
  uint32_t s = Seed;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      s = s * 1103515245u + 12345u;
      p.Set(x, y, (s >> 16) % 3 == 0);
    }
  return p;
}

// Refinement region data (template 0, nominal AT pixels) coding Target
// against Reference.
Bytes RefinementRegionData(const Picture& Target, const Picture& Reference, int X, int Y, uint8_t Op) {
  Bytes b = RegionInfo(Target.W, Target.H, X, Y, Op);
  b.push_back(0);
  int atx[2] = {-1, -1}, aty[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    b.push_back(static_cast<uint8_t>(atx[i]));
    b.push_back(static_cast<uint8_t>(aty[i]));
  }
  MQEncoder e;
  EncodeRefinement(e, Target, Reference, 0, 0, 0, atx, aty);
  const Bytes coded = e.Finish();
  b.insert(b.end(), coded.begin(), coded.end());
  return b;
}

struct Clipped {
  Picture Page;
  int64_t Peak = 0;
  std::string Error;
};

Clipped DecodeClipped(const Bytes& Data, int64_t ClipW, int64_t ClipH) {
  DumpFuzzSeed(Data, {});
  Clipped out;
  TVRXJBIG2Decoder d;
  d.ClipWidth = ClipW;
  d.ClipHeight = ClipH;
  try {
    if (d.DecodePage(Data)) {
      out.Page = Picture(d.PageWidth, d.PageHeight);
      TJBIG2ByteArray row;
      for (int y = 0; y < out.Page.H; ++y) {
        d.ReadRow(y, row);
        for (int x = 0; x < out.Page.W; ++x) out.Page.Set(x, y, row[static_cast<size_t>(x)]);
      }
    }
  } catch (const EJBIG2Error& e) {
    out.Error = e.what();
  }
  out.Peak = d.PeakBitmapBytes;
  return out;
}

Picture TopLeft(const Picture& P, int W, int H) {
  Picture out(std::min(W, P.W), std::min(H, P.H));
  for (int y = 0; y < out.H; ++y)
    for (int x = 0; x < out.W; ++x) out.Set(x, y, P.At(x, y));
  return out;
}

// A 40 x 30 page built from every kind of region that reads what came
// before it: a generic region, an intermediate region refined into the page,
// and (with RefinePage) a refinement of the page itself, whose reference
// reaches one pixel past each pixel it makes.
Bytes LayeredPage(bool RefinePage) {
  const Picture base = Noise(40, 30, 1), middle = Noise(34, 24, 2);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(40, 30));
  Segment(s, 1, 38, {}, 1, GenericRegionData(base, 0, 0));
  Segment(s, 2, 36, {}, 1, GenericRegionData(middle, 0, 0));
  Picture refined = middle;
  for (int i = 0; i < 60; ++i) refined.Set((i * 7) % 34, (i * 5) % 24, 1 - refined.At((i * 7) % 34, (i * 5) % 24));
  Segment(s, 3, 42, {2}, 1, RefinementRegionData(refined, middle, 3, 2, 2));
  if (!RefinePage) return s;
  // The page refinement's reference is the page as it stands here.
  const Picture sofar = Decode(s);
  Picture area(30, 22);
  for (int y = 0; y < area.H; ++y)
    for (int x = 0; x < area.W; ++x) area.Set(x, y, sofar.At(x + 6, y + 5));
  Picture target = area;
  for (int i = 0; i < 90; ++i) target.Set((i * 11) % 30, (i * 3) % 22, 1 - target.At((i * 11) % 30, (i * 3) % 22));
  Segment(s, 4, 42, {}, 1, RefinementRegionData(target, area, 6, 5, 4));
  return s;
}

// Rows: a picture shorter than its page shows exactly the rows of the whole
// decode. Columns: a refinement of the page reads every column of the page
// under it (its decisions follow one another along the whole row), and a
// page wider than its picture is kept only as wide as the picture, so such a
// refinement reads the page as far as it is kept (as a reader that decodes
// into the picture's own rows does); narrower pictures are compared on a
// page without one.
TEST(JBIG2Clip, ThePartShownIsWhatTheWholeDecodeGivesThere) {
  for (bool refinePage : {false, true}) {
    SCOPED_TRACE(refinePage ? "with a refinement of the page" : "without a refinement of the page");
    const Bytes stream = LayeredPage(refinePage);
    const Picture whole = Decode(stream);
    ASSERT_EQ(whole.W, 40);
    ASSERT_EQ(whole.H, 30);
    const Clipped all = DecodeClipped(stream, 0, 0);
    const struct {
      int W, H;
    } clips[] = {{1, 1}, {20, 10}, {9, 26}, {35, 6}, {40, 1}, {40, 12}, {40, 29}, {40, 30}, {64, 48}};
    for (const auto& c : clips) {
      if (refinePage && c.W < 40) continue;
      SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
      const Clipped got = DecodeClipped(stream, c.W, c.H);
      ASSERT_EQ(got.Error, "");
      EXPECT_EQ(Show(got.Page), Show(TopLeft(whole, c.W, c.H)));
      if (c.H + 4 < 30) EXPECT_LT(got.Peak, all.Peak) << "the page is kept only where it shows";
    }
  }
}

// Sizes that every reader would spend seconds and hundreds of megabytes on
// when made in full, decoded for a 20 x 6 picture: nothing past the part
// shown (and a few margin rows) is allocated.
TEST(JBIG2Clip, DeclaredSizesPastThePictureAreNotAllocated) {
  constexpr uint32_t kHuge = 16384;
  struct Case {
    const char* What;
    Bytes Stream;
    int64_t MaxPeak;
  };
  std::vector<Case> cases;
  {
    // Only a page information segment: 33,554,452 x 6 pixels.
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(33554452, 6));
    EXPECT_EQ(s.size(), 30u);
    cases.push_back({"page information of 33,554,452 x 6", s, 24 * 10});
  }
  // A few bytes of generic coded data for a region as large as the page:
  // enough decisions for the rows shown, far too few for the whole region.
  const Bytes coded = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xAC};
  auto region = [&](uint32_t W, uint32_t H, uint8_t Flags) {
    Bytes b = RegionInfo(W, H, 0, 0);
    b.push_back(Flags);
    if ((Flags & 1) == 0)
      for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(kNominalATX[i]));
        b.push_back(static_cast<uint8_t>(kNominalATY[i]));
      }
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
  };
  {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kHuge, kHuge));
    Segment(s, 1, 38, {}, 1, region(kHuge, kHuge, 0));
    cases.push_back({"16k page with a 16k generic region", s, int64_t{kHuge} * 10 + 24 * 10});
  }
  {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kHuge, kHuge));
    Segment(s, 1, 36, {}, 1, region(kHuge, kHuge, 0));
    // A refinement may read it one row below the rows a page keeps.
    cases.push_back({"16k intermediate generic region", s, int64_t{kHuge} * 14 + 24 * 10});
  }
  {
    // A refinement of the page: the region and its reference, both 16k.
    Bytes refine = RegionInfo(kHuge, kHuge, 0, 0);
    refine.push_back(0);
    for (int8_t v : {-1, -1, -1, -1}) refine.push_back(static_cast<uint8_t>(v));
    refine.insert(refine.end(), coded.begin(), coded.end());
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kHuge, kHuge));
    Segment(s, 1, 42, {}, 1, refine);
    cases.push_back({"16k refinement of the page", s, int64_t{kHuge} * 21 + 24 * 10});
  }
  {
    // A striped page of unknown height grown by a region 100,000 rows high.
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kHuge, 0xFFFFFFFFu, 0, 0x8000 | 0x7FFF));
    Segment(s, 1, 38, {}, 1, region(kHuge, 100000, 0));
    cases.push_back({"striped page of unknown height", s, int64_t{kHuge} * 10 + 24 * 10});
  }
  {
    // MMR coded data for a region 16k square: all white rows (V0 codes).
    Bytes mmr(64, 0xFF);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kHuge, kHuge));
    Bytes r = RegionInfo(kHuge, kHuge, 0, 0);
    r.push_back(1);
    r.insert(r.end(), mmr.begin(), mmr.end());
    Segment(s, 1, 38, {}, 1, r);
    cases.push_back({"16k MMR region", s, int64_t{kHuge} * 10 + 24 * 10});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Clipped got = DecodeClipped(c.Stream, 20, 6);
    EXPECT_EQ(got.Error, "");
    EXPECT_EQ(got.Page.W, 20);
    EXPECT_EQ(got.Page.H, 6);
    EXPECT_LE(got.Peak, c.MaxPeak);
  }
}

// A page wider than any picture can be is refused when decoded whole, and
// kept to the picture's width when a picture shows it.
TEST(JBIG2Clip, PagesWiderThanAnyPictureNeedAPictureToShowThem) {
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(33554452, 6));
  const Clipped whole = DecodeClipped(s, 0, 0);
  EXPECT_NE(whole.Error.find("too large"), std::string::npos) << whole.Error;
  EXPECT_EQ(whole.Peak, 0) << "refused before the page is made";
  const Clipped shown = DecodeClipped(s, 20, 6);
  EXPECT_EQ(shown.Error, "");
  EXPECT_EQ(shown.Page.W, 20);
}

// An immediate region whose page does not exist (none at all, or another
// page than the one described) could never be placed: it is refused before
// its bitmap is made, whatever size it declares.
TEST(JBIG2Clip, RegionsOfAMissingPageAreRefusedBeforeTheyAreMade) {
  Bytes region = RegionInfo(15000, 15000, 0, 0);
  region.push_back(0);
  for (int i = 0; i < 4; ++i) {
    region.push_back(static_cast<uint8_t>(kNominalATX[i]));
    region.push_back(static_cast<uint8_t>(kNominalATY[i]));
  }
  for (uint8_t b : {0x12, 0x34, 0x56, 0x78, 0xFF, 0xAC}) region.push_back(b);
  Bytes alone, otherPage;
  Segment(alone, 0, 38, {}, 1, region);
  Segment(otherPage, 0, 48, {}, 1, PageInfo(20, 6));
  Segment(otherPage, 1, 38, {}, 2, region);
  for (const Bytes* s : {&alone, &otherPage}) {
    SCOPED_TRACE(s == &alone ? "no page at all" : "a region of page 2");
    const Clipped got = DecodeClipped(*s, 20, 6);
    EXPECT_NE(got.Error.find("missing page"), std::string::npos) << got.Error;
    EXPECT_LE(got.Peak, 24 * 6) << "refused before the region is made";
  }
}

// Without a picture to show, regions reaching below their page are decoded
// only down to the page's last row.
TEST(JBIG2Clip, RegionsBelowTheirPageAreNotDecoded) {
  const Picture top = Noise(24, 8, 3);
  Picture tall(24, 4000);
  for (int y = 0; y < tall.H; ++y)
    for (int x = 0; x < tall.W; ++x) tall.Set(x, y, y < 8 ? top.At(x, y) : (x + y) % 2);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(24, 6));
  Segment(s, 1, 38, {}, 1, GenericRegionData(tall, 0, 2));
  const Clipped got = DecodeClipped(s, 0, 0);
  ASSERT_EQ(got.Error, "");
  Picture expected(24, 6);
  for (int y = 2; y < 6; ++y)
    for (int x = 0; x < 24; ++x) expected.Set(x, y, top.At(x, y - 2));
  EXPECT_EQ(Show(got.Page), Show(expected));
  EXPECT_LE(got.Peak, 24 * 6 + 24 * 4);
}

}  // namespace
