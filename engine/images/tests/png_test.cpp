// PNG reader and writer: chunk reading, pass-through, decoding paths,
// damaged data, header caps, resolution, and the writer's chunks.
#include "engine/images/CorvanePNG.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/images/ImageLimits.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

// Casting to char keeps the low eight bits of each shift, so the highest byte comes first, as PNG
// stores its numbers. The braces build the string from a character list, so zero bytes stay in it.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length field counts the data alone, while the CRC covers type and data. A chunk is therefore
// 12 bytes longer than its data, which the position checks below depend on.
std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(PNGCrc32(body.data(), body.size()));
}

// The two zeros are the compression and filter methods. The data is 13 bytes, so the whole chunk
// takes 25, the number added to the 8 signature bytes in expected positions.
std::string Ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  return Chunk("IHDR", Be32(w) + Be32(h) + std::string{static_cast<char>(depth), static_cast<char>(type), 0, 0,
                                                        static_cast<char>(interlace)});
}

const std::string kSig = "\x89PNG\r\n\x1a\n";

// Cases that need a missing signature or a file that stops early join their chunks by hand
// instead.
std::string Png(const std::string& chunks) { return kSig + chunks + Chunk("IEND", ""); }

// Reader options such as ScanOnly or Reduce16BitColor must be set before this call, since the
// whole read happens inside it.
void Load(TPNGReader& r, const std::string& bytes) {
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  r.LoadFromStream(m);
}

std::string Fixture(const char* name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/pictures/" + name);
}

TEST(PNGReader, PassThroughKeepsTheIdatData) {
  // Two IDAT chunks: ColorData is both joined, unchanged.
  const std::string z = FlateCompressText(std::string("\0\1\2\3\0\4\5\6", 8));
  // One RGB pixel per row makes 1 filter byte + 3 samples, so two rows are the 8 bytes compressed
  // above. The split after 5 bytes falls inside the zlib stream, so neither chunk can be inflated
  // alone.
  const std::string file = Png(Ihdr(1, 2, 8, 2) + Chunk("IDAT", z.substr(0, 5)) + Chunk("IDAT", z.substr(5)));
  TPNGReader r;
  Load(r, file);
  EXPECT_TRUE(r.PassThrough);
  EXPECT_EQ(r.ColorData, z);
  EXPECT_EQ(r.ColorBits, 8);
  EXPECT_TRUE(r.AlphaData.empty());
  // The position is that of the chunk's length field, right after signature and IHDR: 33.
  EXPECT_EQ(r.FirstIDATPosition, 8 + 25);

  // 16-bit with the reduction asked for is decoded and comes out at 8 bits.
  const std::string z16 = FlateCompressText(std::string("\0\x12\x34\x56\x78\x9a\xbc", 7));
  TPNGReader r16;
  r16.Reduce16BitColor = true;
  Load(r16, Png(Ihdr(1, 1, 16, 2) + Chunk("IDAT", z16)));
  EXPECT_FALSE(r16.PassThrough);
  EXPECT_EQ(r16.ColorBits, 8);
  // Each sample keeps its high byte: 0x1234 gives 0x12. The leading filter byte is gone too,
  // because decoded rows are stored without it, unlike passed-through data.
  EXPECT_EQ(FlateDecompressText(r16.ColorData), "\x12\x56\x9a");
}

TEST(PNGReader, AlphaIsSplitFromColour) {
  TPNGReader r;
  Load(r, Fixture("rgba16_adam7.png"));
  ASSERT_FALSE(r.ColorData.empty());
  EXPECT_EQ(r.ColorBits, 16);
  // 30 pixels with three 2-byte colour samples each make 180 bytes; the alpha plane has one 2-byte
  // sample per pixel, 60 bytes. Neither has room for filter bytes.
  EXPECT_EQ(FlateDecompressText(r.ColorData).size(), 5u * 6 * 6);
  EXPECT_EQ(FlateDecompressText(r.AlphaData).size(), 5u * 6 * 2);

  TPNGReader reduced;
  reduced.Reduce16BitColor = reduced.Reduce16BitAlpha = true;
  Load(reduced, Fixture("rgba16_adam7.png"));
  EXPECT_EQ(reduced.AlphaBits, 8);
  const std::string wide = FlateDecompressText(r.AlphaData), narrow = FlateDecompressText(reduced.AlphaData);
  ASSERT_EQ(narrow.size(), 5u * 6);
  // 16-bit samples are stored high byte first, so byte 2 * i of the wide plane is the one the
  // reduction must keep.
  for (size_t i = 0; i < narrow.size(); ++i) EXPECT_EQ(narrow[i], wide[2 * i]) << i;
}

