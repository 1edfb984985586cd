// Pictures whose codec data do not match their dictionary one to one: a
// JBIG2 page of another size than its picture is drawn at its own size in
// the picture's top-left corner (never stretched over it), a JBIG2 picture
// too large to draw is refused before its page is decoded, and an Indexed
// JPEG 2000 picture with fewer than 8 bits per sample uses its samples as
// palette indexes. Compared with pdftoppm and mutool where they draw alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/images/tests/jbig2_test_writer.h"
#include "engine/render/RenderLimits.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/PeerPages.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;
using namespace jbig2test;
using peerpages::Colour;
using peerpages::ColourOf;

namespace {

// A one-page PDF of Side x Side points showing the picture over the page.
std::string PagePDF(int Side, const std::string& ImageDict, const std::string& Data) {
  const std::string side = std::to_string(Side);
  const std::string content = "q " + side + " 0 0 " + side + " 0 0 cm /Im Do Q";
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
          "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image " + ImageDict + " /Length " + std::to_string(Data.size()) +
          " >>\nstream\n" + Data + "\nendstream",
  });
}

class CodecPictureSize : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("codec_picture_size_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }
  // Our page at 72 dpi on the device-context canvas.
  static Colour Ours(const std::string& PDF, std::string* Log = nullptr) {
    int32_t refused = -1;
    const auto page = rendertest::RenderPageOne(PDF, rendertest::ckDeviceContext, refused, Log);
    return page ? ColourOf(*page) : Colour();
  }
  // The reference tools' pages at 72 dpi, those installed.
  static std::vector<std::pair<std::string, Colour>> References(const std::string& PDF) {
    return peerpages::References(PDF, ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  fs::path Dir;
};

std::string Text(const Bytes& B) { return std::string(B.begin(), B.end()); }

// A JBIG2 stream of one page holding Picture as a generic region.
std::string JBIG2Page(const Picture& P) {
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(P.W, P.H));
  Segment(s, 1, 38, {}, 1, GenericRegionData(P, 0, 0));
  return Text(s);
}

// Blocks of 4 x 4 pixels in a checkerboard, with the last row black.
Picture Blocks(int W, int H) {
  Picture p(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p.Set(x, y, y == H - 1 || ((x / 4 + y / 4) % 2 == 0));
  return p;
}

// A page as wide as its picture and a quarter as high: pdftoppm draws it
// as a band at the top of the picture, the rest white, and so do we
// (mutool stretches the page over the whole picture).
TEST_F(CodecPictureSize, JBIG2PageShorterThanItsPictureIsABandAtTheTop) {
  const Picture band = Blocks(64, 16);
  const std::string pdf =
      PagePDF(128, "/Width 64 /Height 64 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode",
              JBIG2Page(band));
  std::string log;
  const Colour ours = Ours(pdf, &log);
  ASSERT_EQ(ours.W, 128);
  ASSERT_EQ(ours.H, 128);
  EXPECT_EQ(log, "");
  // Two device pixels a picture pixel: the band is the top 32 rows.
  for (int y = 1; y < 128; y += 2)
    for (int x = 1; x < 128; x += 2) {
      const bool black = y < 32 && band.At(x / 2, y / 2);
      ASSERT_EQ(ours.At(x, y), (std::array<int, 3>{black ? 0 : 255, black ? 0 : 255, black ? 0 : 255}))
          << "at " << x << ", " << y;
    }
  for (const auto& [tool, ref] : References(pdf)) {
    if (tool == "mutool") continue;
    SCOPED_TRACE(tool);
    ASSERT_EQ(ref.W, ours.W);
    ASSERT_EQ(ref.H, ours.H);
    // pdftoppm's upscaling turns a few single device pixels of the checker
    // (under one in a thousand); a stretched or misplaced page differs in
    // thousands.
    int differing = 0;
    for (int y = 0; y < ours.H; ++y)
      for (int x = 0; x < ours.W; ++x) differing += std::abs(ours.At(x, y)[0] - ref.At(x, y)[0]) > 128;
    EXPECT_LE(differing, ours.W * ours.H / 1000);
  }
}

// A page narrower and shorter than its picture keeps its size in the top-left
// corner (the rest white); a page larger than its picture shows only the part
// the picture covers. (pdftoppm and mutool run the rows of a narrower page
// on into the next picture row, so they are not compared here.)
TEST_F(CodecPictureSize, JBIG2PageOfAnotherSizeIsPlacedNotStretched) {
  const struct {
    int PageW, PageH;
  } cases[] = {{40, 16}, {64, 100}, {100, 24}, {8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.PageW) + " x " + std::to_string(c.PageH));
    const Picture page = Blocks(c.PageW, c.PageH);
    for (const char* decode : {"", " /Decode [1 0]"}) {
      SCOPED_TRACE(decode);
      const bool inverted = *decode != 0;
      const Colour ours = Ours(PagePDF(
          128, std::string("/Width 64 /Height 64 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode") +
                   decode,
          JBIG2Page(page)));
      ASSERT_EQ(ours.W, 128);
      for (int y = 1; y < 128; y += 2)
        for (int x = 1; x < 128; x += 2) {
          const bool black = page.At(x / 2, y / 2) != inverted;
          ASSERT_EQ(ours.At(x, y)[1], black ? 0 : 255) << "at " << x << ", " << y;
        }
    }
  }
}

// A JBIG2 picture too large to draw is refused on its declared size, before
// its page is decoded; one without a size keeps its page's size.
TEST_F(CodecPictureSize, JBIG2PictureSizesAreCheckedBeforeDecoding) {
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(33554452, 6));
  std::string log;
  const Colour ours = Ours(PagePDF(20, "/Width 2000000 /Height 6 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                       "/Filter /JBIG2Decode",
                                   Text(s)),
                           &log);
  EXPECT_NE(log.find("past the image size cap"), std::string::npos) << log;
  EXPECT_EQ(log.find("JBIG2"), std::string::npos) << "not decoded: " << log;

  const Picture page = Blocks(16, 16);
  const Colour sized =
      Ours(PagePDF(32, "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode", JBIG2Page(page)));
  ASSERT_EQ(sized.W, 32);
  for (int y = 1; y < 32; y += 2)
    for (int x = 1; x < 32; x += 2) ASSERT_EQ(sized.At(x, y)[0], page.At(x / 2, y / 2) ? 0 : 255);
}

