// Segment loop, page information, striped pages, generic regions and the
// handling of malformed streams.
#include <gtest/gtest.h>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

Picture Smiley() {
  return Picture::FromRows({
      "....................",
      "..##............##..",
      "..##............##..",
      "....................",
      "........####........",
      "........####........",
      ".#................#.",
      "..#..............#..",
      "...##############...",
      "....................",
  });
}

Picture Noise(int w, int h, uint32_t seed) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      p.Set(x, y, ((seed >> 16) % 3) == 0);
    }
  return p;
}

TEST(JBIG2Stream, GenericRegionOnEveryTemplate) {
  for (int t = 0; t < 4; ++t) {
    for (bool tpgdon : {false, true}) {
      SCOPED_TRACE("template " + std::to_string(t) + (tpgdon ? " with TPGDON" : ""));
      Picture p = Noise(37, 12, 7 + t);
      // Repeated rows exercise typical prediction.
      for (int x = 0; x < p.W; ++x) p.Set(x, 5, p.At(x, 4));
      Bytes s;
      Segment(s, 0, 48, {}, 1, PageInfo(p.W, p.H));
      Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0, t, 0, tpgdon));
      ExpectPage(s, p);
    }
  }
}

TEST(JBIG2Stream, A3PageScannedAt600DpiDecodes) {
  // 7016 x 9921 with a small region of marks placed on it.
  Picture marks = Noise(40, 10, 5);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(7016, 9921));
  Segment(s, 1, 38, {}, 1, GenericRegionData(marks, 7000, 9900));
  engine::TVRXJBIG2Decoder d;
  ASSERT_TRUE(d.DecodePage(s, {}));
  EXPECT_EQ(d.PageWidth, 7016);
  EXPECT_EQ(d.PageHeight, 9921);
  engine::TJBIG2ByteArray row;
  d.ReadRow(9903, row);
  ASSERT_EQ(row.size(), 7016u);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(row[7000 + x], marks.At(x, 3)) << x;
}

TEST(JBIG2Stream, TypicalPredictionGivesAWhiteFirstRow) {
  Picture p = Noise(16, 4, 3);
  for (int x = 0; x < p.W; ++x) p.Set(x, 0, 0);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(16, 4));
  Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 0, true));
  ExpectPage(s, p);
}

TEST(JBIG2Stream, AdaptivePixelFarOutsideCountsAsWhite) {
  Picture p = Noise(24, 6, 11);
  Bytes data = RegionInfo(24, 6, 0, 0);
  data.push_back(0x02);  // template 1
  data.push_back(static_cast<uint8_t>(-128));
  data.push_back(static_cast<uint8_t>(-128));
  int atx[4] = {-128, 0, 0, 0}, aty[4] = {-128, 0, 0, 0};
  MQEncoder e;
  EncodeGeneric(e, p, 1, atx, aty);
  Bytes coded = e.Finish();
  data.insert(data.end(), coded.begin(), coded.end());
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(24, 6));
  Segment(s, 1, 38, {}, 1, data);
  ExpectPage(s, p);
}

TEST(JBIG2Stream, RegionsAreComposedWithTheirOperatorAndClipped) {
  Picture a = Smiley();
  Picture block(6, 4);
  for (auto& v : block.Px) v = 1;
  struct Case {
    const char* what;
    uint8_t op;
    int x, y;
  };
  const Case cases[] = {
      {"OR inside", 0, 3, 2}, {"AND", 1, 1, 1}, {"XOR", 2, 8, 3}, {"XNOR", 3, 0, 0},
      {"REPLACE", 4, 15, 7}, {"operator 5 leaves the page", 5, 2, 2},
      {"clipped at the left and top", 2, -3, -2}, {"clipped at the right and bottom", 0, 17, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(a.W, a.H));
    Segment(s, 1, 38, {}, 1, GenericRegionData(a, 0, 0));
    Segment(s, 2, 38, {}, 1, GenericRegionData(block, c.x, c.y, 0, c.op));
    Picture expected = a;
    for (int y = 0; y < block.H; ++y)
      for (int x = 0; x < block.W; ++x) {
        int px = c.x + x, py = c.y + y;
        if (px < 0 || py < 0 || px >= a.W || py >= a.H) continue;
        int d = a.At(px, py), v = d;
        switch (c.op) {
          case 0: v = d | 1; break;
          case 1: v = d & 1; break;
          case 2: v = d ^ 1; break;
          case 3: v = !(d ^ 1); break;
          case 4: v = 1; break;
        }
        expected.Set(px, py, v);
      }
    EXPECT_EQ(Show(Decode(s)), Show(expected));
  }
}

