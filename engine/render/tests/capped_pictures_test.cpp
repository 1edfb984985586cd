// Pictures at and past the size caps, checked against what will be held:
// a JPEG too large to decode whole is decoded at the scale it is shown at
// (and at the least scale that fits where the shown size is unknown), raw
// samples alike; a JBIG2 mask of 319 million pixels (40 MB at a bit a
// pixel) masks its picture; a mask that cannot be had hides its picture;
// and a fax stencil of 65,536 columns is reduced while its rows come in,
// on the TIFF reader's road too. Compared with pdftoppm and mutool where
// they draw alike.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/images/tests/jbig2_test_writer.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/FaxFixture.h"
#include "engine/render/tests/PeerPages.h"
#include "engine/render/tests/ProbeRoads.h"
#include "platform/PlatTIFF.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;
using engine::TPDFImageDecoder;
using peerpages::Colour;
using peerpages::PagePDF;
using peerpages::StreamObject;

namespace {

using RGB = std::array<uint8_t, 3>;

struct Doc {
  engine::TPDFStream* Stream(const std::string& Dict, std::string Data) {
    auto* d = dynamic_cast<engine::TPDFDictionary*>(s.ParseText(Dict));
    EXPECT_NE(d, nullptr) << Dict;
    return s.NewStreamFromData(std::move(Data), d);
  }
  engine::TPDFStructure s;
};

// A baseline JPEG of W x H pixels, its rows made one at a time (a picture
// of this size is never held whole).
std::string StreamedJPEG(int W, int H, const std::function<RGB(int, int)>& Pixel) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(W);
  c.image_height = static_cast<JDIMENSION>(H);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(W) * 3);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const RGB p = Pixel(x, y);
      row[3 * x] = p[0], row[3 * x + 1] = p[1], row[3 * x + 2] = p[2];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

// The mean distance of two pages' bytes on 0..1 (1 when their sizes
// differ): the score the render sweeps use.
double Distance(const Colour& A, const Colour& B) {
  if (A.W != B.W || A.H != B.H || A.Px.empty()) return 1;
  double sum = 0;
  for (size_t i = 0; i < A.Px.size(); ++i) sum += std::abs(A.Px[i] - B.Px[i]);
  return sum / A.Px.size() / 255;
}

Colour ColourOfPPM(const fs::path& Path) {
  Colour c;
  EXPECT_TRUE(peerpages::ReadPPM(Path, c)) << Path;
  return c;
}

fs::path TempDir(const std::string& Name) {
  const fs::path d = fs::temp_directory_path() / ("capped_pictures_" + std::to_string(::getpid()) + "_" + Name);
  fs::create_directories(d);
  return d;
}

// Four quadrants of red, green, blue and a grey ramp: areas far larger than
// the boxes a page of it averages, so that every renderer's mean agrees.
RGB Quadrants(int X, int Y, int Side) {
  const bool right = X >= Side / 2, bottom = Y >= Side / 2;
  if (!right && !bottom) return {200, 30, 30};
  if (right && !bottom) return {30, 160, 60};
  if (!right) return {40, 60, 190};
  return {static_cast<uint8_t>(90 + 120 * (X - Side / 2) / (Side / 2)), 128, 128};
}

constexpr int kJPEGSide = 11600;  // 11,600 x 11,600 at 24 bits: just past the image size cap
constexpr int kPoints = 540;

}  // namespace