TEST(PNGReader, InterlacedOneBitRowsKeepEveryPixelInItsBit) {
  TPNGReader r;
  Load(r, Fixture("grey1_adam7_wide.png"));
  const std::string rows = FlateDecompressText(r.ColorData);
  // 3000 one-bit pixels pack into 375 bytes per row.
  ASSERT_EQ(rows.size(), 3u * 375);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3000; x += 37) {
      // The leftmost pixel sits in the top bit: x = 37 is in byte 4, bit 2. As the step of 37 is
      // odd, the samples pass through all eight bit positions instead of testing the same one each
      // time.
      const bool set = (static_cast<uint8_t>(rows[y * 375 + x / 8]) >> (7 - x % 8)) & 1;
      EXPECT_EQ(set, (x * 7 + y * 3) % 5 == 0) << x << "," << y;
    }
}

TEST(PNGReader, DamagedDataKeepsWhatIsSound) {
  // Data ending after two rows: the other four decode white and opaque.
  {
    TPNGReader r;
    Load(r, Fixture("rgba8_cut.png"));
    const std::string color = FlateDecompressText(r.ColorData), alpha = FlateDecompressText(r.AlphaData);
    // The picture is 4 x 6, so a row takes 12 colour bytes and 4 alpha bytes. Two sound rows end
    // at colour offset 24 and alpha offset 8; the 48 and 16 bytes after them are the fill.
    ASSERT_EQ(color.size(), 6u * 12);
    EXPECT_EQ(static_cast<uint8_t>(color[12 + 3]), 10);  // row 1, pixel 1, red
    EXPECT_EQ(color.substr(24), std::string(48, '\xFF'));
    EXPECT_EQ(alpha.substr(0, 4), std::string(4, '\xC8'));
    EXPECT_EQ(alpha.substr(8), std::string(16, '\xFF'));
    // Data that merely ends early is not reported as a CRC error.
    EXPECT_FALSE(r.CRCError);
  }
  // A chunk with a wrong CRC stops reading; the rows before it decode.
  {
    TPNGReader r;
    Load(r, Fixture("rgba8_badcrc.png"));
    EXPECT_TRUE(r.CRCError);
    const std::string color = FlateDecompressText(r.ColorData);
    ASSERT_EQ(color.size(), 6u * 12);
    EXPECT_EQ(static_cast<uint8_t>(color[12 + 4]), 20);  // row 1 decoded
    EXPECT_EQ(color.substr(24), std::string(48, '\xFF'));
  }
}