TEST(JBIG2Stream, StripedPageGrowsWithItsRegionsAndDefaultPixel) {
  Picture top = Noise(20, 64, 1), bottom = Noise(20, 64, 2);
  Bytes s;
  // Default pixel black (flag bit 2), unknown height, stripes of at most 64 rows.
  Segment(s, 0, 48, {}, 1, PageInfo(20, 0xFFFFFFFF, 0x04, 0x8000 | 64));
  Segment(s, 1, 38, {}, 1, GenericRegionData(top, 0, 0, 0, 4));
  Segment(s, 2, 50, {}, 1, Bytes{0, 0, 0, 63});  // end of stripe
  Segment(s, 3, 38, {}, 1, GenericRegionData(bottom, 2, 64, 0, 4));
  Picture expected(20, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 20; ++x) expected.Set(x, y, y < 64 ? top.At(x, y) : (x < 2 ? 1 : bottom.At(x - 2, y - 64)));
  ExpectPage(s, expected);
}

// A page of unknown height whose stripes each hold one generic region and
// end with an end-of-stripe segment, the last stripe shorter than the
// others: drawn whole in the embedded form and in both file organisations
// (a file ends with end-of-page and end-of-file; in the random-access one
// every header, the end-of-file one with its data length, comes first).
TEST(JBIG2Stream, StripedPageIsWholeInEveryOrganisation) {
  constexpr int kW = 24, kStripe = 16;
  const int heights[] = {kStripe, kStripe, 7};
  struct Part {
    int Type;
    Bytes Data;
  };
  std::vector<Part> parts = {{48, PageInfo(kW, 0xFFFFFFFF, 0, 0x8000 | kStripe)}};
  Picture expected(kW, 2 * kStripe + 7);
  int y = 0;
  for (int i = 0; i < 3; ++i) {
    const Picture stripe = Noise(kW, heights[i], 20 + i);
    for (int r = 0; r < stripe.H; ++r)
      for (int x = 0; x < kW; ++x) expected.Set(x, y + r, stripe.At(x, r));
    parts.push_back({38, GenericRegionData(stripe, 0, y)});
    y += heights[i];
    Bytes endRow;
    Put32(endRow, static_cast<uint32_t>(y - 1));
    parts.push_back({50, endRow});
  }
  Bytes embedded;
  for (size_t i = 0; i < parts.size(); ++i) Segment(embedded, static_cast<uint32_t>(i), parts[i].Type, {}, 1, parts[i].Data);
  {
    SCOPED_TRACE("embedded");
    ExpectPage(embedded, expected);
  }
  parts.push_back({49, {}});
  for (const bool randomAccess : {false, true}) {
    SCOPED_TRACE(randomAccess ? "random-access file" : "sequential file");
    Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, static_cast<uint8_t>(randomAccess ? 0x00 : 0x01), 0, 0, 0, 1};
    Bytes data;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (randomAccess) {
        Segment(file, static_cast<uint32_t>(i), parts[i].Type, {}, 1, {}, static_cast<int64_t>(parts[i].Data.size()));
        data.insert(data.end(), parts[i].Data.begin(), parts[i].Data.end());
      } else {
        Segment(file, static_cast<uint32_t>(i), parts[i].Type, {}, 1, parts[i].Data);
      }
    }
    Segment(file, static_cast<uint32_t>(parts.size()), 51, {}, 0, {});
    file.insert(file.end(), data.begin(), data.end());
    EXPECT_EQ(Show(Decode(file)), Show(expected));
    Picture ref;
    if (HaveTool("jbig2dec")) {
      ASSERT_TRUE(OracleDecode(file, {}, ref, false)) << "reference decoder failed";
      EXPECT_EQ(Show(ref), Show(expected)) << "reference decoder disagrees with the expected page";
    }
  }
}

