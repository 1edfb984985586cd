// Pictures painted while the graphics state holds a soft mask, on every
// canvas, through the metafile export and as the application's thumbnail,
// against the reference renderers: a picture's own soft mask (SMask, or the
// alpha of JPEG 2000 data) takes the place of the state's, also inside a
// form; an explicit mask, a colour key, a stencil and a plain picture are
// painted under the state's mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/PeerPages.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using peerpages::Colour;
using peerpages::ColourOf;
using peerpages::StreamObject;

// A page of 100 x 100 points: a red square (10..90) and Content drawn after
// it; /SM is a luminosity soft mask of 50% grey over the whole page, /Im
// object 6, /F object 7; Objects are numbered from 6.
std::string PagePDF(const std::string& Content, const std::vector<std::string>& Objects) {
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState << /SM << /SMask << /S "
      "/Luminosity /G 5 0 R >> >> >> /XObject << /Im 6 0 R /F 7 0 R >> >> /Contents 4 0 R >>",
      StreamObject("", "1 0 0 rg 10 10 80 80 re f " + Content),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceRGB >>",
                   "0.5 0.5 0.5 rg 0 0 100 100 re f"),
  };
  all.insert(all.end(), Objects.begin(), Objects.end());
  return testsupport::AssemblePDF(all, "%PDF-1.7\n");
}

// 40 x 40 RGB: green on the left half, blue on the right.
std::string Halves() {
  std::string d;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) d += x < 20 ? std::string("\x00\xC8\x00", 3) : std::string("\x00\x00\xC8", 3);
  return d;
}

const std::string kImage = "/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8";
const std::string kStencil = "/Type /XObject /Subtype /Image /Width 40 /Height 40 /ImageMask true /BitsPerComponent 1";
const std::string kPlace = "q /SM gs 80 0 0 80 10 10 cm /Im Do Q";

// One-bit rows, the top half 0 and the bottom half 1.
std::string TopZeroBits() {
  std::string d;
  for (int y = 0; y < 40; ++y) d += std::string(5, y < 20 ? '\0' : '\xFF');
  return d;
}

// Opaque on the top half, 0x60 on the bottom.
std::string SoftMaskSamples() {
  std::string d;
  for (int y = 0; y < 40; ++y) d += std::string(40, y < 20 ? '\xFF' : '\x60');
  return d;
}

const std::string kGreyMask = "/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8";

// Pixels whose 5 x 5 neighbourhood is one colour in the reference.
bool Flat(const Colour& Ref, int X, int Y) {
  if (X < 2 || Y < 2 || X >= Ref.W - 2 || Y >= Ref.H - 2) return false;
  const auto c = Ref.At(X, Y);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const auto n = Ref.At(X + dx, Y + dy);
      for (int k = 0; k < 3; ++k)
        if (std::abs(n[k] - c[k]) > 2) return false;
    }
  return true;
}

// A BMP file's pixels (none when it does not load).
Colour ReadBMP(const fs::path& Path) {
  plat::TMemoryStream bytes;
  bytes.SetBytes(testsupport::ReadFile(Path.string()));
  plat::TBitmap b;
  try {
    b.LoadFromStream(bytes);
  } catch (const std::exception&) {
    return {};
  }
  return ColourOf(b);
}

// Flat pixels of Ref that Ours misses by more than Tolerance: none, or the
// first one described.
std::string Differences(const Colour& Ours, const Colour& Ref, int Tolerance, int& Compared) {
  Compared = 0;
  // A metafile's frame may lose a pixel to rounding: the common part counts.
  if (std::abs(Ours.W - Ref.W) > 1 || std::abs(Ours.H - Ref.H) > 1)
    return "size " + std::to_string(Ours.W) + " x " + std::to_string(Ours.H) + " against " +
           std::to_string(Ref.W) + " x " + std::to_string(Ref.H);
  int wrong = 0;
  std::string first;
  for (int y = 0; y < std::min(Ref.H, Ours.H); ++y)
    for (int x = 0; x < std::min(Ref.W, Ours.W); ++x) {
      if (!Flat(Ref, x, y)) continue;
      ++Compared;
      const auto a = Ours.At(x, y), b = Ref.At(x, y);
      if (std::abs(a[0] - b[0]) <= Tolerance && std::abs(a[1] - b[1]) <= Tolerance &&
          std::abs(a[2] - b[2]) <= Tolerance)
        continue;
      if (!wrong++)
        first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") ours " + std::to_string(a[0]) + "," +
                std::to_string(a[1]) + "," + std::to_string(a[2]) + ", reference " + std::to_string(b[0]) + "," +
                std::to_string(b[1]) + "," + std::to_string(b[2]);
    }
  return wrong ? std::to_string(wrong) + " pixels differ, first " + first : std::string();
}

