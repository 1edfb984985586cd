// The TIFF page parser and its two decoders: fixtures made by Pillow and
// tiffcp, and hand-built files for the malformed cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/images/CorvaneTIFF.h"
#include "engine/images/TIFFImage.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"
#include "tiff_test_builder.h"

namespace engine {
namespace {

using tifftest::Entry;
using tifftest::TiffBuilder;

std::string Fixture(const std::string& name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/tiff/" + name);
}

TPDFTIFF Parse(const std::string& bytes) {
  TPDFTIFF t;
  t.LoadFromString(bytes);
  return t;
}

TEST(TIFFReader, FixtureFacts) {
  struct Case {
    const char* file;
    int pages;
    int32_t width, height;
    uint8_t compression;
    int32_t bits, samples, xdpi, ydpi, rowsPerStrip, strips, fillOrder;
  };
  const std::vector<Case> cases = {
      {"rgb_ii.tif", 1, 37, 23, kTIFFCompressionNone, 8, 3, 300, 300, 10, 3, 0},
      // Big-endian twin of the same picture.
      {"rgb_mm.tif", 1, 37, 23, kTIFFCompressionNone, 8, 3, 300, 300, 10, 3, 0},
      // 118.11 pixels per centimetre.
      {"res_cm.tif", 1, 8, 8, kTIFFCompressionNone, 8, 3, 300, 300, 8, 1, 0},
      {"rgb_lzw_pred.tif", 1, 37, 23, kTIFFCompressionLZW, 8, 3, 300, 300, 10, 3, 0},
      {"rgb_jpeg.tif", 1, 37, 23, kTIFFCompressionJPEG, 8, 3, 300, 300, 16, 2, 0},
      {"rgb_deflate.tif", 1, 37, 23, kTIFFCompressionDeflate, 8, 3, 300, 300, 10, 3, 0},
      // Two-dimensional Group 3 in fill order 2.
      {"bilevel_g3_fill2.tif", 1, 45, 31, kTIFFCompressionG3_2D, 1, 1, 200, 100, 31, 1, 2},
      {"bilevel_g4.tif", 1, 45, 31, kTIFFCompressionG4, 1, 1, 200, 100, 31, 1, 0},
      // No BitsPerSample tag: one sample means 1 bit.
      {"bilevel_none.tif", 1, 45, 31, kTIFFCompressionNone, 1, 1, 200, 100, 31, 1, 0},
      {"three_pages.tif", 3, 30, 20, kTIFFCompressionLZW, 8, 3, 100, 100, 20, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TPDFTIFF t = Parse(Fixture(c.file));
    ASSERT_TRUE(t.Valid);
    ASSERT_EQ(t.NumPages, c.pages);
    const TTIFFPage& p = t.PageRecords[0];
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.Compression, c.compression);
    EXPECT_EQ(p.BitsPerSample, c.bits);
    EXPECT_EQ(p.SamplesPerPixel, c.samples);
    EXPECT_EQ(p.XResolution, c.xdpi);
    EXPECT_EQ(p.YResolution, c.ydpi);
    EXPECT_EQ(p.RowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(p.Strips.size(), static_cast<size_t>(c.strips));
    EXPECT_EQ(p.FillOrder, c.fillOrder);
  }
  const TPDFTIFF ii = Parse(Fixture("rgb_ii.tif")), mm = Parse(Fixture("rgb_mm.tif"));
  EXPECT_EQ(ii.PageRecords[0].Strips, mm.PageRecords[0].Strips);
  EXPECT_TRUE(Parse(Fixture("rgb_jpeg.tif")).JPEGTagsSeen);
  const TPDFTIFF three = Parse(Fixture("three_pages.tif"));
  EXPECT_EQ(three.PageRecords[1].Photometric, 3);
  EXPECT_EQ(three.PageRecords[1].ColorMap.size(), 768u);
  EXPECT_EQ(three.PageRecords[2].Width, 45);
}

// Builds a one-page file around the given extra entries with one strip of
// `strip` bytes.
std::string OnePage(std::vector<Entry> extra, const std::string& strip = std::string(4, 'x')) {
  TiffBuilder b;
  const uint32_t at = b.AddData(strip);
  std::vector<Entry> entries = {{256, 3, {4}}, {257, 3, {5}}, {273, 4, {at}}, {279, 4, {uint32_t(strip.size())}}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  b.AddIFD(entries);
  return b.Bytes();
}

TEST(TIFFReader, EntryRules) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    uint8_t compression;
    bool byteAlign;
    int32_t xdpi;
  };
  const std::vector<Case> cases = {
      {"modified Huffman is code 0", {{259, 3, {2}}}, kTIFFCompressionUnknown, false, 0},
      {"T4Options 5", {{259, 3, {3}}, {292, 4, {5}}}, kTIFFCompressionG3_2D, true, 0},
      {"unlisted compression keeps the code", {{259, 3, {34712}}}, kTIFFCompressionUnknown, false, 0},
      {"resolution with zero denominator", {{282, 5, {300, 0}}}, kTIFFCompressionUnknown, false, 0},
      {"118.11 per centimetre", {{282, 5, {11811, 100}}, {296, 3, {3}}}, kTIFFCompressionUnknown, false, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPDFTIFF t = Parse(OnePage(c.entries));
    ASSERT_EQ(t.NumPages, 1);
    EXPECT_EQ(t.PageRecords[0].Compression, c.compression);
    EXPECT_EQ(t.PageRecords[0].EncodedByteAlign, c.byteAlign);
    EXPECT_EQ(t.PageRecords[0].XResolution, c.xdpi);
  }
  // One strip without RowsPerStrip: the strip holds the whole height.
  EXPECT_EQ(Parse(OnePage({})).PageRecords[0].RowsPerStrip, 5);
}

TEST(TIFFReader, StripsAndChains) {
  // Two strip offsets, one byte count: the first strip keeps its count, the
  // second runs to the end of the data.
  {
    TiffBuilder b;
    const uint32_t a = b.AddData("AAAAAA"), c = b.AddData("BBBB");
    b.AddIFD({{256, 3, {4}}, {257, 3, {2}}, {273, 4, {a, c}}, {278, 3, {1}}, {279, 4, {3}}});
    const TPDFTIFF t = Parse(b.Bytes());
    ASSERT_EQ(t.PageRecords[0].Strips.size(), 2u);
    EXPECT_EQ(t.PageRecords[0].Strips[0], "AAA");
    EXPECT_EQ(t.PageRecords[0].Strips[1].substr(0, 4), "BBBB");
  }
  // Strips do not carry over to a page without its own; a strip past the
  // end of the data is empty and one running past it is cut.
  {
    TiffBuilder b;
    const uint32_t a = b.AddData("DATA");
    b.AddIFD({{256, 3, {4}}, {257, 3, {1}}, {273, 4, {a, 100000}}, {279, 4, {1000, 4}}});
    b.AddIFD({{256, 3, {8}}, {257, 3, {1}}});
    const TPDFTIFF t = Parse(b.Bytes());
    ASSERT_EQ(t.NumPages, 2);
    EXPECT_EQ(t.PageRecords[0].Strips[0].substr(0, 4), "DATA");
    EXPECT_LE(t.PageRecords[0].Strips[0].size(), b.Bytes().size());
    EXPECT_TRUE(t.PageRecords[0].Strips[1].empty());
    EXPECT_TRUE(t.PageRecords[1].Strips.empty());
  }
  // A chain that points back to its first IFD ends after one round.
  {
    TiffBuilder b;
    const uint32_t first = b.AddIFD({{256, 3, {1}}, {257, 3, {1}}});
    b.AddIFD({{256, 3, {2}}, {257, 3, {2}}});
    b.SetLastLink(first);
    const TPDFTIFF t = Parse(b.Bytes());
    EXPECT_TRUE(t.Valid);
    EXPECT_EQ(t.NumPages, 2);
  }
  // An IFD offset outside the data: a valid header with no pages.
  {
    std::string bytes = TiffBuilder().Bytes();
    bytes[4] = '\x7F';
    const TPDFTIFF t = Parse(bytes);
    EXPECT_TRUE(t.Valid);
    EXPECT_EQ(t.NumPages, 0);
  }
  for (const std::string bad : {std::string("II*"), std::string("XX\x2A\0\x08\0\0\0", 8), std::string("II\x2B\0\x08\0\0\0", 8)})
    EXPECT_FALSE(Parse(bad).Valid);
}

TEST(TIFFReader, GetPageOutsideLeavesRecord) {
  const TPDFTIFF t = Parse(Fixture("three_pages.tif"));
  TTIFFPage page;
  page.Width = 77;
  t.GetPage(0, page);
  t.GetPage(4, page);
  EXPECT_EQ(page.Width, 77);
  t.GetPage(3, page);
  EXPECT_EQ(page.Width, 45);
}

// The decoders give the pixels libtiff gives for the same page.
void ExpectSamePixels(const plat::TBitmap& ours, const plat::TBitmap& reference) {
  ASSERT_EQ(ours.Width(), reference.Width());
  ASSERT_EQ(ours.Height(), reference.Height());
  for (int32_t y = 0; y < ours.Height(); ++y)
    for (int32_t x = 0; x < ours.Width(); ++x)
      ASSERT_EQ(ours.GetPixel(x, y), reference.GetPixel(x, y)) << x << "," << y;
}

TEST(TIFFReader, DecodersMatchLibtiff) {
  struct Case {
    const char* file;
    int page;
    bool lzw;
    plat::TPixelFormat format;
  };
  const std::vector<Case> cases = {
      {"rgb_ii.tif", 1, false, plat::pf24bit},
      {"rgb_mm.tif", 1, false, plat::pf24bit},
      {"palette.tif", 1, false, plat::pf8bit},           // colour map applied
      {"grey_miniswhite.tif", 1, false, plat::pf8bit},   // white is zero
      {"bilevel_none.tif", 1, false, plat::pf1bit},
      {"rgb_lzw_pred.tif", 1, true, plat::pf24bit},      // predictor over three strips
      {"palette_lzw.tif", 1, true, plat::pf8bit},
      {"three_pages.tif", 2, true, plat::pf8bit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TPDFTIFF t = Parse(Fixture(c.file));
    ASSERT_TRUE(c.lzw ? t.DecodeLZWPage(c.page) : t.DecodeUncompressedPage(c.page));
    EXPECT_EQ(t.WorkBitmap->PixelFormat(), c.format);
    TTIFFImage reference;
    reference.IOParams.PageIndex = c.page - 1;
    reference.LoadFromFile(u"" + plat::Utf8ToUtf16(std::string(CORVANE_TEST_DATA) + "/tiff/" + c.file));
    ExpectSamePixels(*t.WorkBitmap, reference.Bitmap);
  }
}

TEST(TIFFReader, LZWPageOfOtherPhotometricTakesItsOwnFormat) {
  // Grey with alpha and four-sample black-is-zero pages are none of RGB,
  // palette, CMYK or one sample: the bitmap takes the layout its rows need.
  struct Case {
    uint32_t samples;
    plat::TPixelFormat format;
  };
  for (const Case c : {Case{2, plat::pf32bit}, Case{4, plat::pf32bit}}) {
    SCOPED_TRACE(c.samples);
    std::string raw;
    for (uint32_t i = 0; i < 3 * c.samples; ++i) raw += static_cast<char>(40 * i);
    TiffBuilder b;
    const std::string coded = TIFFLZWEncode(raw);
    const uint32_t at = b.AddData(coded);
    b.AddIFD({{256, 3, {3}}, {257, 3, {1}}, {258, 3, std::vector<uint32_t>(c.samples, 8)}, {259, 3, {5}},
              {262, 3, {1}}, {273, 4, {at}}, {277, 3, {c.samples}}, {279, 4, {uint32_t(coded.size())}},
              {338, 3, {2}}});
    TPDFTIFF t = Parse(b.Bytes());
    ASSERT_TRUE(t.DecodeLZWPage(1));
    EXPECT_EQ(t.WorkBitmap->PixelFormat(), c.format);
    EXPECT_EQ(t.WorkBitmap->ScanLine(0)[0], static_cast<uint8_t>(c.samples == 2 ? 0 : 80));
  }
}

}  // namespace
}  // namespace engine
