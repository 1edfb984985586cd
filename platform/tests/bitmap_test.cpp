#include "platform/PlatBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatCairo.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

#include <unistd.h>

using namespace plat;

namespace {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string Le16(uint32_t v) { return Le32(v).substr(0, 2); }

// A BMP file around an info header of `hdrSize` bytes (40, 108 or 124) whose
// leading fields are set here; `extra` follows the header (masks, palette),
// `pixels` follows at the data offset.
std::string MakeBmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::string& extra,
                    const std::string& pixels, uint32_t hdrSize = 40, const std::string& headerTail = {}) {
  std::string hdr = Le32(hdrSize) + Le32(static_cast<uint32_t>(w)) + Le32(static_cast<uint32_t>(h)) + Le16(1) +
                    Le16(bits) + Le32(compression) + Le32(static_cast<uint32_t>(pixels.size())) + Le32(2835) +
                    Le32(2835) + Le32(0) + Le32(0) + headerTail;
  hdr.resize(hdrSize, '\0');
  const uint32_t off = 14 + hdrSize + static_cast<uint32_t>(extra.size());
  return "BM" + Le32(off + static_cast<uint32_t>(pixels.size())) + Le32(0) + Le32(off) + hdr + extra + pixels;
}

std::unique_ptr<TBitmap> LoadBmp(const std::string& bytes) {
  TMemoryStream m;
  m.SetBytes(bytes);
  auto b = std::make_unique<TBitmap>();
  b->LoadFromStream(m);
  return b;
}

std::string SaveBmp(TBitmap& b) {
  TMemoryStream m;
  b.SaveToStream(m);
  return m.Bytes();
}

}  // namespace

TEST(Bitmap, RowLayoutIsPaddedTopDownDib) {
  struct Case {
    TPixelFormat format;
    int32_t width;
    int32_t stride;
  } cases[] = {
      {pf1bit, 33, 8}, {pf4bit, 9, 8}, {pf8bit, 5, 8}, {pf15bit, 3, 8},
      {pf16bit, 2, 4}, {pf24bit, 5, 16}, {pf32bit, 3, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PixelFormatBits(c.format));
    TBitmap b(c.width, 3, c.format);
    EXPECT_EQ(b.Stride(), c.stride);
    EXPECT_EQ(b.ScanLine(1), b.Bits() + c.stride);
    EXPECT_EQ(b.ScanLine(2), b.Bits() + 2 * c.stride);
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
  }
}

TEST(Bitmap, SetSizeFillsNewPixelsWhiteAndKeepsTheCommonArea) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(PixelFormatBits(f));
    TBitmap b(3, 2, f);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel(x, y), clWhite);
    b.SetPixel(2, 1, clBlack);
    b.SetSize(11, 5);
    EXPECT_EQ(b.GetPixel(2, 1), clBlack);
    // Pixels beyond the old width in the old rows (inside the old padding)
    // and in new rows are white.
    EXPECT_EQ(b.GetPixel(3, 1), clWhite);
    EXPECT_EQ(b.GetPixel(10, 4), clWhite);
    b.SetSize(2, 1);
    b.SetSize(3, 2);
    EXPECT_EQ(b.GetPixel(2, 1), clWhite);
  }
}

