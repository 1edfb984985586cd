// The minimal fax TIFF around a block of coded data, blank Group 4 data, and
// the TIFF page output of rendered pages.
#include <gtest/gtest.h>

#include <vector>

#include "engine/images/CorvaneTIFF.h"
#include "engine/images/TIFFImage.h"

namespace engine {
namespace {

// Reads four bytes as a little-endian number: 80 01 00 00 in hex gives 384. The cast to uint8_t
// keeps bytes above 7F from being sign-extended into the higher bits. The caller must make sure
// that four bytes exist at the offset.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return v;
}

TEST(TIFFMaker, Group4BlockWithoutResolution) {
  TPDFTIFFMaker maker;
  maker.Columns = 1728;
  maker.Rows = 2200;
  maker.XDpi = maker.YDpi = 0;
  maker.Data = BlankG4Data(2200);
  // In Group 4 a row equal to the white row above it takes a single 1 bit, so 2200 rows fill 275
  // bytes, and one more byte follows.
  EXPECT_EQ(maker.Data, std::string(276, '\xFF'));
  plat::TMemoryStream out;
  maker.MakeTIFF(out);
  std::vector<uint16_t> tags;
  for (const TTIFFEntry& e : maker.Entries) tags.push_back(e.Tag);
  // With both resolutions 0, the resolution tags 282, 283 and 296 are left out.
  EXPECT_EQ(tags, (std::vector<uint16_t>{256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 293}));
  EXPECT_EQ(maker.Entries[3].Value, 4u);
  EXPECT_EQ(maker.Entries[6].Value, 128u);
  // The IFD offset from the header: 128 + 276 = 404 rounds up to 416, and 32 more gives 448.
  EXPECT_EQ(U32(out.Bytes(), 4), (128u + 276u + 31u) / 32u * 32u + 32u);

  // The file is a fax page that reads back as white rows.
  TTIFFImage image;
  out.SetPosition(0);
  image.LoadFromStream(out);
  EXPECT_EQ(image.Width(), 1728);
  EXPECT_EQ(image.Height(), 2200);
  EXPECT_EQ(image.IOParams.Compression, plat::TTIFFCompression::G4);
  EXPECT_EQ(image.Bitmap.GetPixel(1000, 2199), plat::clWhite);
}

TEST(TIFFMaker, Group3TwoDimensionalWithResolution) {
  TPDFTIFFMaker maker;
  maker.Columns = 8;
  maker.Rows = 1;
  maker.Compression = kTIFFCompressionG3_2D;
  maker.EncodedByteAlign = true;
  maker.BlackIs1 = true;
  // Not real fax data: the page is only parsed, never decoded.
  maker.Data = "\x01\x02";
  plat::TMemoryStream out;
  maker.MakeTIFF(out);
  TPDFTIFF parsed;
  parsed.LoadFromString(out.Bytes());
  ASSERT_EQ(parsed.NumPages, 1);
  const TTIFFPage& p = parsed.PageRecords[0];
  EXPECT_EQ(p.Compression, kTIFFCompressionG3_2D);
  EXPECT_TRUE(p.EncodedByteAlign);
  EXPECT_TRUE(p.BlackIsZero);
  // No resolution was set on this maker, so 96 is its default.
  EXPECT_EQ(p.XResolution, 96);
  ASSERT_EQ(p.Strips.size(), 1u);
  EXPECT_EQ(p.Strips[0], "\x01\x02");
}

}  // namespace
}  // namespace engine
