// MMR-coded generic regions and generic refinement regions.
#include <gtest/gtest.h>

#include "engine/images/CorvaneJBIG2.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

Bytes MMRRegion(int w, int h, int x, int y, const Bytes& coded) {
  Bytes b = RegionInfo(w, h, x, y);
  // Arithmetic-coded generic regions carry AT pixels after this byte; MMR ones have none, so the
  // coded rows follow at once.
  b.push_back(0x01);  // MMR
  b.insert(b.end(), coded.begin(), coded.end());
  return b;
}

// Rows: horizontal mode; three vertical 0; VR1, VL1, V0; pass then V0.
const char* kFourRows =
    "001 0111 011 1"
    "1 1 1"
    "011 010 1"
    "0001 1";

// The picture the codes above spell out. Row 0 is a white run of 2 (0111) and a black run of 4
// (011), then V0 to the edge. Row 1 repeats its edges at 2 and 6. In row 2, VR1 moves the left
// edge to 3 and VL1 the right edge to 5. In row 3, the pass code skips that run and leaves the row
// white.
Picture FourRowsPicture() {
  return Picture::FromRows({"..####..", "..####..", "...##...", "........"});
}

TEST(JBIG2MMR, DecodesModesAndEndsAtTheDeclaredLength) {
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(8, 4));
  Bytes coded = Bits(kFourRows);
  coded.push_back(0x00);  // padding inside the region's data
  // The coded rows have no end-of-block code after them, so the declared height of 4 has to end
  // the decoding before the padding is taken for another row.
  Segment(s, 1, 38, {}, 1, MMRRegion(8, 4, 0, 0, coded));
  ExpectPage(s, FourRowsPicture());
}

TEST(JBIG2MMR, CorruptCodesEndTheRegionWithoutHanging) {
  struct Case {
    const char* what;
    Bytes coded;
  };
  // In the second case each horizontal code carries a white and a black run of length 0 (00110101
  // and 0000110111), so the position in the row does not advance. In the third, each 0000010 puts
  // an edge three pixels to the left of its reference edge. A loop that waits for the row to fill
  // must still come to an end.
  const Case cases[] = {
      {"invalid mode codes only", Bytes(16, 0x00)},
      {"horizontal mode with two empty runs", Bits(std::string(40, ' ') + "001 00110101 0000110111 001 00110101 0000110111")},
      {"vertical codes that go backwards", Bits("001 0111 011" "0000010 0000010 0000010")},
      {"no data at all", Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(64, 64));
    Segment(s, 1, 38, {}, 1, MMRRegion(64, 64, 0, 0, c.coded));
    Picture p = Decode(s);
    // Only the page size is checked: the stream does not settle what a damaged region should look
    // like.
    EXPECT_EQ(p.W, 64);
    EXPECT_EQ(p.H, 64);
  }
}

Picture Letter() {
  return Picture::FromRows({
      "...####...",
      "..##..##..",
      ".##....##.",
      ".########.",
      ".##....##.",
      ".##....##.",
      ".##....##.",
  });
}

// It has the size of Letter and only adds black pixels, in rows 0, 1, 3 and 5. A refinement that
// merely copied its reference would show there.
Picture Bolder() {
  return Picture::FromRows({
      "..######..",
      ".###..###.",
      ".##....##.",
      "##########",
      ".##....##.",
      ".###..###.",
      ".##....##.",
  });
}

// Builds a refinement segment's data: region information, flags, AT pixels for template 0, then
// the coded pixels. The offsets dx and dy go to the encoder but are not written to the segment, so
// a decoder cannot learn them from it; the callers in these tests leave both at 0.
Bytes RefinementData(const Picture& p, const Picture& ref, int x, int y, int t, bool tpgron, uint8_t op,
                     int dx = 0, int dy = 0) {
  Bytes b = RegionInfo(p.W, p.H, x, y, op);
  // Bit 0 holds the template and bit 1 TPGRON, so template 1 with prediction gives 3.
  b.push_back(static_cast<uint8_t>(t | (tpgron ? 2 : 0)));
  int atx[2] = {-1, -1}, aty[2] = {-1, -1};
  if (t == 0)
    for (int i = 0; i < 2; ++i) {
      // Each coordinate is stored as a signed byte, -1 as 0xFF. The decoder must see the same
      // positions that are passed to EncodeRefinement, or its contexts differ from the encoder's.
      b.push_back(static_cast<uint8_t>(atx[i]));
      b.push_back(static_cast<uint8_t>(aty[i]));
    }
  MQEncoder e;
  EncodeRefinement(e, p, ref, t, dx, dy, atx, aty, tpgron);
  Bytes coded = e.Finish();
  b.insert(b.end(), coded.begin(), coded.end());
  return b;
}

// A refinement that refers to no segment refines the page area it covers.
TEST(JBIG2Refinement, RefinesThePageAreaOnEveryTemplate) {
  for (int t = 0; t < 2; ++t)
    for (bool tpgron : {false, true}) {
      SCOPED_TRACE("template " + std::to_string(t) + (tpgron ? " with TPGRON" : ""));
      const int RX = 0, RY = 0;
      Picture page(14, 9);
      Picture letter = Letter(), bolder = Bolder();
      Bytes s;
      Segment(s, 0, 48, {}, 1, PageInfo(page.W, page.H));
      Segment(s, 1, 38, {}, 1, GenericRegionData(letter, RX, RY));
      // The encoder's reference has to equal what the decoder finds on the page under the region,
      // here the letter drawn by segment 1.
      Picture area(10, 7);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) area.Set(x, y, letter.At(x, y));
      // Operator 4 replaces the page area, so the result is the refined picture itself and not a
      // mix with the letter already there.
      Segment(s, 2, 42, {}, 1, RefinementData(bolder, area, RX, RY, t, tpgron, 4));
      Picture expected = page;
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) expected.Set(x + RX, y + RY, bolder.At(x, y));
      ExpectPage(s, expected);
    }
}