TEST(Bitmap, PixelFormatConversions) {
  // Palette pictures convert to 24 bits exactly; 24 to 1 bit thresholds.
  TBitmap b(4, 1, pf8bit);
  std::vector<TRGBQuad> pal = GreyPalette();
  pal[7] = RGBQuad(10, 200, 30);
  b.SetPalette(pal);
  const uint8_t idx[4] = {0, 7, 128, 255};
  std::memcpy(b.ScanLine(0), idx, 4);
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(10, 200, 30));
  EXPECT_EQ(b.GetPixel(2, 0), RGBColor(128, 128, 128));
  const uint8_t bgr[3] = {30, 200, 10};
  EXPECT_EQ(std::memcmp(b.ScanLine(0) + 3, bgr, 3), 0);
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.ScanLine(0)[0] >> 4, 0b0011);  // black; the green is nearer black; grey 128 and white

  // 24 to 8 bits: colours of the default palette come back exactly, others
  // take the nearest entry.
  TBitmap c(3, 1, pf24bit);
  c.SetPixel(0, 0, RGBColor(51, 102, 255));
  c.SetPixel(1, 0, RGBColor(2, 1, 0));
  c.SetPixel(2, 0, RGBColor(250, 5, 5));
  c.SetPixelFormat(pf8bit);
  EXPECT_EQ(c.GetPixel(0, 0), RGBColor(51, 102, 255));
  EXPECT_EQ(c.GetPixel(1, 0), RGBColor(0, 0, 0));
  EXPECT_EQ(c.GetPixel(2, 0), RGBColor(255, 0, 0));

  // 15 and 16 bits: full channels expand back to 255, 32 bits to opaque.
  for (TPixelFormat f : {pf15bit, pf16bit}) {
    TBitmap d(1, 1, pf24bit);
    d.SetPixel(0, 0, RGBColor(255, 128, 0));
    d.SetPixelFormat(f);
    d.SetPixelFormat(pf32bit);
    EXPECT_EQ(d.ScanLine(0)[2], 255);
    EXPECT_EQ(d.ScanLine(0)[0], 0);
    EXPECT_NEAR(d.ScanLine(0)[1], 128, 4);
    EXPECT_EQ(d.ScanLine(0)[3], 255);
  }
}

// A converting copy gives the pixels, format and alpha format a copy and
// its conversion give, from every source format, into 24 and 32 bits and
// (the plain way) into a palette format; the source is left as it was.
TEST(Bitmap, AssignAsMatchesCopyThenConversion) {
  const int32_t w = 13, h = 3;  // rows of odd length: padding and partial bytes
  for (TPixelFormat from : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap source(w, h, from);
    if (from == pf8bit) {
      std::vector<TRGBQuad> pal = GreyPalette();
      pal[200] = RGBQuad(10, 200, 30);
      source.SetPalette(pal);
    }
    const int32_t rowBytes = (w * source.BitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < rowBytes; ++x) source.ScanLine(y)[x] = static_cast<uint8_t>(37 * x + 101 * y + 200);
    if (from == pf32bit) source.AlphaFormat = afPremultiplied;
    source.XPelsPerMeter = 3780;
    for (TPixelFormat to : {pf24bit, pf32bit, pf8bit}) {
      SCOPED_TRACE(std::to_string(source.BitsPerPixel()) + " bits to " + std::to_string(PixelFormatBits(to)));
      TBitmap want;
      want.Assign(source);
      want.SetPixelFormat(to);
      TBitmap got(2, 2, pf1bit);  // whatever it held before goes
      got.AssignAs(source, to);
      ASSERT_EQ(got.PixelFormat(), want.PixelFormat());
      ASSERT_EQ(got.Width(), w);
      ASSERT_EQ(got.Height(), h);
      EXPECT_EQ(got.AlphaFormat, want.AlphaFormat);
      EXPECT_EQ(got.XPelsPerMeter, 3780);
      const int32_t bytes = (w * got.BitsPerPixel() + 7) / 8;
      for (int32_t y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(got.ScanLine(y), want.ScanLine(y), static_cast<size_t>(bytes)), 0) << "row " << y;
      EXPECT_EQ(source.PixelFormat(), from);
    }
  }
}

TEST(Bitmap, TooLargeSizesAreRefused) {
  TBitmap b;
  EXPECT_THROW(b.SetSize(kMaxBitmapSide + 1, 1), EOutOfResources);
  EXPECT_THROW(b.SetSize(40000, 40000), EOutOfResources);  // 4.8 GB at 24 bits
  EXPECT_TRUE(b.Empty());
}