TEST(PNGReader, UnusableHeadersDecodeNothing) {
  const std::string idat = Chunk("IDAT", FlateCompressText(std::string(4, '\0')));
  // HeaderRejected separates headers refused for their size, depth or interlace values from files
  // that fail otherwise, such as a missing signature or a zero width. In the inflated-bytes case a
  // row is 4 * kPNGMaxSide + 1 bytes (RGBA plus filter byte); dividing the cap by that and adding
  // 1 gives the first height that exceeds it.
  struct Case {
    const char* name;
    std::string file;
    bool rejected;  // refused by the caps or the format's rules
  } cases[] = {
      {"first chunk is not IHDR", Png(Chunk("tEXt", "a") + Ihdr(1, 1, 8, 0) + idat), false},
      {"no signature", "GIF89a" + Ihdr(1, 1, 8, 0) + idat, false},
      {"zero width", Png(Ihdr(0, 1, 8, 0) + idat), false},
      {"filter method 1", Png(Chunk("IHDR", Be32(1) + Be32(1) + std::string{8, 0, 0, 1, 0}) + idat), false},
      {"width one past the cap", Png(Ihdr(kPNGMaxSide + 1, 1, 8, 6) + idat), true},
      {"inflated bytes past the cap",
       Png(Ihdr(kPNGMaxSide, static_cast<uint32_t>(kPNGMaxDecodedBytes / (4 * kPNGMaxSide + 1) + 1), 8, 6) + idat),
       true},
      // 9000 x 8000 is fine in itself, but 4 bytes cannot inflate to 72 MB
      {"a few bytes asking for a big picture", Png(Ihdr(9000, 8000, 8, 0) + idat), true},
      {"width beyond 2^31", Png(Ihdr(0x80000001u, 1, 8, 6) + idat), true},
      {"bit depth 3", Png(Ihdr(1, 1, 3, 0) + idat), true},
      {"RGB at 4 bits", Png(Ihdr(1, 1, 4, 2) + idat), true},
      {"interlace method 2", Png(Ihdr(1, 1, 8, 6, 2) + idat), true},
      {"chunk length past the end", kSig + Ihdr(1, 1, 8, 0) + Be32(1000) + "IDAT" + "xx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPNGReader r;
    Load(r, c.file);
    EXPECT_TRUE(r.ColorData.empty());
    EXPECT_EQ(r.HeaderRejected, c.rejected);
  }
  // At the caps a picture is still read (grey, so its data passes through).
  TPNGReader atCap;
  // A grey row is one byte per pixel plus the filter byte, so this is the largest height whose
  // rows still fit in kPNGRatioCheckedBytes. The tiny IDAT is then accepted, although the 9000 x
  // 8000 case above is refused with the same data.
  const auto h = static_cast<uint32_t>(kPNGRatioCheckedBytes / (kPNGMaxSide + 1));
  Load(atCap, Png(Ihdr(static_cast<uint32_t>(kPNGMaxSide), h, 8, 0) + idat));
  EXPECT_FALSE(atCap.HeaderRejected);
  EXPECT_FALSE(atCap.ColorData.empty());
}

TEST(PNGReader, BigPhotoWithItsDataLoads) {
  // 9000 x 8000 (72 megapixels) with all its rows: a camera picture, read.
  const std::string rows(size_t{8000} * 9001, '\0');
  TPNGReader r;
  // The header equals that of the refused case above; only the amount of compressed data differs,
  // so the two tests together pin the ratio check from both sides.
  Load(r, Png(Ihdr(9000, 8000, 8, 0) + Chunk("IDAT", FlateCompressText(rows))));
  EXPECT_FALSE(r.HeaderRejected);
  EXPECT_FALSE(r.ColorData.empty());
}

TEST(PNGReader, ResolutionFromPhys) {
  // Unit 1 means pixels per metre, converted by x 0.0254 and cut to a whole number: 3780 gives
  // 96.01, so 96, and 11811 gives 299.9994, so 299. Unit 0 carries only a ratio: X stays 96 and Y
  // becomes 96 * 1 / 2 = 48. A zero in either field resets both to 96.
  auto phys = [](uint32_t x, uint32_t y, char unit) { return Chunk("pHYs", Be32(x) + Be32(y) + unit); };
  struct Case {
    std::string chunk;
    int32_t dpiX, dpiY;
  } cases[] = {
      {phys(3780, 3780, 1), 96, 96},
      {phys(11811, 11811, 1), 299, 299},
      {phys(2, 1, 0), 96, 48},
      {phys(0, 5000, 1), 96, 96},
      {phys(5000, 0, 0), 96, 96},
      {"", 96, 96},
      // A count this large wraps in 32-bit arithmetic.
      {phys(0xFFFFFFFF, 100000000, 1), 109092169, 2540000},
  };
  for (const Case& c : cases) {
    TPNGReader r;
    r.ScanOnly = true;
    // The file has no IDAT at all; a scan still has to deliver the resolution.
    Load(r, Png(Ihdr(1, 1, 8, 0) + c.chunk));
    EXPECT_EQ(r.DpiX, c.dpiX);
    EXPECT_EQ(r.DpiY, c.dpiY);
  }
}

TEST(PNGReader, ScanOnlyNotesChunkPositions) {
  const std::string plte = Chunk("PLTE", std::string("\x01\x02\x03\xAB\xCD\xEF", 6));
  const std::string trns = Chunk("tRNS", std::string("\x00", 1));
  const std::string idat = Chunk("IDAT", FlateCompressText(std::string(2, '\0')));
  const std::string file = Png(Ihdr(1, 1, 8, 3) + plte + trns + idat);
  TPNGReader r;
  r.ScanOnly = true;
  Load(r, file);
  // The palette position points at the chunk's data, past length and type (41), whereas the next
  // two point at the start of their chunks: 51 and 64.
  EXPECT_EQ(r.PalettePosition, 8 + 25 + 8);
  EXPECT_EQ(r.TransparencyPosition, 8 + 25 + static_cast<int32_t>(plte.size()));
  EXPECT_EQ(r.FirstIDATPosition, r.TransparencyPosition + static_cast<int32_t>(trns.size()));
  EXPECT_TRUE(r.ImageData.empty());
  EXPECT_TRUE(r.ColorData.empty());
  EXPECT_EQ(r.PaletteCount, 2);
  std::string cs;
  r.GetIndexedColorSpace(cs);
  // The number after the base space is the highest index, one less than PaletteCount.
  EXPECT_EQ(cs, "/DeviceRGB 1<010203ABCDEF>");
}

TEST(PNGWriter, ChunksRowsAndAlpha) {
  plat::TBitmap b(3, 2, plat::pf8bit);  // converted to 24 bits by the writer
  b.SetPixel(0, 0, plat::RGBColor(255, 0, 0));
  // The stream must be rewound because saving leaves its position at the end. The lambda returns a
  // copy of the bytes, so they outlive the local stream.
  auto readBack = [](TPNGWriter& w, TPNGReader& r) {
    plat::TMemoryStream m;
    w.SaveToStream(m);
    m.SetPosition(0);
    r.LoadFromStream(m);
    return m.Bytes();
  };
  {
    TPNGWriter w(b);
    TPNGReader r;
    const std::string file = readBack(w, r);
    EXPECT_EQ(file.find("pHYs"), std::string::npos);  // no resolution set: no pHYs
    EXPECT_EQ(r.ColorType, 2);
    const std::string rows = FlateDecompressText(r.ImageData);
    // Each of the two rows is a filter byte plus three RGB pixels, 10 bytes. ImageData still holds
    // the filter bytes, so the red pixel starts at offset 1.
    ASSERT_EQ(rows.size(), 2u * (1 + 3 * 3));
    EXPECT_EQ(rows.substr(0, 4), std::string("\0\xFF\0\0", 4));
  }
  // Dots per inch are divided by 0.0254 and rounded up: 300 gives 11811.02, so 11812. Rounding
  // down would make the reader, which truncates, report 299 instead of 300.
  for (auto [dpi, n] : {std::pair{96, 3780u}, std::pair{300, 11812u}}) {
    TPNGWriter w(b);
    w.SetResolution(dpi);
    TPNGReader r;
    const std::string file = readBack(w, r);
    const size_t at = file.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    // The search finds the chunk type, so its 9 data bytes start 4 further on: X, Y, then unit 1
    // for metres.
    EXPECT_EQ(file.substr(at + 4, 9), Be32(n) + Be32(n) + '\1');
  }
  {
    // A 2x1 alpha picture spread over 3x2 pixels by nearest index; inverted.
    plat::TBitmap a(2, 1, plat::pf24bit);
    a.SetPixel(0, 0, plat::RGBColor(0, 0, 10));
    a.SetPixel(1, 0, plat::RGBColor(0, 0, 250));
    TPNGWriter w(b);
    w.SetAlpha(&a, true);
    TPNGReader r;
    readBack(w, r);
    EXPECT_EQ(r.ColorType, 6);
    // Columns 0, 1, 2 map to source columns 0, 0, 1 (x * 2 / 3), and both rows to the single
    // source row. Inversion turns the blue values 10 and 250 into 245 (F5) and 5.
    EXPECT_EQ(FlateDecompressText(r.AlphaData), std::string("\xF5\xF5\x05\xF5\xF5\x05", 6));
  }
  EXPECT_EQ(b.PixelFormat(), plat::pf8bit);  // the caller's bitmap is untouched
}

}  // namespace
}  // namespace engine