// An Indexed picture coded as JPEG 2000 with 2-bit samples: the samples are
// the indexes 0 to 3 of a four-colour palette (red, green, blue, white).
TEST_F(CodecPictureSize, IndexedJPXWithTwoBitSamplesUsesThemAsIndexes) {
  if (!testsupport::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  // Four bands of 25 columns: indexes 0, 1, 2, 3.
  std::string raw;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) raw += static_cast<char>(x / 25);
  std::ofstream(Dir / "index.raw", std::ios::binary) << raw;
  ASSERT_EQ(testsupport::RunProcess({"opj_compress", "-i", (Dir / "index.raw").string(), "-o",
                                     (Dir / "index.j2k").string(), "-F", "100,100,1,2,u"})
                .status,
            0);
  const std::string jpx = testsupport::ReadFile(Dir / "index.j2k");
  ASSERT_FALSE(jpx.empty());
  const std::string pdf = PagePDF(
      100,
      "/Width 100 /Height 100 /BitsPerComponent 2 /ColorSpace [/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>] "
      "/Filter /JPXDecode",
      jpx);
  const Colour ours = Ours(pdf);
  ASSERT_EQ(ours.W, 100);
  const std::array<int, 3> palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int band = 0; band < 4; ++band)
    for (int y = 5; y < 100; y += 30) EXPECT_EQ(ours.At(band * 25 + 12, y), palette[band]) << "band " << band;
  for (const auto& [tool, ref] : References(pdf)) {
    SCOPED_TRACE(tool);
    ASSERT_EQ(ref.W, 100);
    for (int band = 0; band < 4; ++band)
      for (int y = 5; y < 100; y += 30) EXPECT_EQ(ref.At(band * 25 + 12, y), ours.At(band * 25 + 12, y));
  }
}

}  // namespace