TEST(BitmapFile, SaveAndLoadKeepEveryFormat) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(PixelFormatBits(f));
    TBitmap b(5, 3, f);
    b.SetPixel(0, 0, clBlack);
    b.SetPixel(4, 2, RGBColor(255, 0, 0));
    b.SetPixel(1, 1, RGBColor(0, 0, 255));
    b.XPelsPerMeter = 11811;
    b.YPelsPerMeter = 3780;
    const std::string file = SaveBmp(b);
    auto rp = LoadBmp(file);
    const TBitmap& r = *rp;
    EXPECT_EQ(r.PixelFormat(), f);
    EXPECT_EQ(r.Palette(), b.Palette());
    ASSERT_EQ(r.Width(), 5);
    ASSERT_EQ(r.Height(), 3);
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(r.ScanLine(y), b.ScanLine(y), r.Stride()), 0) << y;
    EXPECT_EQ(r.XPelsPerMeter, 11811);
    EXPECT_EQ(r.YPelsPerMeter, 3780);
  }
}

// A BMP written from a picture in another format is the file its converted
// copy gives, byte for byte: 32-bit pages of every row length written as
// 24-bit files (four pixels a step, the rest one by one, the padding zero),
// and a block boundary crossed by a tall picture.
TEST(BitmapFile, SaveToStreamAsWritesTheConvertedCopysFile) {
  struct Case {
    int32_t w, h;
    TPixelFormat from, to;
  };
  const Case cases[] = {
      {1, 3, pf32bit, pf24bit},  {3, 2, pf32bit, pf24bit}, {4, 2, pf32bit, pf24bit},
      {5, 2, pf32bit, pf24bit},  {7, 1, pf32bit, pf24bit}, {9, 4, pf32bit, pf24bit},
      {3, 90000, pf32bit, pf24bit},  // 1 MB blocks of 12-byte rows: several blocks
      {6, 2, pf24bit, pf24bit},  {6, 2, pf24bit, pf8bit},  {0, 0, pf32bit, pf24bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(PixelFormatBits(c.from)) +
                 " bits as " + std::to_string(PixelFormatBits(c.to)));
    TBitmap page(c.w, c.h, c.from);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < page.Stride(); ++x) page.ScanLine(y)[x] = static_cast<uint8_t>(31 * x + 7 * y + 3);
    page.XPelsPerMeter = page.YPelsPerMeter = 11811;
    TBitmap copy;
    copy.AssignAs(page, c.to);
    TMemoryStream got;
    page.SaveToStreamAs(got, c.to);
    EXPECT_EQ(got.Bytes(), SaveBmp(copy));
    EXPECT_EQ(page.PixelFormat(), c.from);  // the picture itself is left as it was
  }
}

TEST(Bitmap, RecreateWritesEveryByteOnceAndKeepsNothing) {
  TBitmap b(5, 5, pf8bit);
  b.AlphaFormat = afPremultiplied;
  b.Recreate(3, 2, pf32bit, 0xFF);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
  EXPECT_EQ(b.AlphaFormat, afIgnored);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel(x, y), clWhite);
  b.Recreate(4, 1, pf24bit, 0);
  EXPECT_EQ(b.Stride(), 12);
  EXPECT_EQ(b.GetPixel(3, 0), clBlack);
  EXPECT_THROW(b.Recreate(2, 2, pf8bit, 0), EInvalidGraphic);
  EXPECT_THROW(b.Recreate(kMaxBitmapSide + 1, 1, pf32bit, 0), EOutOfResources);
}

TEST(BitmapFile, SaveToFileReplacesTheTargetWhole) {
  const std::u16string name = GetTempPath() + u"corvane_bitmap_" + Utf8ToUtf16(std::to_string(::getpid())) + u".bmp";
  TBitmap b(3, 2, pf24bit);
  b.SetPixel(2, 1, RGBColor(9, 8, 7));
  b.SaveToFile(name);
  TBitmap r;
  r.LoadFromFile(name);
  EXPECT_EQ(r.GetPixel(2, 1), RGBColor(9, 8, 7));
  // No temporary file is left beside the target.
  EXPECT_NE(::access(Utf16ToUtf8(name).c_str(), F_OK), -1);
  EXPECT_EQ(::access(Utf16ToUtf8(name + u".~tmp").c_str(), F_OK), -1);
  ::unlink(Utf16ToUtf8(name).c_str());
  EXPECT_THROW(r.LoadFromFile(name), EFOpenError);
}

