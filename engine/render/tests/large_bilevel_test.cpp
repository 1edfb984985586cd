// Black-and-white pictures larger than any picture file this system reads
// back (8200 x 8200 pixels, past 2^26), drawn small on every canvas: each
// must look as the reference renderer draws it, and a picture that cannot
// be drawn must fail the render with a log line instead of leaving a blank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/FaxFixture.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/RenderLimits.h"
#include "platform/PlatTIFF.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSide = 8200;  // 67,240,000 pixels: past 2^26
constexpr int32_t kPage = 200;   // points; 200 pixels at 72 dpi

// The picture's rows, one bit per pixel (1 = white), rows padded to bytes:
// black squares of 2050 pixels (50 at 72 dpi) in a checkerboard, with a
// white band along the diagonal of the top-left square and a black bar
// along the bottom, so that any turn, mirror or inversion shows. Large
// squares keep the edges, where every renderer resamples a little
// differently, a small share of the page.
std::string PictureRows() {
  const int32_t rb = (kSide + 7) / 8;
  std::string rows(static_cast<size_t>(rb) * kSide, '\0');
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      bool black = ((x / 2050) + (y / 2050)) % 2 == 0;
      if (x < 2050 && y < 2050 && std::abs(x - y) < 200) black = false;
      if (y >= kSide - 200) black = true;
      if (!black) rows[static_cast<size_t>(y) * rb + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  return rows;
}

// The same rows coded as CCITT Group 4 data (through a one-strip TIFF), with
// the BlackIs1 the coding needs.
bool Group4(const std::string& Rows, std::string& Data, bool& BlackIs1) {
  plat::TBitmap bitmap(kSide, kSide, plat::pf1bit);
  bitmap.SetPalette({plat::RGBQuad(0, 0, 0), plat::RGBQuad(255, 255, 255)});
  const int32_t rb = (kSide + 7) / 8;
  for (int32_t y = 0; y < kSide; ++y) std::memcpy(bitmap.ScanLine(y), Rows.data() + static_cast<size_t>(y) * rb, rb);
  std::string tiff;
  plat::TTIFFParams params;
  params.Compression = plat::TTIFFCompression::G4;
  try {
    plat::WriteTIFFPage(tiff, bitmap, params, false);
  } catch (const std::exception&) {
    return false;
  }
  uint32_t photometric = 0;
  if (!faxtest::TIFFStrip(tiff, Data, photometric)) return false;
  // Photometric 1 (BlackIsZero): the coded 1 bits are the white samples.
  BlackIs1 = photometric == 1;
  return true;
}

// A one-page PDF showing the picture over the whole page.
std::string PagePDF(const std::string& ImageDict, const std::string& Data) {
  const std::string content = "q " + std::to_string(kPage) + " 0 0 " + std::to_string(kPage) + " 0 0 cm /Im Do Q";
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kPage) + " " + std::to_string(kPage) +
          "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      ImageDict.substr(0, ImageDict.size() - 2) + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
          "\nendstream",
  });
}

using namespace rendertest;

class LargeBilevel : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::current_path() / ("large_bilevel_" +
                                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

TEST_F(LargeBilevel, DrawnSmallOnEveryCanvasAsTheReferenceDrawsIt) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const std::string rows = PictureRows();
  const std::string head = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kSide) + " /Height " +
                           std::to_string(kSide) + " /BitsPerComponent 1 /ColorSpace /DeviceGray ";
  struct Case {
    std::string Name, PDF;
  };
  std::vector<Case> cases = {{"flate", PagePDF(head + "/Filter /FlateDecode >>", engine::FlateCompressText(rows))}};
  std::string g4;
  bool blackIs1 = false;
  if (Group4(rows, g4, blackIs1)) {
    cases.push_back({"group4", PagePDF(head + "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                                           std::to_string(kSide) + " /Rows " + std::to_string(kSide) +
                                           (blackIs1 ? " /BlackIs1 true" : "") + " >> >>",
                                       g4)});
  } else {
    ADD_FAILURE() << "no Group 4 coding of the picture";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = Dir / (c.Name + ".pdf");
    std::ofstream(pdf, std::ios::binary) << c.PDF;
    const fs::path ref = Dir / c.Name;
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(), ref.string()}).status, 0);
    Grey reference;
    ASSERT_TRUE(ReadPPM(ref.string() + ".ppm", reference));
    for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
      SCOPED_TRACE(kind == ckDeviceContext ? "device context" : kind == ckVectorGraphics ? "vector graphics" : "cairo");
      std::string log;
      int32_t refused = -1;
      const auto page = RenderPageOne(c.PDF, kind, refused, &log);
      ASSERT_TRUE(page);
      EXPECT_EQ(refused, 0);
      EXPECT_EQ(log, "");
      const Grey ours = FromBitmap(*page);
      ASSERT_EQ(ours.W, reference.W);
      ASSERT_EQ(ours.H, reference.H);
      // Half the page is black: never a blank page.
      double dark = 0;
      for (double v : ours.P) dark += v < 128;
      EXPECT_NEAR(dark / ours.P.size(), 0.5, 0.1);
      EXPECT_LE(LowPass(ours, reference), 0.03);
    }
  }
}

// A picture refused on the way fails the page render and says why; the
// page is written with everything else it holds, never handed out as a
// success with the picture silently missing.
TEST_F(LargeBilevel, RefusedPictureFailsTheRender) {
  // Colour samples past the image size cap, and past the samples a reduced
  // decode may read: refused before any memory.
  const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(engine::kMaxReducedSourcePixels))) + 16;
  const std::string pdf =
      PagePDF("<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                  " /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
              "x");
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf), 0);
  for (int32_t format : {engine::rfBMP, engine::rfPNG}) {
    SCOPED_TRACE(format);
    std::string log;
    plat::TMemoryStream out;
    EXPECT_EQ(doc.PageTree->RenderToStream(1, format, {}, 2, log, out, engine::TGDIPlusSettings(), 75, 72), 0);
    EXPECT_NE(log.find("Image 5 0 R"), std::string::npos) << log;
    EXPECT_NE(log.find("size cap"), std::string::npos) << log;
    EXPECT_GT(out.Size(), 0) << "the rest of the page is written";
  }
  // The same page without the picture renders.
  const std::string plain = PagePDF("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", "");
  engine::TPDFDocument ok;
  ASSERT_EQ(ok.LoadFromBytes(plain), 0);
  std::string log;
  plat::TMemoryStream out;
  EXPECT_EQ(ok.PageTree->RenderToStream(1, engine::rfBMP, {}, 2, log, out, engine::TGDIPlusSettings(), 75, 72), 1);
  EXPECT_EQ(log, "");
}

}  // namespace
