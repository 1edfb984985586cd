// Image objects written into saved files and checked by outside tools: qpdf
// accepts the file, pdfimages lists the kinds and masks, and pdftoppm shows
// the pixels the picture holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

using testsupport::HaveTool;
using testsupport::Quote;
using testsupport::RunCommand;

const std::string kData = CORVANE_SOURCE_DIR "/engine/writer/tests/data/images/";
const std::string kPictures = CORVANE_SOURCE_DIR "/engine/images/tests/data/pictures/";

// A binary PNM picture (P5 grey or P6 colour).
struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::string pixels;
  unsigned At(int x, int y, int c = 0) const {
    return static_cast<uint8_t>(pixels[(static_cast<size_t>(y) * width + x) * channels + c]);
  }
};

bool ReadPnm(const std::string& bytes, Pnm& out) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  in.get();
  out.channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
  out.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out.channels > 0 && maxval == 255 &&
         out.pixels.size() == static_cast<size_t>(out.width) * out.height * out.channels;
}

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdfimages", "pdftoppm"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  }
  void TearDown() override {
    for (const auto& path : written_) std::remove(path.c_str());
  }

  // A one-page file with the picture drawn at the page's top-left corner,
  // w x h points; empty when the facade refused the picture.
  std::string Write(const std::string& picture, int32_t option, double w, double h) {
    TCorvane facade;
    if (facade.AddImageFromFile(AsciiToWide(picture), option) == 0) return {};
    EXPECT_EQ(facade.DrawSelectedImage(0, 792, w, h), 1);
    // Test processes run side by side: the file names carry the process.
    const std::string path = testing::TempDir() + "image_" + std::to_string(::getpid()) + "_" +
                             std::to_string(serial_++) + ".pdf";
    written_.push_back(path);
    EXPECT_EQ(facade.SaveToFile(AsciiToWide(path)), 1);
    EXPECT_EQ(RunCommand("qpdf --check " + Quote(path) + " >/dev/null 2>&1").status, 0)
        << "qpdf rejects " << path;
    return path;
  }

  // The page's top-left w x h pixels at 72 dpi, grey or colour.
  Pnm Render(const std::string& pdf, int w, int h, bool grey) {
    const std::string base = pdf + ".render";
    const std::string cmd = "pdftoppm -q -r 72 -aa no -aaVector no -singlefile -x 0 -y 0 -W " +
                            std::to_string(w) + " -H " + std::to_string(h) + (grey ? " -gray " : " ") +
                            Quote(pdf) + " " + Quote(base);
    Pnm out;
    EXPECT_EQ(RunCommand(cmd).status, 0);
    const std::string file = base + (grey ? ".pgm" : ".ppm");
    EXPECT_TRUE(ReadPnm(testsupport::ReadFile(file), out)) << file;
    std::remove(file.c_str());
    return out;
  }

  // pdfimages -list rows after the two heading lines, as "type color bpc".
  std::vector<std::string> ImageList(const std::string& pdf) {
    std::istringstream in(RunCommand("pdfimages -list " + Quote(pdf)).out);
    std::vector<std::string> rows;
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
      if (i < 2) continue;
      std::istringstream f(line);
      std::string page, num, type, width, height, color, comp, bpc;
      f >> page >> num >> type >> width >> height >> color >> comp >> bpc;
      rows.push_back(type + " " + color + " " + bpc);
    }
    return rows;
  }

  static inline int serial_ = 0;
  std::vector<std::string> written_;
};

// Every pixel as the reference picture has it, within a tolerance. The
// picture was drawn Scale times its size: each of its pixels is read at the
// centre of the square it covers, away from the edges a renderer may round
// either way.
constexpr int kScale = 4;