// An 11,600 x 11,600 JPEG shown 540 points square: its header allows a
// decode at an eighth, 1,450 x 1,450, which is what the page shows. Every
// road draws it as the reference tools do and says nothing.
TEST(CappedPictures, LargeJPEGIsDecodedAtTheScaleItIsShown) {
  const std::string jpeg =
      StreamedJPEG(kJPEGSide, kJPEGSide, [](int X, int Y) { return Quadrants(X, Y, kJPEGSide); });
  const std::string image = "/Type /XObject /Subtype /Image /Width " + std::to_string(kJPEGSide) + " /Height " +
                            std::to_string(kJPEGSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
  ASSERT_FALSE(TPDFImageDecoder::FitsSizeCap(kJPEGSide, kJPEGSide, 24)) << "the fixture must pass the cap whole";
  const std::string pdf = PagePDF(kPoints, kPoints, "q 540 0 0 540 0 0 cm /Im Do Q", {StreamObject(image, jpeg)});
  const fs::path dir = TempDir("jpeg");
  const fs::path file = dir / "page.pdf";
  std::ofstream(file, std::ios::binary) << pdf;

  int32_t refused = -1;
  std::string log;
  const auto page = rendertest::RenderPageOne(pdf, rendertest::ckDeviceContext, refused, &log);
  ASSERT_TRUE(page);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(log, "");
  const Colour ours = peerpages::ColourOf(*page);
  const auto references = peerpages::References(pdf, "large_jpeg");
  for (const auto& [tool, ref] : references) {
    SCOPED_TRACE(tool);
    EXPECT_LE(Distance(ours, ref), 0.02);
  }
  // The harness's roads all draw it and succeed.
  rendertest::ProbeRenderRoads(file, dir, "jpeg", [&](const std::string& Road, const rendertest::Grey& G) {
    SCOPED_TRACE(Road);
    ASSERT_EQ(G.W, kPoints);
    // The mean of the red quadrant's centre and of the ramp's middle.
    EXPECT_NEAR(G.P[135 * G.W + 135], (200 + 30 + 30) / 3.0, 8);
    EXPECT_NEAR(G.P[405 * G.W + 405], (150 + 128 + 128) / 3.0, 8);
  });

  // The decoder alone: at the size shown an eighth; where the shown size is
  // unknown (outputs that may be zoomed) the least scale under the cap, a
  // half, which the log says.
  Doc doc;
  for (const auto& [shown, side] : std::vector<std::pair<double, int32_t>>{{540, 1450}, {0, 5800}}) {
    SCOPED_TRACE("shown " + std::to_string(shown));
    TPDFImageDecoder d;
    d.ShownPixelsW = d.ShownPixelsH = shown;
    d.LoadFromObject(doc.Stream("<< " + image + " >>", jpeg));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    EXPECT_FALSE(d.Refused);
    EXPECT_EQ(d.Bitmap->GetWidth(), side);
    EXPECT_EQ(d.Bitmap->GetHeight(), side);
    EXPECT_EQ(d.DecodeLog.find("decoded at 1/2") != std::string::npos, shown == 0) << d.DecodeLog;
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// Raw samples past the cap at their own size are decoded at the least
// whole fraction that fits when the shown size is unknown, and at the
// fraction shown otherwise; past the samples such a decode may read, the
// picture is refused as before.
TEST(CappedPictures, RawSamplesPastTheCapAreDecodedReduced) {
  constexpr int kSide = 11700;
  std::string rows(static_cast<size_t>(kSide) * kSide, '\0');
  for (int y = 0; y < kSide; ++y)
    std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * kSide, kSide / 2, static_cast<char>(200));
  const std::string data = engine::FlateCompressText(rows);
  std::string().swap(rows);
  const std::string dict = "<< /Width " + std::to_string(kSide) + " /Height " + std::to_string(kSide) +
                           " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>";
  Doc doc;
  struct Case {
    double Shown;
    int32_t Side;
  };
  for (const Case c : {Case{0, 5850}, Case{300, 300}}) {
    SCOPED_TRACE("shown " + std::to_string(c.Shown));
    TPDFImageDecoder d;
    d.ShownPixelsW = d.ShownPixelsH = c.Shown;
    d.LoadFromObject(doc.Stream(dict, data));
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    ASSERT_FALSE(d.Refused);
    ASSERT_TRUE(d.Bitmap);
    EXPECT_EQ(d.Bitmap->GetWidth(), c.Side);
    const plat::TColor left = d.Bitmap->GetPixel(10, 10), right = d.Bitmap->GetPixel(c.Side - 10, c.Side - 10);
    EXPECT_EQ(plat::GetGValue(left), 200);
    EXPECT_EQ(plat::GetGValue(right), 0);
  }
  TPDFImageDecoder past;
  past.LoadFromObject(doc.Stream("<< /Width 40000 /Height 40000 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", "x"));
  EXPECT_TRUE(past.Refused);
  EXPECT_NE(past.RefusalLog.find("past the image size cap"), std::string::npos) << past.RefusalLog;
}

namespace {

using namespace jbig2test;

// A JBIG2 stream of one page W x H whose only region is a text region of
// the page's size placing a solid block of BW x BH at each position given
// (left, top): one symbol dictionary, one text region, as scanned maps
// come.
Bytes BlocksPage(uint32_t W, uint32_t H, int BW, int BH, const std::vector<std::pair<int, int>>& At) {
  Picture block(BW, BH);
  std::fill(block.Px.begin(), block.Px.end(), 1);
  Bytes dict;
  Put16(dict, 0);
  for (int i = 0; i < 4; ++i) {
    dict.push_back(static_cast<uint8_t>(kNominalATX[i]));
    dict.push_back(static_cast<uint8_t>(kNominalATY[i]));
  }
  Put32(dict, 1);
  Put32(dict, 1);
  {
    MQEncoder e;
    IATables ia(0);
    e.EncodeInt(ia.DH, BH);
    e.EncodeInt(ia.DW, BW);
    EncodeGeneric(e, block, 0, kNominalATX, kNominalATY);
    e.EncodeInt(ia.DW, 0, true);
    e.EncodeInt(ia.EX, 0);
    e.EncodeInt(ia.EX, 1);
    const Bytes c = e.Finish();
    dict.insert(dict.end(), c.begin(), c.end());
  }
  // Strips by rows of blocks, each block one instance.
  std::vector<Strip> strips;
  for (const auto& [x, y] : At) {
    if (strips.empty() || strips.back().T != y) strips.push_back({y, {}});
    strips.back().Glyphs.push_back({0, x});
  }
  Bytes text = RegionInfo(W, H, 0, 0);
  Put16(text, 1 << 4);  // top-left corner, arithmetic
  Put32(text, static_cast<uint32_t>(At.size()));
  {
    MQEncoder e;
    IATables ia(0);
    EncodeTextArith(e, ia, 0, strips, {BW});
    const Bytes c = e.Finish();
    text.insert(text.end(), c.begin(), c.end());
  }
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(W, H));
  Segment(s, 1, 0, {}, 1, dict);
  Segment(s, 2, 6, {1}, 1, text);
  return s;
}

std::string Text(const Bytes& B) { return std::string(B.begin(), B.end()); }

// A dark picture over a 400 x 320 point page, masked by Mask (object 6).
std::string MaskedPage(const std::string& Mask) {
  const std::string dark = peerpages::Samples(40, 32, 3, 8, [](int, int, int C) { return C == 2 ? 120u : 40u; });
  return PagePDF(400, 320, "q 400 0 0 320 0 0 cm /Im Do Q",
                 {StreamObject("/Type /XObject /Subtype /Image /Width 40 /Height 32 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /Mask 6 0 R",
                               dark),
                  Mask});
}

}  // namespace

// A scanned map's picture masked by a JBIG2 stencil of 19,926 x 16,012
// pixels (319 million, past what a byte a pixel would allow; 40 MB at a
// bit a pixel): the mask is decoded, reduced to the size the page shows,
// and keeps the picture out where it is white, as the reference tools draw.
TEST(CappedPictures, JBIG2MaskOfThreeHundredMillionPixelsMasksItsPicture) {
  constexpr uint32_t kW = 19926, kH = 16012;
  constexpr int kBW = 1992, kBH = 1600;
  // Blocks in a checkerboard of 10 x 10: the dark picture shows on the
  // black ones.
  std::vector<std::pair<int, int>> at;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      if ((r + c) % 2 == 0) at.emplace_back(c * kBW, r * kBH);
  const std::string mask = StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(kW) +
                                            " /Height " + std::to_string(kH) +
                                            " /ImageMask true /Filter /JBIG2Decode",
                                        Text(BlocksPage(kW, kH, kBW, kBH, at)));
  const std::string pdf = MaskedPage(mask);
  int32_t refused = -1;
  std::string log;
  const auto page = rendertest::RenderPageOne(pdf, rendertest::ckDeviceContext, refused, &log);
  ASSERT_TRUE(page);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(log, "");
  const Colour ours = peerpages::ColourOf(*page);
  ASSERT_EQ(ours.W, 400);
  // The centres of a masked-in and a masked-out block: the picture, and the
  // white page.
  const double sx = 400.0 / kW, sy = 320.0 / kH;
  const auto centre = [&](int R, int C) {
    return ours.At(static_cast<int>((C + 0.5) * kBW * sx), static_cast<int>((R + 0.5) * kBH * sy));
  };
  EXPECT_EQ(centre(0, 0), (std::array<int, 3>{40, 40, 120}));
  EXPECT_EQ(centre(0, 1), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(centre(5, 3), (std::array<int, 3>{40, 40, 120}));
  // The block edges fall between device pixels: the two tools place them
  // a pixel apart (0.027 from each other); the picture drawn unmasked is
  // 0.37 from either.
  for (const auto& [tool, ref] : peerpages::References(pdf, "jbig2_mask")) {
    SCOPED_TRACE(tool);
    EXPECT_LE(Distance(ours, ref), 0.03);
  }
}

// A mask stream that gives no mask hides its picture (drawn unmasked it
// would show what the mask keeps out); one refused for its size counts as
// a picture the render could not draw.
TEST(CappedPictures, MaskThatCannotBeHadHidesItsPicture) {
  Bytes unsupported;
  Segment(unsupported, 0, 48, {}, 1, PageInfo(64, 64));
  Segment(unsupported, 1, 53, {}, 1, Bytes(8, 0));  // a table segment: not decoded
  struct Case {
    const char* What;
    std::string Mask;
    int32_t Refused;
    const char* Said;
  };
  const Case cases[] = {
      {"JBIG2 data that cannot be decoded",
       StreamObject("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true /Filter /JBIG2Decode",
                    Text(unsupported)),
       0, "mask not decoded (JBIG2 image not decoded"},
      {"a stencil past the size cap",
       StreamObject("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ImageMask true", "x"), 1,
       "mask not decoded (image: 60000 x 60000 pixels is past the image size cap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    int32_t refused = -1;
    std::string log;
    const auto page = rendertest::RenderPageOne(MaskedPage(c.Mask), rendertest::ckDeviceContext, refused, &log);
    ASSERT_TRUE(page);
    EXPECT_EQ(refused, c.Refused);
    EXPECT_NE(log.find(c.Said), std::string::npos) << log;
    EXPECT_NE(log.find("the picture is not drawn"), std::string::npos) << log;
    const Colour ours = peerpages::ColourOf(*page);
    int dark = 0;
    for (int y = 0; y < ours.H; ++y)
      for (int x = 0; x < ours.W; ++x) dark += ours.At(x, y)[0] < 250;
    EXPECT_EQ(dark, 0) << "nothing of the picture is drawn";
  }
}

namespace {

constexpr int32_t kFaxW = 65536, kFaxH = 1600;

// A 612 x 792 point page showing an inline fax stencil of 65,536 x 1,600
// over it.
std::string FaxStencilPage(const std::string& Parms, const std::string& Data) {
  const std::string content = "q 612 0 0 792 0 0 cm BI /W " + std::to_string(kFaxW) + " /H " +
                              std::to_string(kFaxH) + " /IM true /F /CCF /DP << " + Parms +
                              " /Columns 65536 >> ID " + Data + " EI Q";
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

}  // namespace

// An inline Group 4 stencil of 65,536 x 1,600 drawn on a letter page: its
// rows go into its coverage at the size shown as they are decoded, drawn as
// the reference tools draw it. Data the fax decoder rejects goes through
// the TIFF reader, whose one-bit rows are reduced alike (never a 24-bit
// page of 100 million pixels).
TEST(CappedPictures, WideInlineFaxStencilIsReducedWhileDecoded) {
  std::vector<uint8_t> bits(static_cast<size_t>(kFaxW / 8) * kFaxH, 0);
  for (int32_t y = 0; y < kFaxH; ++y)
    for (int32_t x = 0; x < kFaxW; ++x) {
      const bool black = x % 4096 < 512 || (y >= 700 && y < 900);
      if (black) bits[static_cast<size_t>(y) * (kFaxW / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  const std::string g4 = faxtest::FaxCoded(bits, kFaxW, kFaxH, plat::TTIFFCompression::G4);
  ASSERT_FALSE(g4.empty());
  // Coded 1 bits are black; the stencil paints sample 0.
  const std::string pdf = FaxStencilPage("/K -1 /BlackIs1 true", g4);
  int32_t refused = -1;
  std::string log;
  const auto page = rendertest::RenderPageOne(pdf, rendertest::ckDeviceContext, refused, &log);
  ASSERT_TRUE(page);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(log, "");
  const Colour ours = peerpages::ColourOf(*page);
  for (const auto& [tool, ref] : peerpages::References(pdf, "wide_fax")) {
    SCOPED_TRACE(tool);
    EXPECT_LE(Distance(ours, ref), 0.03);
  }

  // The same size of data the fax decoder rejects: read by the TIFF reader
  // and reduced as its rows come in.
  std::string junk = "\x33";
  junk += std::string(1, '\0') + "\xA0" + std::string(1, '\0');
  uint32_t seed = 7;
  while (junk.size() < 300) junk += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  Doc doc;
  TPDFImageDecoder d;
  d.ShownPixelsW = 612, d.ShownPixelsH = 792;
  d.LoadFromObject(doc.Stream("<< /Width 65536 /Height 1600 /ImageMask true /Filter /CCITTFaxDecode "
                              "/DecodeParms << /K -1 /Columns 65536 >> >>",
                              junk));
  ASSERT_TRUE(d.Decoded) << d.DecodeLog;
  EXPECT_NE(d.DecodeLog.find("TIFF reader"), std::string::npos) << d.DecodeLog;
  ASSERT_TRUE(d.Bitmap);
  EXPECT_EQ(d.Bitmap->GetWidth(), 612);
  EXPECT_EQ(d.Bitmap->GetHeight(), 792);
  EXPECT_LT(d.GetImageDataSize(), 1 << 20);
}