TEST(BitmapFile, TwentyFourBitFileIsBottomUpWithResolutionAt38And42) {
  TBitmap b(2, 2, pf24bit);
  b.SetPixel(0, 0, RGBColor(1, 2, 3));  // top-left
  b.XPelsPerMeter = 11811;
  b.YPelsPerMeter = 11811;
  const std::string f = SaveBmp(b);
  ASSERT_EQ(f.size(), 54u + 2 * 8);
  EXPECT_EQ(f.substr(38, 4), Le32(11811));
  EXPECT_EQ(f.substr(42, 4), Le32(11811));
  EXPECT_EQ(f.substr(10, 4), Le32(54));
  // The top row is written last.
  EXPECT_EQ(f.substr(54 + 8, 3), std::string("\x03\x02\x01", 3));
}

TEST(BitmapFile, ReadsCompressedBitfieldAndTopDownVariants) {
  const std::string pal2 = std::string("\0\0\0\0", 4) + std::string("\xFF\xFF\xFF\0", 4);
  std::string pal16;
  for (int i = 0; i < 16; ++i) pal16 += std::string(3, static_cast<char>(i * 16)) + '\0';
  std::string pal256;
  for (int i = 0; i < 256; ++i) pal256 += std::string(3, static_cast<char>(i)) + '\0';

  struct Case {
    const char* name;
    std::string file;
    TPixelFormat format;
    std::vector<std::vector<TColor>> rows;  // top-down
  };
  const TColor W = clWhite, K = clBlack;
  auto g = [](int v) { return RGBColor(v, v, v); };
  const Case cases[] = {
      {"1-bit bottom-up", MakeBmp(3, 2, 1, 0, pal2, std::string("\x40\0\0\0\xA0\0\0\0", 8)), pf1bit,
       {{W, K, W}, {K, W, K}}},
      {"8-bit top-down", MakeBmp(2, -2, 8, 0, pal256, std::string("\x01\x02\0\0\x03\x04\0\0", 8)), pf8bit,
       {{g(1), g(2)}, {g(3), g(4)}}},
      // RLE8: a run, an end of line, a delta skipping to (1, 2) of the file
      // (skipped pixels stay index 0), an absolute run of 3 (padded), end.
      {"RLE8",
       MakeBmp(4, 3, 8, 1, pal256,
               std::string("\x02\x05\x00\x00\x00\x02\x01\x01\x00\x03\x07\x08\x09\x00\x00\x01", 16)),
       pf8bit,
       {{K, g(7), g(8), g(9)}, {K, K, K, K}, {g(5), g(5), K, K}}},
      // RLE4: a run alternating two indexes, then an absolute run of 3.
      {"RLE4", MakeBmp(6, 1, 4, 2, pal16, std::string("\x03\x12\x00\x03\x45\x60\x00\x01", 8)), pf4bit,
       {{g(16), g(32), g(16), g(64), g(80), g(96)}}},
      // 16-bit 5-6-5 bit fields after a 40-byte header.
      {"16-bit 565", MakeBmp(2, 1, 16, 3, Le32(0xF800) + Le32(0x07E0) + Le32(0x001F), Le16(0xF800) + Le16(0x07E0)),
       pf16bit,
       {{RGBColor(255, 0, 0), RGBColor(0, 255, 0)}}},
      // 16-bit with no compression is 5-5-5.
      {"16-bit 555", MakeBmp(1, 1, 16, 0, "", Le16(0x7C00) + Le16(0)), pf15bit, {{RGBColor(255, 0, 0)}}},
      // 32-bit bit fields in another order than B,G,R.
      {"32-bit RGBX masks",
       MakeBmp(1, 1, 32, 3, Le32(0x000000FF) + Le32(0x0000FF00) + Le32(0x00FF0000), Le32(0x00302010)), pf24bit,
       {{RGBColor(0x10, 0x20, 0x30)}}},
      // V4 header whose masks carry 4-bit channels: 0xF scales to 255.
      {"V4 4-bit fields",
       MakeBmp(1, 1, 16, 3, "", Le16(0x0F00), 108, Le32(0x0F00) + Le32(0x00F0) + Le32(0x000F) + Le32(0)), pf24bit,
       {{RGBColor(255, 0, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bp = LoadBmp(c.file);
    const TBitmap& b = *bp;
    EXPECT_EQ(b.PixelFormat(), c.format);
    ASSERT_EQ(b.Height(), static_cast<int32_t>(c.rows.size()));
    ASSERT_EQ(b.Width(), static_cast<int32_t>(c.rows[0].size()));
    for (size_t y = 0; y < c.rows.size(); ++y)
      for (size_t x = 0; x < c.rows[y].size(); ++x)
        EXPECT_EQ(b.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)), c.rows[y][x]) << x << "," << y;
  }

  // A V5 32-bit picture with an alpha mask keeps straight alpha.
  const std::string masks = Le32(0x00FF0000) + Le32(0x0000FF00) + Le32(0x000000FF) + Le32(0xFF000000);
  auto ap = LoadBmp(MakeBmp(1, 1, 32, 3, "", Le32(0x80112233), 124, masks));
  const TBitmap& a = *ap;
  EXPECT_EQ(a.PixelFormat(), pf32bit);
  EXPECT_EQ(a.AlphaFormat, afDefined);
  const uint8_t px[4] = {0x33, 0x22, 0x11, 0x80};
  EXPECT_EQ(std::memcmp(a.ScanLine(0), px, 4), 0);
}

TEST(BitmapFile, BadFilesRaiseAndLeaveTheBitmapAlone) {
  const std::string cases[] = {
      "BM",
      std::string(60, 'x'),
      MakeBmp(0, 1, 24, 0, "", ""),                     // no width
      MakeBmp(1, 1, 24, 0, "", "", 64),                 // header size of no known kind
      MakeBmp(1, 1, 7, 0, "", std::string(4, '\0')),    // odd bit count
      MakeBmp(1, 1, 24, 4, "", ""),                     // embedded JPEG
      MakeBmp(1, 1, 8, 2, "", ""),                      // RLE4 on 8 bits
      MakeBmp(100000, 100000, 1, 0, "", ""),            // beyond the byte cap
      MakeBmp(8193, 8192, 32, 0, "", ""),               // 32-bit, one column past 256 MiB
      MakeBmp(1, -2147483647 - 1, 24, 0, "", ""),       // height that has no positive twin
  };
  for (const std::string& c : cases) {
    TBitmap b(2, 2, pf8bit);
    TMemoryStream m;
    m.SetBytes(c);
    EXPECT_THROW(b.LoadFromStream(m), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
  }
  // The cap is on the bitmap's bytes: a one-bit scan of 8200 x 8200 pixels
  // (past 2^26 pixels) loads.
  {
    auto scan = LoadBmp(MakeBmp(8200, -8200, 1, 0, Le32(0) + Le32(0xFFFFFF), std::string(1028, '\xF0')));
    EXPECT_EQ(scan->PixelFormat(), pf1bit);
    EXPECT_EQ(scan->Height(), 8200);
    EXPECT_EQ(scan->GetPixel(0, 0), clWhite);
    EXPECT_EQ(scan->GetPixel(4, 0), clBlack);
  }
  // Missing pixel data is not an error: the rows that are there load.
  auto tp = LoadBmp(MakeBmp(1, 2, 24, 0, "", std::string("\x01\x02\x03\0", 4)));
  const TBitmap& t = *tp;
  EXPECT_EQ(t.GetPixel(0, 1), RGBColor(3, 2, 1));
  EXPECT_EQ(t.GetPixel(0, 0), clBlack);
}

TEST(Stretch, NearestAndHalftone) {
  TBitmap src(4, 2, pf24bit);
  // Columns of 0, 100, 200, 40 on the top row, 255 on the bottom row.
  const int top[4] = {0, 100, 200, 40};
  for (int x = 0; x < 4; ++x) {
    src.SetPixel(x, 0, RGBColor(top[x], top[x], top[x]));
    src.SetPixel(x, 1, clWhite);
  }
  {
    // Halftone 2:1 averages each 2x2 block exactly.
    TBitmap d(2, 1, pf24bit);
    StretchDraw(d, Rect(0, 0, 2, 1), src, smHalftone);
    EXPECT_EQ(GetRValue(d.GetPixel(0, 0)), (0 + 100 + 255 * 2 + 2) / 4);
    EXPECT_EQ(GetRValue(d.GetPixel(1, 0)), (200 + 40 + 255 * 2 + 2) / 4);
  }
  {
    // Halftone 4 -> 3 columns: each cell covers 4/3 source columns, the
    // middle one [1.333, 2.667).
    TBitmap d(3, 1, pf24bit);
    StretchDraw(d, Rect(0, 0, 3, 1), src, Rect(0, 0, 4, 1), smHalftone);
    EXPECT_EQ(GetRValue(d.GetPixel(1, 0)), 150);  // (100 * 2/3 + 200 * 2/3) / (4/3)
    EXPECT_EQ(GetRValue(d.GetPixel(0, 0)), 25);   // (0 * 1 + 100 * 1/3) / (4/3)
  }
  {
    // Nearest 2x enlargement replicates pixels; the part outside the target
    // is clipped; a 32-bit target gets alpha 255.
    TBitmap d(5, 3, pf32bit);
    d.Fill(RGBColor(1, 2, 3));
    StretchDraw(d, Rect(-2, 0, 6, 4), src, smNearest);
    EXPECT_EQ(d.GetPixel(0, 0), RGBColor(100, 100, 100));
    EXPECT_EQ(d.GetPixel(1, 0), RGBColor(100, 100, 100));
    EXPECT_EQ(d.GetPixel(2, 1), RGBColor(200, 200, 200));
    EXPECT_EQ(d.GetPixel(4, 2), clWhite);
    EXPECT_EQ(d.ScanLine(2)[3], 255);
  }
  {
    // A palette source stretches like its 24-bit form; a palette target is refused.
    TBitmap p(1, 1, pf1bit);
    TBitmap d(3, 3, pf24bit);
    StretchDraw(d, Rect(0, 0, 3, 3), p, smHalftone);
    EXPECT_EQ(d.GetPixel(1, 1), clWhite);
    EXPECT_THROW(StretchDraw(p, Rect(0, 0, 1, 1), d, smNearest), EInvalidGraphic);
  }
  {
    // A one-bit checkerboard halved: every cell the mean of black and white.
    TBitmap p(4, 2, pf1bit);
    p.SetPalette({RGBQuad(0, 0, 0), RGBQuad(255, 255, 255)});
    p.ScanLine(0)[0] = 0xA0;  // 1 0 1 0
    p.ScanLine(1)[0] = 0x50;  // 0 1 0 1
    TBitmap d(2, 1, pf24bit);
    StretchDraw(d, Rect(0, 0, 2, 1), p, smHalftone);
    EXPECT_EQ(d.GetPixel(0, 0), RGBColor(128, 128, 128));
    EXPECT_EQ(d.GetPixel(1, 0), RGBColor(128, 128, 128));
  }
}

TEST(Stretch, WideRowsShownTallAreReducedOnce) {
  // A row of 4 pixels over 2 rows (0, 100, 200, 40 and white) shown as 2
  // columns of 6 rows: each source row is asked for once, not once per
  // target row, and every target row keeps the average of its source cells.
  TBitmap src(4, 2, pf32bit);
  src.AlphaFormat = afDefined;
  const int top[4] = {0, 100, 200, 40};
  for (int x = 0; x < 4; ++x) {
    uint8_t* p = src.ScanLine(0) + 4 * x;
    p[0] = p[1] = p[2] = static_cast<uint8_t>(top[x]), p[3] = 255;
    p = src.ScanLine(1) + 4 * x;
    p[0] = p[1] = p[2] = 255, p[3] = static_cast<uint8_t>(x < 2 ? 0 : 255);
  }
  TBitmap d(2, 6, pf32bit);
  int asked = 0;
  StretchDrawRows(d, Rect(0, 0, 2, 6), Rect(0, 0, 4, 2), 4, true, [&](int32_t Y) {
    ++asked;
    return src.ScanLine(Y);
  });
  EXPECT_EQ(asked, 2);
  // Rows 0..2 lie on the first source row, 3..5 on the second.
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(d.ScanLine(y)[0], 50) << y;
    EXPECT_EQ(d.ScanLine(y)[4], 120) << y;
    EXPECT_EQ(d.ScanLine(y + 3)[3], 0) << y;
    EXPECT_EQ(d.ScanLine(y + 3)[7], 255) << y;
  }
  // The same through a bitmap: a 4 x 1 row as 2 x 3.
  TBitmap row(4, 1, pf24bit), tall(2, 3, pf24bit);
  for (int x = 0; x < 4; ++x) row.SetPixel(x, 0, RGBColor(top[x], top[x], top[x]));
  StretchDraw(tall, Rect(0, 0, 2, 3), row, smHalftone);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(tall.GetPixel(0, y), RGBColor(50, 50, 50));
    EXPECT_EQ(tall.GetPixel(1, y), RGBColor(120, 120, 120));
  }
}

TEST(BitmapCairo, SurfaceAndPixmanImageShareThePixels) {
  TBitmap b(4, 3, pf32bit);
  cairo_surface_t* s = CreateBitmapSurface(b);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 1, 1, 2, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  EXPECT_EQ(b.GetPixel(1, 1), RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(0, 1), clWhite);
  const uint8_t red[4] = {0, 0, 255, 255};
  EXPECT_EQ(std::memcmp(b.ScanLine(1) + 8, red, 4), 0);

  // pixman composites the 32-bit picture into a 24-bit one in place.
  TBitmap t(4, 3, pf24bit);
  pixman_image_t* from = CreateBitmapPixmanImage(b);
  pixman_image_t* to = CreateBitmapPixmanImage(t);
  pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, 4, 3);
  pixman_image_unref(from);
  pixman_image_unref(to);
  EXPECT_EQ(t.GetPixel(2, 1), RGBColor(255, 0, 0));
  EXPECT_EQ(t.GetPixel(3, 2), clWhite);

  TBitmap straight(1, 1, pf32bit);
  straight.AlphaFormat = afDefined;
  EXPECT_THROW(CreateBitmapSurface(straight), EInvalidGraphic);
  TBitmap narrow(1, 1, pf24bit);
  EXPECT_THROW(CreateBitmapSurface(narrow), EInvalidGraphic);
}

TEST(GraphicObjects, LiveBitmapsAreCountedAndOtherKindsAreNot) {
  const int32_t before = plat::GetGuiResources(plat::GR_GDIOBJECTS);
  {
    plat::TBitmap a;
    plat::TBitmap b(10, 10, plat::pf32bit);
    auto c = std::make_unique<plat::TBitmap>(4, 4);
    EXPECT_EQ(plat::GetGuiResources(plat::GR_GDIOBJECTS), before + 3);
    c.reset();
    EXPECT_EQ(plat::GetGuiResources(plat::GR_GDIOBJECTS), before + 2);
    // A size that cannot be had leaves no bitmap behind.
    EXPECT_ANY_THROW(plat::TBitmap((1 << 20) + 1, 4));
    EXPECT_EQ(plat::GetGuiResources(plat::GR_GDIOBJECTS), before + 2);
  }
  EXPECT_EQ(plat::GetGuiResources(plat::GR_GDIOBJECTS), before);
  EXPECT_EQ(plat::GetGuiResources(1), 0);
}