// The rows of a stripe down to its end row belong to a page of unknown
// height even where no region covers them; they take the default pixel. A
// page is never shrunk, grows no further than the rows shown, and a page of
// known height keeps its size. (The reference decoder sizes such a page by
// its regions alone, so these are checked against known pages.)
TEST(JBIG2Stream, EndOfStripeRowsBelongToThePage) {
  const Picture top = Noise(12, 8, 3), next = Noise(12, 4, 4);
  auto endOfStripe = [](uint32_t Row) {
    Bytes b;
    Put32(b, Row);
    return b;
  };
  struct Case {
    const char* what;
    Bytes stream;
    int64_t clipHeight;
    int height;
    int defaultPixel;
    bool second;  // `next` lies under `top`
  };
  std::vector<Case> cases;
  for (const int def : {0, 1}) {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(12, 0xFFFFFFFF, static_cast<uint8_t>(def << 2), 0x8000 | 8));
    Segment(s, 1, 38, {}, 1, GenericRegionData(top, 0, 0, 0, 4));
    Segment(s, 2, 50, {}, 1, endOfStripe(13));
    cases.push_back({def ? "end row past the region, black default" : "end row past the region", s, 0, 14, def, false});
  }
  {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(12, 0xFFFFFFFF, 0, 0x8000 | 8));
    Segment(s, 1, 38, {}, 1, GenericRegionData(top, 0, 0, 0, 4));
    Segment(s, 2, 50, {}, 1, endOfStripe(7));
    Segment(s, 3, 38, {}, 1, GenericRegionData(next, 0, 8, 0, 4));
    Segment(s, 4, 50, {}, 1, endOfStripe(2));
    cases.push_back({"a smaller end row shrinks nothing", s, 0, 12, 0, true});
  }
  {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(12, 0xFFFFFFFF, 0, 0x8000 | 8));
    Segment(s, 1, 38, {}, 1, GenericRegionData(top, 0, 0, 0, 4));
    Segment(s, 2, 50, {}, 1, endOfStripe(0xFFFFFFFE));
    cases.push_back({"end row far past the rows shown", s, 10, 10, 0, false});
  }
  {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(12, 8));
    Segment(s, 1, 38, {}, 1, GenericRegionData(top, 0, 0, 0, 4));
    Segment(s, 2, 50, {}, 1, endOfStripe(40));
    cases.push_back({"page of known height", s, 0, 8, 0, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVRXJBIG2Decoder d;
    d.ClipHeight = c.clipHeight;
    ASSERT_TRUE(d.DecodePage(c.stream));
    ASSERT_EQ(d.PageHeight, c.height);
    Picture got(d.PageWidth, d.PageHeight), expected(12, c.height);
    TJBIG2ByteArray row;
    for (int y = 0; y < c.height; ++y) {
      d.ReadRow(y, row);
      for (int x = 0; x < 12; ++x) {
        got.Set(x, y, row[x]);
        expected.Set(x, y, y < 8 ? top.At(x, y) : c.second ? next.At(x, y - 8) : c.defaultPixel);
      }
    }
    EXPECT_EQ(Show(got), Show(expected));
  }
  // Without rows shown, an end row past the tallest page is refused as a
  // page that tall is.
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(12, 0xFFFFFFFF, 0, 0x8000 | 8));
  Segment(s, 1, 50, {}, 1, endOfStripe(static_cast<uint32_t>(kJBIG2MaxPageSide)));
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(s), EJBIG2Error);
}

// A page of unknown height without the striping flag starts as the tallest
// stripe there is, as the reference decoder takes it.
TEST(JBIG2Stream, UnknownHeightWithoutStripingStartsAsTheTallestStripe) {
  const Picture p = Noise(8, 6, 11);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(8, 0xFFFFFFFF));
  Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0));
  Picture expected(8, 0x7FFF);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < 8; ++x) expected.Set(x, y, p.At(x, y));
  ExpectPage(s, expected);
}

TEST(JBIG2Stream, FileHeaderEndOfPageAndGlobalsAreAccepted) {
  Picture p = Smiley();
  Bytes segs;
  Segment(segs, 0, 48, {}, 1, PageInfo(p.W, p.H));
  Segment(segs, 1, 49, {}, 1, {});  // end of page in the middle: skipped
  Segment(segs, 2, 38, {}, 1, GenericRegionData(p, 0, 0));
  SCOPED_TRACE("embedded");
  ExpectPage(segs, p);

  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
  file.insert(file.end(), segs.begin(), segs.end());
  Segment(file, 3, 51, {}, 0, {});
  EXPECT_EQ(Show(Decode(file)), Show(p)) << "sequential file organisation";

  // Random access: all headers first, then the data parts in the same order.
  Bytes ra = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0, 0, 0, 1};
  Bytes pageData = PageInfo(p.W, p.H), regionData = GenericRegionData(p, 0, 0);
  Bytes headers;
  Segment(headers, 0, 48, {}, 1, {}, static_cast<int64_t>(pageData.size()));
  Segment(headers, 1, 38, {}, 1, {}, static_cast<int64_t>(regionData.size()));
  Segment(headers, 2, 51, {}, 0, {});
  ra.insert(ra.end(), headers.begin(), headers.end());
  ra.insert(ra.end(), pageData.begin(), pageData.end());
  ra.insert(ra.end(), regionData.begin(), regionData.end());
  EXPECT_EQ(Show(Decode(ra)), Show(p)) << "random-access file organisation";
}

TEST(JBIG2Stream, GlobalSegmentsAreVisibleToThePage) {
  Picture p = Smiley();
  Bytes globals, page;
  Segment(globals, 0, 48, {}, 1, PageInfo(p.W, p.H));
  Segment(page, 1, 38, {}, 1, GenericRegionData(p, 0, 0));
  EXPECT_EQ(Show(Decode(page, globals)), Show(p));
}