void ExpectPixels(const Pnm& got, const Pnm& want, unsigned tolerance) {
  ASSERT_EQ(got.width, want.width * kScale);
  ASSERT_EQ(got.height, want.height * kScale);
  ASSERT_EQ(got.channels, want.channels);
  int bad = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      for (int c = 0; c < want.channels; ++c) {
        const unsigned seen = got.At(x * kScale + kScale / 2, y * kScale + kScale / 2, c);
        const int d = static_cast<int>(seen) - static_cast<int>(want.At(x, y, c));
        if (static_cast<unsigned>(std::abs(d)) > tolerance && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << seen
                        << " instead of " << want.At(x, y, c);
      }
  EXPECT_EQ(bad, 0);
}

TEST_F(ImageFileTest, TIFFStripsShowTheirPixels) {
  struct Case {
    const char* file;
    const char* expected;
    int w, h;
    unsigned tolerance;
  } cases[] = {
      // CCITT strips under both photometric interpretations: the polarity
      // follows the file.
      {"g4_two_strips_black0.tif", "g4_two_strips_black0.pgm", 64, 40, 0},
      {"g4_two_strips_white0.tif", "g4_two_strips_white0.pgm", 64, 40, 0},
      {"g4_fill2.tif", "g4_fill2.pgm", 64, 40, 0},
      // Deflate with horizontal differencing, one strip and two (the
      // renderer's colour conversion may move a sample by one or two).
      {"deflate_pred2.tif", "rgb_expected.ppm", 48, 30, 2},
      {"deflate_pred2_two_strips.tif", "rgb_expected.ppm", 48, 30, 2},
      {"packbits_grey.tif", "grey_expected.pgm", 40, 20, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string pdf = Write(kData + c.file, 1, c.w * kScale, c.h * kScale);
    ASSERT_FALSE(pdf.empty());
    Pnm want;
    ASSERT_TRUE(ReadPnm(testsupport::ReadFile(kData + c.expected), want));
    ExpectPixels(Render(pdf, c.w * kScale, c.h * kScale, want.channels == 1), want, c.tolerance);
  }
}

TEST_F(ImageFileTest, PaddedLastJPEGStripCoversNothingAbove) {
  const std::string pdf = Write(kData + "jpeg_two_strips_padded.tif", 0, 32, 20);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(ImageList(pdf), (std::vector<std::string>{"image rgb 8", "image rgb 8"}));
  const Pnm got = Render(pdf, 32, 20, false);
  ASSERT_EQ(got.height, 20);
  for (int y = 1; y < 19; ++y)
    for (int x = 1; x < 31; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const unsigned r = got.At(x, y, 0), g = got.At(x, y, 1), b = got.At(x, y, 2);
      // Blue padding rows never show.
      EXPECT_LT(b, 120u);
      if (y < 15) EXPECT_TRUE(r > 150 && g < 100) << r << " " << g << " " << b;
      if (y > 16) EXPECT_TRUE(g > 150 && r < 100) << r << " " << g << " " << b;
    }
}

TEST_F(ImageFileTest, KindsColourSpacesAndSoftMasks) {
  struct Case {
    std::string file;
    int32_t option;
    std::vector<std::string> list;
  } cases[] = {
      // The application's option: the alpha channel as an 8-bit soft mask.
      {kPictures + "rgba16_adam7.png", 2, {"image rgb 16", "smask gray 8"}},
      {kPictures + "ga8.png", 2, {"image gray 8", "smask gray 8"}},
      {kPictures + "ga8.png", 0, {"image gray 8"}},
      {kPictures + "pal4_trns.png", 2, {"image index 4", "smask gray 8"}},  // tRNS alpha
      {kData + "cmyk_adobe.jpg", 2, {"image cmyk 8"}},
      {kData + "small.gif", 2, {"image rgb 8"}},
      {kData + "mono_black0.bmp", 2, {"image gray 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string pdf = Write(c.file, c.option, 50, 50);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(ImageList(pdf), c.list);
  }
}

TEST_F(ImageFileTest, AdobeCMYKJPEGShowsItsColour) {
  const std::string pdf = Write(kData + "cmyk_adobe.jpg", 0, 16, 8);
  ASSERT_FALSE(pdf.empty());
  const Pnm got = Render(pdf, 16, 8, false);
  ASSERT_EQ(got.width, 16);
  // The picture is red; without the inverted Decode it would show cyan.
  EXPECT_GT(got.At(8, 4, 0), 200u);
  EXPECT_LT(got.At(8, 4, 1), 90u);
  EXPECT_LT(got.At(8, 4, 2), 90u);
}


// Every picture of the corpus goes into a file that qpdf accepts and whose
// images pdfimages lists; TIFF files with JPEG tables are refused.
TEST_F(ImageFileTest, CorpusPictures) {
  int seen = 0;
  for (const auto& e : testsupport::ReadManifest(CORVANE_CORPUS_DIR)) {
    if (e.category != "picture") continue;
    SCOPED_TRACE(e.path);
    ++seen;
    const std::string pdf = Write(std::string(CORVANE_CORPUS_DIR) + "/" + e.path, 2, 100, 100);
    const bool jpegTables = e.path.find("jpeg-in-tiff") != std::string::npos;
    EXPECT_EQ(pdf.empty(), jpegTables);
    if (!pdf.empty()) EXPECT_FALSE(ImageList(pdf).empty());
  }
  if (seen == 0) GTEST_SKIP() << "corpus not found";
}

}  // namespace
}  // namespace engine
