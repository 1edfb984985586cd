// Coding primitives: reader, MQ decoder, integer and symbol-ID procedures,
// standard Huffman tables, table building and bitmap composition.
#include <gtest/gtest.h>

#include <map>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"
#include "jbig2_test_writer.h"

using namespace engine;
using jbig2test::Bytes;
using jbig2test::MQEncoder;

namespace {

// T.88 H.2: 256 decisions all in context 0 and their coded form.
const Bytes kH2Input = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                        0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                        0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const Bytes kH2Coded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                        0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                        0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

TEST(JBIG2Arithmetic, DecodesTheTestSequence) {
  TStreamReader r(kH2Coded.data(), kH2Coded.size());
  TArithmeticDecoder ad(&r);
  TArithmeticDecoderStats stats(1);
  ad.StartCoding();
  for (size_t i = 0; i < 256; ++i) {
    // Decisions are packed with the most significant bit first: decision 14 is bit 1 of the second
    // byte, 0x02, so it is 1. The check is an ASSERT because one wrong decision puts the decoder's
    // state out of step for those after it.
    int expected = (kH2Input[i / 8] >> (7 - i % 8)) & 1;
    ASSERT_EQ(ad.ReadDecision(stats, 0), expected) << "decision " << i;
  }
  // The decoder stops at the marker and takes no byte after it.
  EXPECT_LE(r.Position(), kH2Coded.size());
}

TEST(JBIG2Arithmetic, TestEncoderReproducesTheTestSequence) {
  // Other tests decode what this encoder writes. Comparing it with the published bytes keeps an
  // error shared by encoder and decoder from cancelling out in a round trip.
  MQEncoder e(1);
  for (size_t i = 0; i < 256; ++i) e.Encode(0, (kH2Input[i / 8] >> (7 - i % 8)) & 1);
  EXPECT_EQ(e.Finish(), kH2Coded);
}

TEST(JBIG2Arithmetic, IntegersRoundTripIncludingOOBAndTheLongForm) {
  // The values sit on both sides of the steps between the coded ranges: 83 is 20 + 63, the last
  // value with six offset bits, and 84 is the first with eight. From 4436 on, the offset takes 32
  // bits.
  const std::vector<int64_t> values = {0, 1, -1, 3, 4, -19, 20, 83, 84, 339, 340, 4435, 4436, 100000, -4436};
  MQEncoder e;
  std::vector<uint8_t> iadh(512, 0), iaid(1 << 6, 0);
  for (int64_t v : values) e.EncodeInt(iadh, v);
  e.EncodeInt(iadh, 0, /*oob=*/true);
  e.EncodeId(iaid, 21, 5);
  Bytes coded = e.Finish();

  TStreamReader r(coded.data(), coded.size());
  TArithmeticDecoder ad(&r);
  // The 5 is the ID length used by EncodeId above and by ReadSymbolId below; the contexts have to
  // be set up for it before decoding.
  ad.ClearIntegerContexts(5);
  ad.StartCoding();
  // Integers and the symbol ID share one arithmetic stream, so they must be read in exactly the
  // order they were encoded.
  for (int64_t v : values) {
    int32_t got = 0;
    ASSERT_TRUE(ad.ReadInteger(IADH, got));
    EXPECT_EQ(got, v);
  }
  int32_t got = 0;
  EXPECT_FALSE(ad.ReadInteger(IADH, got)) << "sign 1 with value 0 is OOB";
  EXPECT_EQ(ad.ReadSymbolId(5), 21u);
  EXPECT_EQ(ad.ReadSymbolId(0), 0u) << "a zero-length ID reads nothing";
}

TEST(JBIG2Reader, ReadsPastTheEndAsOnesWithoutTouchingMemory) {
  const Bytes b = {0xA5};
  TStreamReader r(b.data(), b.size());
  EXPECT_EQ(r.ReadBits(4), 0xAu);
  // Four bits of 0xA5 are left, 0101, and the missing four are filled with ones, which gives 0101
  // 1111.
  EXPECT_EQ(r.ReadBits(8), 0x5Fu);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.ReadU32(), 0xFFFFFFFFu);
  r.SetPosition(0);
  r.SetLimit(0);
  EXPECT_EQ(r.ReadByte(), 0xFF) << "the limit hides the segment's following bytes";
}