// Away from the page origin the reference is the page area under the region
// (the reference decoder reads another area there, so it is not consulted).
TEST(JBIG2Refinement, RefinesThePageAreaUnderAnOffsetRegion) {
  const int RX = 3, RY = 2;
  Picture letter = Letter(), bolder = Bolder();
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(14, 10));
  Segment(s, 1, 38, {}, 1, GenericRegionData(letter, RX, RY));
  Segment(s, 2, 42, {}, 1, RefinementData(bolder, letter, RX, RY, 0, true, 4));
  Picture expected(14, 10);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) expected.Set(x + RX, y + RY, bolder.At(x, y));
  EXPECT_EQ(Show(Decode(s)), Show(expected));
}

// An intermediate generic region refined by an immediate refinement region.
TEST(JBIG2Refinement, RefinesAStoredIntermediateRegion) {
  Picture letter = Letter(), bolder = Bolder();
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(12, 8));
  Segment(s, 1, 36, {}, 1, GenericRegionData(letter, 0, 0));
  // Type 36 stores the region without drawing it. The refinement takes its pixels from there but
  // its place, (1, 1), from its own region information. It is combined with OR, so a letter
  // wrongly drawn at (0, 0) would stay visible.
  Segment(s, 2, 42, {1}, 1, RefinementData(bolder, letter, 1, 1, 0, true, 0));
  Picture expected(12, 8);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) expected.Set(x + 1, y + 1, bolder.At(x, y));
  EXPECT_EQ(Show(Decode(s)), Show(expected));

  Bytes missing;
  Segment(missing, 0, 48, {}, 1, PageInfo(12, 8));
  Segment(missing, 2, 42, {7}, 1, RefinementData(bolder, letter, 1, 1, 0, true, 0));
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(missing), EJBIG2Error) << "refers to a region that was never stored";
}

// With TPGRON, pixels whose reference neighbourhood is uniform take its
// value without coded data: a solid block refines to itself from almost no data.
TEST(JBIG2Refinement, TypicalPredictionCopiesUniformNeighbourhoods) {
  Picture solid(12, 12);
  for (auto& v : solid.Px) v = 1;
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(12, 12));
  Segment(s, 1, 38, {}, 1, GenericRegionData(solid, 0, 0));
  Bytes ref = RefinementData(solid, solid, 0, 0, 1, true, 4);
  // 17 bytes of region information and one of flags leave fewer than 8 bytes for 144 pixels. The
  // 44 pixels on the border still need coding, because their neighbourhood includes white pixels
  // outside the reference.
  EXPECT_LT(ref.size(), 17u + 1 + 8);
  Segment(s, 2, 42, {}, 1, ref);
  ExpectPage(s, solid);
}

}  // namespace

namespace {

// Dense random pictures use nearly every refinement context, so a wrong
// context pixel or typical-prediction context shows up as a different page.
TEST(JBIG2Refinement, DenseRandomRefinementsOnEveryTemplate) {
  Picture a(64, 64), b(64, 64);
  uint32_t seed = 5;
  for (size_t i = 0; i < a.Px.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    a.Px[i] = (seed >> 16) & 1;
    seed = seed * 1103515245u + 12345u;
    // About one pixel in four is flipped, so the two pictures are related but both values turn up
    // in many different contexts.
    b.Px[i] = ((seed >> 16) % 4) == 0 ? !a.Px[i] : a.Px[i];
  }
  for (int t = 0; t < 2; ++t)
    for (bool tpgron : {false, true}) {
      SCOPED_TRACE("template " + std::to_string(t) + (tpgron ? " with TPGRON" : ""));
      Bytes s;
      Segment(s, 0, 48, {}, 1, PageInfo(64, 64));
      Segment(s, 1, 38, {}, 1, GenericRegionData(a, 0, 0));
      Segment(s, 2, 42, {}, 1, RefinementData(b, a, 0, 0, t, tpgron, 4));
      ExpectPage(s, b);
    }
}

}  // namespace

namespace {

TEST(JBIG2MMR, GroupFourDataOfAnotherCoder) {
  Picture p(150, 40);
  // The pattern calls for different modes. The streak is 8 pixels wide and drifts two pixels to
  // the right each row, within reach of vertical codes. The 7-pixel bars jump by a whole bar width
  // every five rows, which is beyond the three pixels those codes can cover.
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) p.Set(x, y, ((x / 7 + y / 5) % 3 == 0) || (x > 2 * y && x < 2 * y + 9));
  Bytes coded = MMREncode(p);
  // An empty result means there was no encoder to run, so the test is skipped instead of decoding
  // a region without data.
  if (coded.empty()) GTEST_SKIP() << "tiffcp not installed";
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(p.W, p.H));
  Segment(s, 1, 38, {}, 1, MMRRegion(p.W, p.H, 0, 0, coded));
  ExpectPage(s, p);
}

}  // namespace
