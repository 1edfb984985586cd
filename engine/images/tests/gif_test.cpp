// GIF decoder and writer: block parsing and drawing (background, clipping,
// interlacing, transparency, bad tables and code sizes), the quantizer, the
// LZW encoder and its hash table.
#include "engine/images/CorvaneGIF.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/CorvaneFilters.h"
#include "engine/images/ImageLimits.h"

namespace engine {
namespace {

std::string Word(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// LZW data for the indexes with a clear code before each one, so the code
// width never grows: min code size, sub-blocks, terminator.
std::string CodeData(const std::vector<int>& indexes, int minCodeSize = 2) {
  const int width = minCodeSize + 1, clear = 1 << minCodeSize;
  std::vector<int> codes;
  for (int i : indexes) codes.push_back(clear), codes.push_back(i);
  codes.push_back(clear + 1);
  std::string bytes;
  uint32_t bucket = 0;
  int bits = 0;
  for (int c : codes) {
    bucket |= static_cast<uint32_t>(c) << bits;
    bits += width;
    while (bits >= 8) bytes += static_cast<char>(bucket & 0xFF), bucket >>= 8, bits -= 8;
  }
  if (bits > 0) bytes += static_cast<char>(bucket & 0xFF);
  std::string out(1, static_cast<char>(minCodeSize));
  for (size_t i = 0; i < bytes.size(); i += 255) {
    const std::string part = bytes.substr(i, 255);
    out += static_cast<char>(part.size());
    out += part;
  }
  return out + '\0';
}

// A global table of four colours: black, (10, 20, 30), red, blue.
std::string Screen(int w, int h, int background = 1) {
  return "GIF89a" + Word(w) + Word(h) + "\x81" + static_cast<char>(background) + '\0' +
         std::string("\0\0\0\x0A\x14\x1E\xFF\0\0\0\0\xFF", 12);
}

std::string Block(int left, int top, int w, int h, const std::string& data, char packed = 0) {
  return "," + Word(left) + Word(top) + Word(w) + Word(h) + packed + data;
}

std::string Control(int transparentIndex) {
  return std::string("!\xF9\x04\x01\0\0", 6) + static_cast<char>(transparentIndex) + '\0';
}

void Draw(const std::string& file, plat::TBitmap& b, bool keep = false) {
  plat::TMemoryStream m;
  m.SetBytes(file);
  TPDFGIFDecoder d;
  d.LoadFromStream(m);
  d.DrawToBitmap(b, keep);
}

TEST(GIFDecoder, DrawsBlocks) {
  const plat::TColor K = plat::clBlack, B = plat::RGBColor(10, 20, 30), R = plat::RGBColor(255, 0, 0),
                     U = plat::RGBColor(0, 0, 255), W = plat::clWhite;
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::vector<plat::TColor>> rows;
  } cases[] = {
      // The transparent index has no effect without the caller asking.
      {"block at its position with a control", Screen(3, 2) + Control(2) + Block(1, 0, 2, 1, CodeData({2, 3})) + ";",
       {{W, R, U}, {W, W, W}}},
      // Two indexes for a 2x2 block: the rest keeps the background colour.
      {"short data fills with the background", Screen(2, 2) + Block(0, 0, 2, 2, CodeData({2, 3})) + ";",
       {{R, U}, {B, B}}},
      {"block clipped at the screen edge", Screen(2, 2) + Block(1, 1, 2, 2, CodeData({2, 3, 2, 3})) + ";",
       {{W, W}, {W, R}}},
      // Data row 1 of a 2-row interlaced block is picture row 1.
      {"interlaced", Screen(1, 2) + Block(0, 0, 1, 2, CodeData({2, 3}), '\x40') + ";", {{R}, {U}}},
      // A local table of two entries: index 3 lies beyond it.
      {"index beyond the local table is black",
       Screen(2, 1) + Block(0, 0, 2, 1, std::string("\0\xFF\0\0\0\xFF", 6) + CodeData({1, 3}), '\x80') + ";",
       {{U, K}}},
      {"code size 12 draws no pixels", Screen(1, 1) + Block(0, 0, 1, 1, std::string("\x0C\x01\xFF\0", 4)) + ";",
       {{B}}},
      {"later blocks cover earlier ones",
       Screen(2, 1) + Block(0, 0, 2, 1, CodeData({2, 2})) + Block(1, 0, 1, 1, CodeData({3})) + ";", {{R, U}}},
      {"missing trailer and cut block", Screen(2, 1) + Block(0, 0, 2, 1, CodeData({3, 3}).substr(0, 3)), {{U, B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TBitmap b;
    Draw(c.file, b);
    EXPECT_EQ(b.PixelFormat(), plat::pf24bit);
    ASSERT_EQ(b.Height(), static_cast<int32_t>(c.rows.size()));
    ASSERT_EQ(b.Width(), static_cast<int32_t>(c.rows[0].size()));
    for (size_t y = 0; y < c.rows.size(); ++y)
      for (size_t x = 0; x < c.rows[y].size(); ++x)
        EXPECT_EQ(b.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)), c.rows[y][x]) << x << "," << y;
  }
}

TEST(GIFDecoder, TransparencyAsAlphaWhenAsked) {
  const std::string file = Screen(3, 1) + Control(2) + Block(0, 0, 2, 1, CodeData({2, 3})) + ";";
  plat::TBitmap b;
  Draw(file, b, true);
  ASSERT_EQ(b.PixelFormat(), plat::pf32bit);
  EXPECT_EQ(b.AlphaFormat, plat::afDefined);
  EXPECT_EQ(b.ScanLine(0)[3], 0);       // the transparent index
  EXPECT_EQ(b.ScanLine(0)[4 + 3], 255);  // blue, opaque
  EXPECT_EQ(b.ScanLine(0)[4], 255);
  EXPECT_EQ(b.ScanLine(0)[8 + 3], 0);  // not covered by any block
}

TEST(GIFDecoder, BadFilesParseToNothingOrStop) {
  struct Case {
    const char* name;
    std::string file;
    bool versionOK;
    size_t blocks;
    bool readError;
  } cases[] = {
      {"version 88a", "GIF88a" + Screen(1, 1).substr(6) + Block(0, 0, 1, 1, CodeData({1})), false, 0, false},
      {"not a GIF", "PNG", false, 0, false},
      {"control with size 5", Screen(1, 1) + "!\xF9\x05" + Block(0, 0, 1, 1, CodeData({1})), true, 0, true},
      {"control without terminator", Screen(1, 1) + std::string("!\xF9\x04\x01\0\0\x02\x07", 8), true, 0, true},
      {"comment skipped, junk skipped",
       Screen(1, 1) + std::string("!\xFE\x02hi\0", 6) + "zz" + Block(0, 0, 1, 1, CodeData({1})) + ";", true, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TMemoryStream m;
    m.SetBytes(c.file);
    TPDFGIFDecoder d;
    d.LoadFromStream(m);
    EXPECT_EQ(d.VersionOK, c.versionOK);
    EXPECT_EQ(d.Blocks.size(), c.blocks);
    EXPECT_EQ(d.ReadError, c.readError);
    if (!c.versionOK) {
      plat::TBitmap b(5, 5);
      d.DrawToBitmap(b);
      EXPECT_TRUE(b.Empty());
    }
  }
}

TEST(GIFDecoder, ScreenCap) {
  // 4096 x 4096 is the largest screen drawn; one row more draws nothing.
  for (int h : {4096, 4097}) {
    plat::TBitmap b;
    Draw(Screen(4096, h) + Block(0, 0, 1, 1, CodeData({2})) + ";", b);
    EXPECT_EQ(b.Empty(), h > 4096) << h;
    if (!b.Empty()) {
      EXPECT_EQ(b.GetPixel(0, 0), plat::RGBColor(255, 0, 0));
    }
  }
  static_assert(int64_t{4096} * 4096 == kGIFMaxScreenPixels);
}

TEST(GIFDecoder, EmptyScreensDrawNothing) {
  // A screen of no width or no height (a 15-byte 0 x 1 file first) gives
  // a bitmap of that size and paints none of its blocks.
  struct Case {
    int w, h;
    std::string tail;
  } cases[] = {
      {0, 1, std::string(",;", 2)},
      {0, 1, Block(0, 0, 1, 1, CodeData({2})) + ";"},
      {1, 0, Block(0, 0, 1, 1, CodeData({2})) + ";"},
      {0, 0, Block(0, 0, 4096, 4096, CodeData({2, 3})) + ";"},
      {0, 4096, Block(0, 4095, 2, 2, CodeData({2, 3, 2, 3}), '\x40') + ";"},
  };
  for (const Case& c : cases)
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (keep ? " with alpha" : ""));
      const std::string header = "GIF89a" + Word(c.w) + Word(c.h) + std::string("\0\0\0", 3);
      plat::TBitmap b;
      Draw(header + c.tail, b, keep);
      EXPECT_EQ(b.Width(), c.w);
      EXPECT_EQ(b.Height(), c.h);
    }
}

TEST(GIFDecoder, BlockPixelsAreCapped) {
  // Four blocks of 4096 x 4096 reach kGIFMaxTotalPixels; a fifth is dropped.
  std::string file = Screen(1, 1);
  for (int i = 0; i < 5; ++i) file += Block(0, 0, 4096, 4096, std::string("\x02\0", 2));
  plat::TMemoryStream m;
  m.SetBytes(file + ";");
  TPDFGIFDecoder d;
  d.LoadFromStream(m);
  static_assert(int64_t{4} * 4096 * 4096 == kGIFMaxTotalPixels);
  EXPECT_EQ(d.Blocks.size(), 4u);
  EXPECT_TRUE(d.BlocksCapped);
}

// The writer's output decoded by the engine's own LZW decoder in GIF mode.
std::string DecodeWritten(const std::string& gif, std::string& palette) {
  // Header 13, descriptor 10, local table 768, then the LZW block.
  palette = gif.substr(23, 768);
  size_t at = 23 + 768;
  const int minCode = static_cast<uint8_t>(gif[at++]);
  std::string data;
  while (at < gif.size() && gif[at] != 0) {
    const size_t n = static_cast<uint8_t>(gif[at]);
    data += gif.substr(at + 1, n);
    at += 1 + n;
  }
  TPDFLZWDecompressor lzw;
  lzw.FillOrder = 0;
  lzw.InitialCodeSize = minCode + 1;
  return lzw.DecodeText(data);
}

TEST(GIFWriter, OneColourPage) {
  plat::TBitmap page(5, 3, plat::pf24bit);
  page.Fill(plat::RGBColor(12, 34, 56));
  TPDFGIFWriter w;
  w.SetBitmap(page);
  plat::TMemoryStream m;
  w.SaveToStream(m);
  const std::string& gif = m.Bytes();
  EXPECT_EQ(gif.substr(0, 13), "GIF87a" + Word(5) + Word(3) + std::string("\x70\0\0", 3));
  EXPECT_EQ(gif.substr(13, 10), "," + Word(0) + Word(0) + Word(5) + Word(3) + "\x87");
  std::string palette;
  EXPECT_EQ(DecodeWritten(gif, palette), std::string(15, '\0'));
  EXPECT_EQ(palette.substr(0, 3), "\x0C\x22\x38");
  EXPECT_EQ(palette.substr(3), std::string(765, '\0'));
  // Minimum code size 8, a sub-block size, then the clear code 256 in 9
  // bits, least significant first: a zero byte, then bit 0 of the next set.
  const size_t lzw = 23 + 768;
  EXPECT_EQ(gif[lzw], 8);
  EXPECT_EQ(gif[lzw + 2], 0);
  EXPECT_EQ(gif[lzw + 3] & 1, 1);
  EXPECT_EQ(gif.back(), ';');
}

TEST(GIFWriter, NoisyPictureRoundTripsWithoutChangingTheCaller) {
  // 200 x 150 pixels of 200 colours: the LZW table fills and clears many
  // times; the colours are exact leaves of the octree.
  plat::TBitmap page(200, 150, plat::pf32bit);
  std::mt19937 rng(5);
  std::vector<plat::TColor> colours;
  for (int i = 0; i < 200; ++i) colours.push_back(plat::RGBColor(i, (i * 37) & 0xFF, (i * 91) & 0xFF));
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) page.SetPixel(x, y, colours[rng() % colours.size()]);
  TPDFGIFWriter w;
  w.SetBitmap(page);
  EXPECT_EQ(page.PixelFormat(), plat::pf32bit);
  plat::TMemoryStream m;
  w.SaveToStream(m);
  std::string palette;
  const std::string indexes = DecodeWritten(m.Bytes(), palette);
  ASSERT_EQ(indexes.size(), 200u * 150);
  int wrong = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const auto i = static_cast<uint8_t>(indexes[y * 200 + x]);
      const plat::TColor c = plat::RGBColor(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
      wrong += c != page.GetPixel(x, y);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(GIFWriter, QuantizerReducesToTheLimit) {
  // 4096 distinct colours reduce to at most 256 leaves; each palette entry
  // is the mean of the colours folded into it.
  plat::TBitmap page(64, 64, plat::pf24bit);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) page.SetPixel(x, y, plat::RGBColor(x * 4, y * 4, (x ^ y) * 4));
  TColorQuantizer q(256, 8);
  auto out = q.ProcessImage(page);
  EXPECT_LE(q.LeafCount, 256);
  EXPECT_EQ(out->PixelFormat(), plat::pf8bit);
  EXPECT_EQ(out->Palette().size(), 256u);
  int64_t error = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const plat::TColor a = page.GetPixel(x, y), b = out->GetPixel(x, y);
      error += std::abs(plat::GetRValue(a) - plat::GetRValue(b)) + std::abs(plat::GetGValue(a) - plat::GetGValue(b));
    }
  EXPECT_LT(error / (64 * 64), 24);
}

TEST(GIFWriter, HashTableFindsWhatWasInserted) {
  THashTable t;
  // Keys whose first slots collide (slot 0, 1 and one that wraps below 0).
  std::vector<uint32_t> keys;
  for (uint32_t k = 0; keys.size() < 3000; k += 7) keys.push_back(k);
  for (size_t i = 0; i < keys.size(); ++i) t.Insert(keys[i], static_cast<uint32_t>(258 + i % 3800));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(t.Lookup(keys[i]), static_cast<int32_t>(258 + i % 3800));
  EXPECT_EQ(t.Lookup(1), -1);
  t.Clear();
  EXPECT_EQ(t.Lookup(keys[0]), -1);
}

}  // namespace
}  // namespace engine