// Every standard table is a complete prefix code whose value ranges join
// without gaps, and has the number of lines T.88 lists.
TEST(JBIG2Huffman, StandardTablesAreCompleteAndContiguous) {
  // Entry 0 is unused because the tables are numbered from 1. The counts include the closing end
  // line: B.1 has four coded lines and is listed as 5.
  const size_t kLines[16] = {0, 5, 8, 10, 7, 9, 15, 16, 22, 23, 22, 14, 14, 14, 6, 14};
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE("table B." + std::to_string(n));
    THuffmanTableArray t = StandardHuffmanTable(n);
    EXPECT_EQ(t.size(), kLines[n]);
    double kraft = 0;
    std::map<int64_t, int64_t> ranges;  // low -> high of ordinary lines
    int64_t upperLow = INT64_MIN, lowerLow = INT64_MAX;
    for (const auto& l : t) {
      if (l.RangeLen == kHuffEnd) continue;
      // A complete prefix code sums to exactly 1: the lengths 1, 2, 3 and 3 of B.1 give 1/2 + 1/4
      // + 1/8 + 1/8. The out-of-band line takes up a code as well, so it is added before being
      // skipped for the ranges.
      kraft += 1.0 / (1u << l.PrefLen);
      if (l.RangeLen == kHuffOOB) continue;
      // For the open lower range RangeLow is its highest value, since offsets are subtracted from
      // it. It must therefore lie just below the first ordinary range, as -257 does below -256 in
      // B.3.
      if (l.RangeLen == kHuffLower) { lowerLow = l.RangeLow; continue; }
      if (l.RangeLen == 32) { upperLow = l.RangeLow; continue; }
      // The map sorts ranges by their low end, so the check for gaps does not depend on the order
      // of the table's lines.
      ranges[l.RangeLow] = l.RangeLow + (int64_t{1} << l.RangeLen) - 1;
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    int64_t next = ranges.begin()->first;
    if (lowerLow != INT64_MAX) {
      EXPECT_EQ(lowerLow, next - 1);
    }
    for (const auto& [low, high] : ranges) {
      EXPECT_EQ(low, next);
      next = high + 1;
    }
    if (upperLow != INT64_MIN) {
      EXPECT_EQ(upperLow, next);
    }
    // Codes are distinct and none is a prefix of another.
    for (const auto& a : t)
      for (const auto& b : t) {
        if (&a == &b || a.RangeLen == kHuffEnd || b.RangeLen == kHuffEnd) continue;
        if (a.PrefLen <= b.PrefLen) {
          // The longer code is cut to the shorter one's length before comparing: 110 becomes 11,
          // which differs from 10. With equal lengths the shift is 0 and the same test catches
          // duplicates.
          EXPECT_NE(b.Code >> (b.PrefLen - a.PrefLen), a.Code);
        }
      }
  }
}

// Bit strings MSB first, padded with zeros.
Bytes Bits(const std::string& s) {
  Bytes out((s.size() + 7) / 8, 0);
  // A character other than '1' takes up a zero bit, a space included, so the cases below separate
  // prefix and offset with adjacent string literals instead.
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') out[i / 8] |= 0x80 >> (i % 8);
  return out;
}

