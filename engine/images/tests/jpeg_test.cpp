// JPEG picture class: lazy decoding and encoding, the JFIF header it writes,
// CMYK pictures, grey levels, damaged files and progress aborts.
#include "engine/images/CorvaneJPEG.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/images/ImageLimits.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

std::string Fixture(const char* name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/pictures/" + name);
}

void Load(TPDFJPEGImage& j, const std::string& bytes) {
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  j.LoadFromStream(m);
}

TEST(JPEGImage, NewPictureSavesBaselineJfifAt96Dpi) {
  plat::TBitmap b(16, 8, plat::pf24bit);
  b.Fill(plat::RGBColor(200, 30, 40));
  TPDFJPEGImage j;
  j.AssignBitmap(b);
  EXPECT_FALSE(j.Empty());
  plat::TMemoryStream m;
  j.SaveToStream(m);
  const std::string& f = m.Bytes();
  // SOI, then APP0 "JFIF\0" version, units 1 (dots per inch), 96 x 96.
  ASSERT_GT(f.size(), 20u);
  EXPECT_EQ(f.substr(0, 4), "\xFF\xD8\xFF\xE0");
  EXPECT_EQ(f.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(f.substr(13, 5), std::string("\x01\x00\x60\x00\x60", 5));
  EXPECT_NE(f.find("\xFF\xC0"), std::string::npos);  // baseline frame
  EXPECT_EQ(f.find("\xFF\xC2"), std::string::npos);

  // Loaded back: the colour comes through, and an unchanged picture saves
  // the very bytes it loaded.
  TPDFJPEGImage k;
  Load(k, f);
  EXPECT_EQ(k.Width(), 16);
  EXPECT_EQ(k.Height(), 8);
  const plat::TColor c = k.GetBitmap().GetPixel(3, 3);
  EXPECT_NEAR(plat::GetRValue(c), 200, 3);
  EXPECT_NEAR(plat::GetGValue(c), 30, 3);
  plat::TMemoryStream again;
  k.SaveToStream(again);
  EXPECT_EQ(again.Bytes(), f);
}

TEST(JPEGImage, HeaderSizeWithoutDecodingAndFixedSize) {
  TPDFJPEGImage j;
  int changes = 0;
  j.OnChange = [&](plat::TGraphic&) { ++changes; };
  Load(j, Fixture("rgb.jpg"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(j.Width(), 24);
  EXPECT_EQ(j.Height(), 16);
  j.SetWidth(5);
  EXPECT_EQ(j.Width(), 24);
  EXPECT_EQ(changes, 1);  // the size read did not decode
}

TEST(JPEGImage, CmykDecodesToRgbAndInvertedReadsInksAsStored) {
  TPDFJPEGImage j;
  Load(j, Fixture("cmyk.jpg"));
  plat::TBitmap& b = j.GetBitmap();
  EXPECT_EQ(b.PixelFormat(), plat::pf24bit);
  const plat::TColor normal = b.GetPixel(20, 10);
  j.DecodeInverted();
  EXPECT_TRUE(j.Inverted);
  const plat::TColor inverted = j.GetBitmap().GetPixel(20, 10);
  EXPECT_NE(normal, inverted);
  // The stored bytes are complements of the inks; read as inks they give
  // the colour of the complemented inks.
  double r, g, bl;
  PolynomialCMYKToRGB(0, 0, 0, 0, r, g, bl);
  EXPECT_DOUBLE_EQ(r, 1.0);
  PolynomialCMYKToRGB(1, 1, 1, 1, r, g, bl);
  EXPECT_DOUBLE_EQ(r + g + bl, 0.0);
  PolynomialCMYKToRGB(0, 1, 0, 0, r, g, bl);
  EXPECT_NEAR(r, 0.9255, 1e-9);
  EXPECT_NEAR(bl, 0.5490, 1e-9);

  // A caller's converter replaces the formula.
  struct Red : TCMYKConverter {
    void CMYKToRGB(double, double, double, double, double& R, double& G, double& B) override { R = 1, G = B = 0; }
  } red;
  TPDFJPEGImage k;
  k.SetColorManager(&red);
  k.SetColorManager(nullptr);  // ignored
  Load(k, Fixture("cmyk.jpg"));
  EXPECT_EQ(k.GetBitmap().GetPixel(0, 0), plat::RGBColor(255, 0, 0));
}

TEST(JPEGImage, GreyKeepsAll256Levels) {
  // A grey ramp of all 256 levels, asked for as an 8-bit picture: no
  // quantization to 236 colours, a grey palette and (nearly) every level.
  TPDFJPEGImage grey;
  grey.PixelFormat = jf8Bit;
  Load(grey, Fixture("grey.jpg"));
  plat::TBitmap& g = grey.GetBitmap();
  EXPECT_EQ(g.PixelFormat(), plat::pf8bit);
  EXPECT_EQ(g.Palette(), plat::GreyPalette());
  std::set<int> levels;
  for (int x = 0; x < g.Width(); ++x) levels.insert(g.ScanLine(4)[x]);
  EXPECT_GT(levels.size(), 236u);

  // A colour picture asked for as 8-bit is quantized to at most 236 colours.
  TPDFJPEGImage colour;
  colour.PixelFormat = jf8Bit;
  Load(colour, Fixture("rgb.jpg"));
  EXPECT_EQ(colour.GetBitmap().PixelFormat(), plat::pf8bit);
  EXPECT_LE(colour.GetBitmap().Palette().size(), 236u);
}

TEST(JPEGImage, DamagedFilesGivePartialOrEmptyPicturesAndAStatus) {
  struct Case {
    const char* name;
    std::string bytes;
    bool empty;
  } cases[] = {
      {"cut in the scan", Fixture("cut.jpg"), false},
      {"corrupt scan data", Fixture("corrupt.jpg"), false},
      {"no frame", std::string("\xFF\xD8\xFF\xD9", 4), true},
      {"not a JPEG", "hello world", true},
      // SOF0 claiming 65000 x 65000 pixels: beyond the cap.
      {"huge frame", std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\xFD\xE8\xFD\xE8\x01\x01\x11\x00\xFF\xD9", 17), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFJPEGImage j;
    Load(j, c.bytes);
    plat::TBitmap& b = j.GetBitmap();
    EXPECT_EQ(b.Empty(), c.empty);
    if (c.empty) EXPECT_FALSE(j.LastError().empty());
    else EXPECT_GT(j.WarningCount(), 0);
  }
}

TEST(JPEGImage, DataMustHoldItsPixels) {
  // The fixture's frame resized to exactly kJPEGMaxPixelsPerByte pixels per
  // byte of the file decodes (as far as its data goes); one column more is
  // refused before anything is allocated.
  std::string bytes = Fixture("rgb.jpg");
  const size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  const int64_t height = kJPEGMaxPixelsPerByte;
  for (int64_t extra : {0, 1}) {
    const int64_t width = static_cast<int64_t>(bytes.size()) + extra;
    bytes[sof + 5] = static_cast<char>(height >> 8), bytes[sof + 6] = static_cast<char>(height);
    bytes[sof + 7] = static_cast<char>(width >> 8), bytes[sof + 8] = static_cast<char>(width);
    TPDFJPEGImage j;
    Load(j, bytes);
    EXPECT_EQ(j.Width(), width);
    EXPECT_EQ(j.GetBitmap().Empty(), extra == 1) << extra;
    EXPECT_EQ(j.LastError() == "JPEG picture too large", extra == 1) << j.LastError();
  }
}

TEST(JPEGImage, ProgressAbortIsSwallowed) {
  TPDFJPEGImage j;
  Load(j, Fixture("rgb.jpg"));
  std::vector<plat::TProgressStage> stages;
  j.OnProgress = [&](plat::TGraphic&, plat::TProgressStage s, uint8_t, bool, const plat::TRect&, const std::string&) {
    stages.push_back(s);
    if (s == plat::psStarting) throw plat::EAbort();
  };
  EXPECT_NO_THROW(j.GetBitmap());
  EXPECT_TRUE(j.GetBitmap().Empty());
  EXPECT_EQ(j.LastError(), "Decoding aborted");

  // Other handler errors reach the caller.
  TPDFJPEGImage k;
  Load(k, Fixture("rgb.jpg"));
  k.OnProgress = [](plat::TGraphic&, plat::TProgressStage s, uint8_t, bool, const plat::TRect&, const std::string&) {
    if (s == plat::psEnding) throw std::runtime_error("handler");
  };
  EXPECT_THROW(k.GetBitmap(), std::runtime_error);

  // An abort while encoding leaves no JPEG.
  plat::TBitmap b(4, 4);
  TPDFJPEGImage e;
  e.AssignBitmap(b);
  e.OnProgress = [](plat::TGraphic&, plat::TProgressStage, uint8_t, bool, const plat::TRect&, const std::string&) {
    throw plat::EAbort();
  };
  plat::TMemoryStream m;
  e.SaveToStream(m);
  EXPECT_EQ(m.Size(), 0);
}

}  // namespace
}  // namespace engine
