// Generic and refinement regions whose coded data end early, with and
// without the end-of-stripe and end-of-page segments after them: the rows
// decoded before the data ran out are kept, the rows below stay blank, and
// the decoder says so. The same streams whole decode as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/images/CorvaneJBIG2.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

constexpr int kW = 120, kH = 90;

// Curved bands and a frame: enough coded data per row that a cut lands
// well inside the region.
Picture Bands(int Shift) {
  Picture p(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      p.Set(x, y, ((x * x / 7 + 3 * y * y / 5 + Shift) / 23) % 3 == 0 || x < 2 || y < 2 || x >= kW - 2);
  return p;
}

Bytes Cut(const Bytes& Data, size_t Keep) { return Bytes(Data.begin(), Data.begin() + static_cast<long>(Keep)); }

// Decodes and returns the page with the decoder's warnings.
Picture DecodeWithWarnings(const Bytes& Stream, std::vector<std::string>& Warnings) {
  TVRXJBIG2Decoder d;
  Picture p;
  if (!d.DecodePage(Stream)) return p;
  Warnings = d.Warnings;
  p = Picture(d.PageWidth, d.PageHeight);
  TJBIG2ByteArray row;
  for (int y = 0; y < p.H; ++y) {
    d.ReadRow(y, row);
    for (int x = 0; x < p.W; ++x) p.Set(x, y, row[x]);
  }
  return p;
}

// Rows 0..Rows-1 of Want, blank below.
Picture TopRows(const Picture& Want, int Rows) {
  Picture p(Want.W, Want.H);
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Want.W; ++x) p.Set(x, y, Want.At(x, y));
  return p;
}

Bytes EndSegments(uint32_t First) {
  Bytes s, row;
  Put32(row, kH - 1);
  Segment(s, First, 50, {}, 1, row);
  Segment(s, First + 1, 49, {}, 1, {});
  return s;
}

TEST(JBIG2CutShort, WholeRegionsWithTheirEndSegmentsDecodeAsBefore) {
  const Picture want = Bands(0);
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(kW, kH));
  Segment(s, 1, 38, {}, 1, GenericRegionData(want, 0, 0));
  const Bytes ends = EndSegments(2);
  s.insert(s.end(), ends.begin(), ends.end());
  ExpectPage(s, want);
  std::vector<std::string> warnings;
  DecodeWithWarnings(s, warnings);
  EXPECT_TRUE(warnings.empty());
}

TEST(JBIG2CutShort, KeepsTheDecodedRowsOfACutRegion) {
  const Picture want = Bands(0), before = Bands(40);
  const Bytes generic = GenericRegionData(want, 0, 0);
  const size_t head = 18 + 8;  // region information, flags and AT pixels
  const size_t half = head + (generic.size() - head) / 2;
  struct Case {
    const char* What;
    const char* Kind;
    Bytes Stream;
  };
  std::vector<Case> cases;
  {
    // The header declares the whole region; the stream stops halfway.
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kW, kH));
    Segment(s, 1, 38, {}, 1, generic);
    cases.push_back({"generic, stream ends inside the region", "generic", Cut(s, s.size() - (generic.size() - half))});
  }
  {
    // The region's length says it is short; the end segments follow.
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kW, kH));
    Segment(s, 1, 38, {}, 1, Cut(generic, half));
    const Bytes ends = EndSegments(2);
    s.insert(s.end(), ends.begin(), ends.end());
    cases.push_back({"generic, short region with end segments", "generic", s});
  }
  {
    // A striped page of unknown height, the region of unknown length
    // without its end marker and row count.
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kW, 0xFFFFFFFF, 0, static_cast<uint16_t>(0x8000 | kH)));
    Segment(s, 1, 38, {}, 1, Cut(generic, half), -1);
    cases.push_back({"generic of unknown length on a striped page", "generic", s});
  }
  {
    // An intermediate region refined by an immediate one cut short.
    MQEncoder e;
    int atx[2] = {-1, -1}, aty[2] = {-1, -1};
    EncodeRefinement(e, want, before, 0, 0, 0, atx, aty);
    Bytes refine = RegionInfo(kW, kH, 0, 0);
    refine.push_back(0);  // template 0, no typical prediction
    for (int i = 0; i < 2; ++i) {
      refine.push_back(static_cast<uint8_t>(atx[i]));
      refine.push_back(static_cast<uint8_t>(aty[i]));
    }
    const size_t refineHead = refine.size();
    const Bytes coded = e.Finish();
    refine.insert(refine.end(), coded.begin(), coded.end());
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(kW, kH));
    Segment(s, 1, 36, {}, 1, GenericRegionData(before, 0, 0));
    Segment(s, 2, 42, {1}, 1, refine);
    cases.push_back({"refinement, stream ends inside the region", "refinement",
                     Cut(s, s.size() - (refine.size() - refineHead) / 2)});
  }
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> warnings;
    const Picture got = DecodeWithWarnings(c.Stream, warnings);
    ASSERT_EQ(got.W, kW);
    ASSERT_EQ(got.H, kH);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(std::string("ends early: ") + c.Kind + " region"), std::string::npos) << warnings[0];
    // The top is the picture, row for row; the rest is blank, and the cut
    // lies well inside the region.
    int rows = 0;
    while (rows < kH && TopRows(want, rows + 1).Px == TopRows(got, rows + 1).Px) ++rows;
    EXPECT_EQ(Show(got), Show(TopRows(want, rows)));
    EXPECT_GT(rows, kH / 5);
    EXPECT_LT(rows, kH * 4 / 5);
    EXPECT_NE(warnings[0].find("keeps " + std::to_string(rows) + " of " + std::to_string(kH) + " rows"),
              std::string::npos)
        << warnings[0];
    // Where the reference decoder draws the cut region (it drops some),
    // its rows agree.
    Picture ref;
    if (HaveTool("jbig2dec") && OracleDecode(c.Stream, {}, ref) && ref.W == kW && ref.H >= rows) {
      const Picture top = TopRows(ref, rows);
      if (std::count(top.Px.begin(), top.Px.end(), 1) > 0) {
        EXPECT_EQ(Show(top), Show(TopRows(got, rows)));
      }
      compared += std::count(top.Px.begin(), top.Px.end(), 1) > 0;
    }
  }
  // It draws the short regions whose length says so.
  if (HaveTool("jbig2dec")) EXPECT_GE(compared, 2);
}

}  // namespace