TEST(JBIG2Huffman, DecodesRangeLinesAndOOB) {
  struct Case {
    const char* what;
    int table;
    std::string bits;
    bool ok;
    int32_t value;
  };
  // A value is the low end of its line plus the offset bits: for B.2, prefix 1110 starts at 3 and
  // 101 adds 5, giving 8. The lower range subtracts instead: -257 - 1 is -258.
  const Case cases[] = {
      {"B.3 upper range", 3, "1111110" + std::string(32, '0'), true, 75},
      {"B.3 -256", 3, "11111110" + std::string(8, '0'), true, -256},
      {"B.3 lower range", 3, "11111111" + std::string(31, '0') + "1", true, -258},
      {"B.3 OOB", 3, "111110", false, 0},
      {"B.1 third line", 1, "110" + std::string(16, '1'), true, 272 + 65535},
      {"B.2 small", 2, "1110" "101", true, 8},
      {"B.15 negative", 15, "11100" "1", true, -3},
      {"B.6 zero", 6, "00" "0000000", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = Bits(c.bits);
    TStreamReader r(b.data(), b.size());
    THuffmanDecoder h(&r);
    int32_t v = 0;
    EXPECT_EQ(h.ReadTableValue(StandardHuffmanTable(c.table), v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(JBIG2Huffman, BuildTableAssignsCanonicalCodes) {
  // Value 2 has the only one-bit code, 0. The two-bit codes start at (0 + 1) << 1 = 2 and go to
  // values 0 and 3 in their input order. A prefix length of 0 means the value is not coded.
  THuffmanTableArray t = BuildTable({{0, 2, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 0}});
  ASSERT_EQ(t.size(), 4u);  // value 1 has no line; the end line follows
  EXPECT_EQ(t[0].RangeLow, 2);
  EXPECT_EQ(t[0].Code, 0u);
  EXPECT_EQ(t[1].RangeLow, 0);
  EXPECT_EQ(t[1].Code, 2u);
  EXPECT_EQ(t[2].RangeLow, 3);
  EXPECT_EQ(t[2].Code, 3u);
  EXPECT_EQ(t[3].RangeLen, kHuffEnd);
}

TEST(JBIG2Bitmap, ComposeOperatorsAndClipping) {
  struct Case {
    const char* what;
    int op;
    int srcValue, dstValue, expected;
  };
  const Case cases[] = {
      {"OR", 0, 1, 0, 1}, {"AND", 1, 1, 0, 0}, {"XOR", 2, 1, 1, 0},
      {"XNOR of white on white", 3, 0, 0, 1}, {"REPLACE", 4, 0, 1, 0}, {"operator 5 ignored", 5, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TJBIG2BitmapFactory f;
    TJBIG2Bitmap* dst = f.CreateBitmap(2, 1);
    TJBIG2Bitmap* src = f.CreateBitmap(1, 1);
    dst->Fill(static_cast<uint8_t>(c.dstValue));
    src->Fill(static_cast<uint8_t>(c.srcValue));
    dst->Compose(*src, 0, 0, c.op);
    EXPECT_EQ(dst->PixelAt(0, 0), c.expected);
    EXPECT_EQ(dst->PixelAt(1, 0), c.dstValue) << "outside the source stays";
  }
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* page = f.CreateBitmap(8, 8);
  TJBIG2Bitmap* src = f.CreateBitmap(4, 4);
  src->Fill(1);
  // At (-2, -2) only the source's lower right 2 x 2 pixels reach the page; at (7, 6) one column
  // and two rows do. That makes the 4 + 2 black pixels counted below.
  page->Compose(*src, -2, -2, 0);
  page->Compose(*src, 7, 6, 0);
  int black = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) black += page->PixelAt(x, y);
  EXPECT_EQ(black, 4 + 2);
  EXPECT_EQ(page->PixelAt(1, 1), 1);
  EXPECT_EQ(page->PixelAt(2, 2), 0);
  EXPECT_EQ(page->PixelAt(7, 7), 1);
  // Pixel (0, 0) is black, so the 0 shows that reads outside the bitmap give white rather than the
  // nearest edge pixel.
  EXPECT_EQ(page->PixelAt(-1, 0), 0);
}

// Bitmaps keep a bit a pixel: composing at any offset, across byte
// boundaries and clipped on every side, and extracting a part give what a
// pixel at a time gives, and the bits past a row's width stay clear.
TEST(JBIG2Bitmap, PackedComposeMatchesPixelByPixel) {
  // The fixed seed gives the same pictures on each run, so a failure can be repeated.
  uint32_t seed = 99;
  auto bit = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>((seed >> 16) & 1);
  };
  for (int op = 0; op <= 4; ++op)
    for (int sw : {1, 7, 8, 13, 30})
      for (int x = -17; x <= 27; x += 3) {
        SCOPED_TRACE("op " + std::to_string(op) + ", source width " + std::to_string(sw) + ", x " +
                     std::to_string(x));
        TJBIG2BitmapFactory f;
        TJBIG2Bitmap* dst = f.CreateBitmap(21, 5);
        TJBIG2Bitmap* src = f.CreateBitmap(sw, 4);
        std::vector<uint8_t> want(21 * 5);
        for (int y = 0; y < 5; ++y)
          for (int i = 0; i < 21; ++i) dst->PutPixel(i, y, want[y * 21 + i] = bit());
        for (int y = 0; y < 4; ++y)
          for (int i = 0; i < sw; ++i) src->PutPixel(i, y, bit());
        // Odd x puts the source one row above the target's top, even x one row past its bottom, so
        // both edges get clipped.
        const int y0 = x % 2 ? -1 : 2;
        for (int y = 0; y < 5; ++y)
          for (int i = 0; i < 21; ++i) {
            const int sx = i - x, sy = y - y0;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= 4) continue;
            const uint8_t s = src->PixelAt(sx, sy);
            uint8_t& d = want[y * 21 + i];
            d = op == 0 ? (d | s) : op == 1 ? (d & s) : op == 2 ? (d ^ s) : op == 3 ? (1 ^ (d ^ s)) : s;
          }
        dst->Compose(*src, x, y0, op);
        for (int y = 0; y < 5; ++y) {
          for (int i = 0; i < 21; ++i) ASSERT_EQ(dst->PixelAt(i, y), want[y * 21 + i]) << i << ", " << y;
          // A row of 21 pixels fills two bytes and the top five bits of the third, which leaves
          // the low three bits as padding.
          EXPECT_EQ(dst->Bits(y)[2] & 0x07, 0) << "padding of row " << y;
        }
        // Extract takes the height before the width. The part may lie partly or wholly outside
        // dst, and there it must read as 0, as PixelAt does.
        const TJBIG2Bitmap* part = dst->Extract(x, y0, 3, 11);
        for (int y = 0; y < 3; ++y)
          for (int i = 0; i < 11; ++i) ASSERT_EQ(part->PixelAt(i, y), dst->PixelAt(x + i, y0 + y));
      }
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* b = f.CreateBitmap(13, 3);
  b->Fill(1);
  // The second argument is the value for the added rows. Old and new rows must look alike: 13
  // pixels end with five set bits in the second byte, 0xF8, and RowBytes spreads them to one byte
  // a pixel.
  b->GrowTo(5, 1);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(b->Bits(y)[1], 0xF8) << "row " << y;
    EXPECT_EQ(b->RowBytes(y), TJBIG2ByteArray(13, 1));
  }
}

// The cap is on the bytes a bitmap holds, a bit a pixel with rows padded
// to whole bytes, not on its pixels.
TEST(JBIG2Bitmap, FactoryRefusesOverLargeBitmaps) {
  TJBIG2BitmapFactory f;
  EXPECT_THROW(f.CreateBitmap(8 * 1024, kJBIG2MaxBitmapBytes / 1024 + 1), EJBIG2Error);
  // 8185 pixels still need 1024 bytes, so this size passes the cap only when rows are counted as
  // padded.
  EXPECT_THROW(f.CreateBitmap(8 * 1024 - 7, kJBIG2MaxBitmapBytes / 1024 + 1), EJBIG2Error) << "padded rows";
  // Rounding this width up to whole bytes already overflows a 32-bit int, so the size has to be
  // worked out in a wider type.
  EXPECT_THROW(f.CreateBitmap(0x7FFFFFFF, 0x7FFFFFFF), EJBIG2Error);
  EXPECT_THROW(f.CreateBitmap(1, kJBIG2MaxBitmapBytes + 1), EJBIG2Error) << "a row a byte";
  EXPECT_NO_THROW(f.CreateBitmap(8 * 1024, kJBIG2MaxBitmapBytes / 1024));
}

TEST(JBIG2Bitmap, ScannedPagesAndMapsFit) {
  struct Case {
    const char* name;
    int64_t width, height;
  } cases[] = {{"A3 at 600 dpi", 7016, 9921},
               {"A2 at 600 dpi", 9921, 14031},
               {"a map of 319 million pixels", 19926, 16012},
               {"A1 at 1200 dpi", 28080, 39720}};
  for (const Case& c : cases) {
    // The largest case has about 1.1 billion pixels but packs into 3510 x 39720 bytes, about 139
    // million.
    SCOPED_TRACE(c.name);
    TJBIG2BitmapFactory f;
    EXPECT_NO_THROW(f.CreateBitmap(c.width, c.height));
  }
}

}  // namespace