// A segment with trailing bytes its decoder does not read must not shift the
// next segment's header.
TEST(JBIG2Stream, NextSegmentStartsAfterTheDeclaredLength) {
  Picture p = Smiley();
  Bytes s;
  Bytes info = PageInfo(p.W, p.H);
  info.insert(info.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  Segment(s, 0, 48, {}, 1, info);
  Bytes region = GenericRegionData(p, 0, 0);
  region.insert(region.end(), 7, 0x00);
  Segment(s, 1, 38, {}, 1, region);
  Segment(s, 2, 62, {}, 1, Bytes{0x80, 0, 0, 0, 1, 2, 3});  // extension: skipped
  Segment(s, 3, 38, {}, 1, GenericRegionData(p, 1, 0, 0, 0));
  Picture expected = p;
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) expected.Set(x, y, p.At(x, y) | p.At(x - 1, y));
  EXPECT_EQ(Show(Decode(s)), Show(expected));
}

TEST(JBIG2Stream, UnknownLengthGenericRegionFindsItsEnd) {
  Picture p = Smiley(), q = Noise(p.W, p.H, 5);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(p.W, p.H));
  Bytes region = GenericRegionData(p, 0, 0);
  Put32(region, p.H);  // row count after the end marker
  Segment(s, 1, 38, {}, 1, region, -1);
  Segment(s, 2, 38, {}, 1, GenericRegionData(q, 0, 0, 0, 2));
  Picture expected = p;
  for (size_t i = 0; i < expected.Px.size(); ++i) expected.Px[i] ^= q.Px[i];
  ExpectPage(s, expected);
}

TEST(JBIG2Stream, ReadRowOutsideThePageGivesZeros) {
  Picture p = Smiley();
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(p.W, p.H));
  Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0));
  TVRXJBIG2Decoder d;
  ASSERT_TRUE(d.DecodePage(s));
  TJBIG2ByteArray row;
  for (int r : {-1, p.H}) {
    EXPECT_FALSE(d.ReadRow(r, row));
    EXPECT_EQ(row, TJBIG2ByteArray(p.W, 0));
  }
  EXPECT_TRUE(d.ReadRow(1, row));
  EXPECT_EQ(row[2], 1);
}

TEST(JBIG2Stream, MalformedStreamsFailCleanly) {
  Picture p = Smiley();
  Bytes pageInfo;
  Segment(pageInfo, 0, 48, {}, 1, PageInfo(p.W, p.H));
  struct Case {
    const char* what;
    Bytes data;
  };
  std::vector<Case> cases;
  {
    Bytes s = pageInfo;
    Segment(s, 1, 53, {}, 1, Bytes(8, 0));
    cases.push_back({"table segments are not supported", s});
  }
  {
    Bytes s;
    Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0));
    cases.push_back({"region without a page", s});
  }
  {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(0x7FFFFFFF, 0x7FFFFFFF));
    cases.push_back({"page too large", s});
  }
  {
    Bytes s;
    // Rows of 2^17 pixels are 2^14 bytes: 2^14 of them fill the cap.
    Segment(s, 0, 48, {}, 1, PageInfo(1u << 17, (1u << 14) + 1));
    cases.push_back({"page one row past the byte cap", s});
  }
  {
    Bytes s = pageInfo;
    Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0));
    // Rows below the page are never made, but every column of a row is.
    Bytes big = RegionInfo(1u << 29, 1, 0, 0);
    big.push_back(0);
    Segment(s, 2, 38, {}, 1, big);
    cases.push_back({"region too wide", s});
  }
  {
    Bytes s = pageInfo;
    s.push_back(0);
    s.push_back(0);
    s.push_back(0);
    s.push_back(2);
    s.push_back(38);
    s.push_back(0xE0);  // long-form referred-to count
    Put32(s, 0x1FFFFFFF);
    cases.push_back({"huge referred-to segment count", s});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVRXJBIG2Decoder d;
    EXPECT_THROW(d.DecodePage(c.data), EJBIG2Error);
  }
  TVRXJBIG2Decoder d;
  EXPECT_FALSE(d.DecodePage({})) << "empty data";
  Bytes zeroPages = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 0};
  EXPECT_FALSE(d.DecodePage(zeroPages)) << "a file that declares no page";
  Bytes emptyPage;
  Segment(emptyPage, 0, 48, {}, 1, PageInfo(0, 5));
  EXPECT_FALSE(d.DecodePage(emptyPage)) << "a page of width 0";
}

// Every prefix of a valid stream decodes or fails without crashing.
TEST(JBIG2Stream, TruncatedStreamsNeverCrash) {
  Picture p = Noise(30, 20, 9);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(p.W, p.H));
  Segment(s, 1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 0, true));
  for (size_t n = 1; n < s.size(); ++n) {
    Bytes cut(s.begin(), s.begin() + n);
    TVRXJBIG2Decoder d;
    try {
      d.DecodePage(cut);
    } catch (const EJBIG2Error&) {
    }
  }
}

}  // namespace