class ImageStateSoftMask : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::current_path() /
          ("image_state_soft_mask_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

TEST_F(ImageStateSoftMask, OwnSoftMaskReplacesTheStatesOnEveryRoad) {
  for (const char* tool : {"pdftoppm", "gs"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string halves = Halves();
  struct Case {
    const char* Name;
    std::string PDF;
    const char* Reference;  // the renderer whose picture is expected
    bool OwnMask;           // the state's mask is replaced
    int Tolerance = 6;      // per colour byte
    // Compared only at the centres of the 5 x 4 samples (16 x 20 pixels
    // each, smoothed between samples by some canvases), not at every pixel
    // the reference shows flat.
    bool Centres = false;
  };
  const Case cases[] = {
      {"own soft mask",
       PagePDF(kPlace, {StreamObject(kImage + " /SMask 8 0 R", halves), "null", StreamObject(kGreyMask, SoftMaskSamples())}),
       "pdftoppm", true},
      // A form that is no group paints each of its objects under the mask.
      {"own soft mask inside a form",
       PagePDF("q /SM gs /F Do Q",
               {StreamObject(kImage + " /SMask 8 0 R", halves),
                StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im 6 0 R "
                             ">> >>",
                             "80 0 0 80 10 10 cm /Im Do"),
                StreamObject(kGreyMask, SoftMaskSamples())}),
       "pdftoppm", true},
      // pdftoppm leaves the alpha of JPEG 2000 data out and mutool masks it
      // by the state's mask as well; Ghostscript lets it replace the state's.
      {"alpha in JPEG 2000 data",
       PagePDF(kPlace, {StreamObject("/Type /XObject /Subtype /Image /Width 5 /Height 4 /Filter /JPXDecode "
                                     "/SMaskInData 1",
                                     testsupport::ReadFile((fs::path(CORVANE_SOURCE_DIR) / "engine/images/tests/data/pictures/rgba.jp2").string()))}),
       "gs", true, 6, true},
      {"explicit mask", PagePDF(kPlace, {StreamObject(kImage + " /Mask 7 0 R", halves), StreamObject(kStencil, TopZeroBits())}),
       "pdftoppm", false},
      {"colour key", PagePDF(kPlace, {StreamObject(kImage + " /Mask [0 0 0 0 190 210]", halves)}), "pdftoppm", false},
      {"stencil", PagePDF("q /SM gs 0 0 1 rg 80 0 0 80 10 10 cm /Im Do Q", {StreamObject(kStencil, TopZeroBits())}),
       "pdftoppm", false},
      {"plain picture", PagePDF(kPlace, {StreamObject(kImage, halves)}), "pdftoppm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string stem = "case_" + std::to_string(&c - cases);
    const fs::path pdf = Dir / (stem + ".pdf");
    std::ofstream(pdf, std::ios::binary) << c.PDF;
    Colour reference;
    if (std::string(c.Reference) == "gs") {
      const fs::path ref = Dir / (stem + "_ref.bmp");
      ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bmp16m", "-r72", "-o",
                                         ref.string(), pdf.string()}).status,
                0);
      reference = ReadBMP(ref);
    } else {
      ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(),
                                         (Dir / (stem + "_ref")).string()}).status,
                0);
      ASSERT_TRUE(peerpages::ReadPPM(Dir / (stem + "_ref.ppm"), reference));
    }
    ASSERT_EQ(reference.W, 100);
    // The reference itself: at (30, 30) the picture is opaque where its own
    // mask replaces the state's, half covered where the state's applies.
    const auto top = reference.At(30, 30);
    if (c.OwnMask && std::string(c.Reference) == "pdftoppm") {
      ASSERT_LT(top[0], 40) << "the reference veils the picture";
    }
    if (!c.OwnMask) {
      ASSERT_GT(top[0], 100) << "the reference paints the picture opaque";
    }

    int compared = 0;
    for (rendertest::TCanvasKind kind : {rendertest::ckDeviceContext, rendertest::ckVectorGraphics,
                                         rendertest::ckCairo}) {
      SCOPED_TRACE(kind == rendertest::ckDeviceContext ? "device context"
                   : kind == rendertest::ckVectorGraphics ? "vector graphics"
                                                          : "cairo");
      int32_t refused = -1;
      const auto page = rendertest::RenderPageOne(c.PDF, kind, refused);
      ASSERT_TRUE(page);
      EXPECT_EQ(refused, 0);
      const Colour ours = ColourOf(*page);
      if (c.Centres) {
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 5; ++i) {
            const int x = 18 + 16 * i, y = 20 + 20 * j;
            const auto a = ours.At(x, y), b = reference.At(x, y);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], c.Tolerance) << "at (" << x << ", " << y << ")";
          }
        continue;
      }
      EXPECT_EQ(Differences(ours, reference, c.Tolerance, compared), "");
      EXPECT_GT(compared, 100 * 100 / 2);
    }
    // The enhanced-metafile export, read back as a page and drawn by
    // pdftoppm (its pictures pass through JPEG: a wider tolerance): a
    // picture's own mask comes back unveiled. (Read back, the recording
    // carries no soft mask of the graphics state, and a placeable metafile
    // no alpha at all.)
    for (const std::string format : {"emf"}) {
      if (!c.OwnMask || c.Centres) continue;
      SCOPED_TRACE(format);
      const fs::path metafile = Dir / (stem + "." + format);
      ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                         (Dir / (stem + ".%d." + format)).string(), "--format", format, "--jobs", "1"})
                    .status,
                0);
      ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "metafile-pdf", (Dir / (stem + ".1." + format)).string(),
                                         (Dir / (stem + "_" + format + ".pdf")).string()})
                    .status,
                0);
      ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile",
                                         (Dir / (stem + "_" + format + ".pdf")).string(),
                                         (Dir / (stem + "_" + format)).string()})
                    .status,
                0);
      Colour back;
      ASSERT_TRUE(peerpages::ReadPPM(Dir / (stem + "_" + format + ".ppm"), back));
      EXPECT_EQ(Differences(back, reference, 12, compared), "");
    }
    if (!c.Centres) {
      // The page at 300 dpi shrunk to 100 pixels: the reference's size.
      SCOPED_TRACE("thumbnail");
      ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                         (Dir / (stem + "_thumb_%d.bmp")).string(), "--format", "bmp", "--thumb",
                                         "100", "--jobs", "1"})
                    .status,
                0);
      EXPECT_EQ(Differences(ReadBMP(Dir / (stem + "_thumb_1.bmp")), reference, c.Tolerance, compared), "");
    }
  }
}

}  // namespace
