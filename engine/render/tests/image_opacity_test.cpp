// Pictures under a fill opacity (an ExtGState /ca) on every canvas, against
// the reference renderer: each road a picture takes (image XObjects plain,
// with a soft mask, an explicit mask or a colour key, inline images, stencil
// masks, pictures inside forms and tiling patterns, patterns painted at the
// opacity, large one-bit pictures that are reduced to the size they are
// shown) lets the red square below it show through, its own mask and a
// soft mask in force combined with the opacity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/tests/CanvasRender.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 100;  // page side in points, pixels at 72 dpi

std::string Stream(const std::string& Dict, const std::string& Data) {
  return Dict.substr(0, Dict.size() - 2) + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// A page with a red square (10..90 in both directions) and Content drawn
// after it; /T is the opacity 0.3, States more graphics states, Objects
// follow the content as 5, 6, 7.
std::string PagePDF(const std::string& Content, const std::string& XObjects,
                    const std::vector<std::string>& Objects, const std::string& States = "") {
  const std::string content = "1 0 0 rg 10 10 80 80 re f " + Content;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState << /T << /ca 0.3 >> " + States + " >> "
      "/XObject << " + XObjects + " >> /Pattern << /P 7 0 R >> >> /Contents 4 0 R >>",
      Stream("<< >>", content)};
  objects.insert(objects.end(), Objects.begin(), Objects.end());
  return testsupport::AssemblePDF(objects);
}

// 40 x 40 pixels, RGB: green on the left half, blue on the right.
std::string Halves(int W, int H) {
  std::string d;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) d += x < W / 2 ? std::string("\x00\xC8\x00", 3) : std::string("\x00\x00\xC8", 3);
  return d;
}
// One-bit rows, the top half 0 and the bottom half 1.
std::string TopZeroBits(int W, int H) {
  const int rb = (W + 7) / 8;
  std::string d;
  for (int y = 0; y < H; ++y) d += std::string(rb, y < H / 2 ? '\0' : '\xFF');
  return d;
}

const std::string kImage = "<< /Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 >>";
const std::string kPlace = "q /T gs 80 0 0 80 10 10 cm /Im Do Q";

struct Picture {
  int W = 0, H = 0;
  std::vector<uint8_t> P;  // R, G, B
  const uint8_t* At(int X, int Y) const { return &P[(static_cast<size_t>(Y) * W + X) * 3]; }
};

bool ReadPPM(const fs::path& Path, Picture& Out) {
  std::ifstream in(Path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  if (!(in >> magic >> Out.W >> Out.H >> maxv) || magic != "P6") return false;
  in.get();
  Out.P.resize(static_cast<size_t>(Out.W) * Out.H * 3);
  in.read(reinterpret_cast<char*>(Out.P.data()), static_cast<std::streamsize>(Out.P.size()));
  return static_cast<bool>(in);
}

Picture FromBitmap(const plat::TBitmap& B) {
  Picture p;
  p.W = B.Width(), p.H = B.Height();
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      const plat::TColor c = B.GetPixel(x, y);
      p.P.insert(p.P.end(), {plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c)});
    }
  return p;
}

using namespace rendertest;

// Pixels whose 5 x 5 neighbourhood is one colour in the reference: away
// from the edges, where renderers smooth and place differently.
bool Flat(const Picture& Ref, int X, int Y) {
  if (X < 2 || Y < 2 || X >= Ref.W - 2 || Y >= Ref.H - 2) return false;
  const uint8_t* c = Ref.At(X, Y);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const uint8_t* n = Ref.At(X + dx, Y + dy);
      for (int k = 0; k < 3; ++k)
        if (std::abs(n[k] - c[k]) > 2) return false;
    }
  return true;
}

class ImageOpacity : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::current_path() /
          ("image_opacity_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

TEST_F(ImageOpacity, EveryPictureRoadDrawsAtTheFillOpacityOnEveryCanvas) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const std::string halves = Halves(40, 40);
  const std::string stencilDict = "<< /Type /XObject /Subtype /Image /Width 40 /Height 40 /ImageMask true "
                                  "/BitsPerComponent 1 >>";
  std::string softMask;
  for (int y = 0; y < 40; ++y) softMask += std::string(40, y < 20 ? '\xFF' : '\x60');
  // 400 x 400 one-bit grey: black on the left, white on the right; shown at
  // 80 pixels it is reduced before drawing.
  std::string oneBit;
  for (int y = 0; y < 400; ++y) oneBit += std::string(25, '\0') + std::string(25, '\xFF');
  struct Case {
    const char* Name;
    std::string PDF;
  };
  const Case cases[] = {
      {"image", PagePDF(kPlace, "/Im 5 0 R", {Stream(kImage, halves)})},
      // Alpha 1 on the top half, 0.375 on the bottom, times 0.3.
      {"soft mask", PagePDF(kPlace, "/Im 5 0 R",
                            {Stream(kImage.substr(0, kImage.size() - 2) + " /SMask 6 0 R >>", halves),
                             Stream("<< /Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 >>",
                                    softMask)})},
      // The bottom half masked out.
      {"explicit mask", PagePDF(kPlace, "/Im 5 0 R",
                                {Stream(kImage.substr(0, kImage.size() - 2) + " /Mask 6 0 R >>", halves),
                                 Stream(stencilDict, TopZeroBits(40, 40))})},
      // The blue half keyed out.
      {"colour key", PagePDF(kPlace, "/Im 5 0 R",
                             {Stream(kImage.substr(0, kImage.size() - 2) + " /Mask [0 0 0 0 190 210] >>", halves)})},
      {"inline image", PagePDF("q /T gs 80 0 0 80 10 10 cm BI /W 40 /H 40 /CS /RGB /BPC 8 ID\n" + halves + "\nEI Q",
                               "", {})},
      // Blue where the samples are 0: the top half.
      {"stencil mask", PagePDF("q /T gs 0 0 1 rg 80 0 0 80 10 10 cm /Im Do Q", "/Im 5 0 R",
                               {Stream(stencilDict, TopZeroBits(40, 40))})},
      {"image in a form", PagePDF("q /T gs /F Do Q", "/F 6 0 R",
                                  {Stream(kImage, halves),
                                   Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << "
                                          "/XObject << /Im 5 0 R >> >> >>",
                                          "80 0 0 80 10 10 cm /Im Do")})},
      {"image in a tiling pattern",
       PagePDF("q /Pattern cs /P scn 10 10 80 80 re f Q", "",
               {Stream(kImage, halves), "null",
                Stream("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 "
                       "/YStep 100 /Resources << /XObject << /Im 5 0 R >> /ExtGState << /T << /ca 0.3 >> >> >> >>",
                       "/T gs 80 0 0 80 10 10 cm /Im Do")})},
      // The pattern painted under the opacity, its cell a picture; an axial
      // shading takes the same road to the canvas.
      {"tiling pattern painted at the opacity",
       PagePDF("q /T gs /Pattern cs /P scn 10 10 80 80 re f Q", "",
               {Stream(kImage, halves), "null",
                Stream("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 "
                       "/YStep 100 /Resources << /XObject << /Im 5 0 R >> >> >>",
                       "80 0 0 80 10 10 cm /Im Do")})},
      {"axial shading painted at the opacity",
       PagePDF("q /T gs /Pattern cs /P scn 10 10 80 80 re f Q", "",
               {"null", "null",
                "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.8 0] /C1 [0 0.8 0] /N 1 >> >> >>"})},
      // Under a luminosity soft mask as well: white on the left, grey on the
      // right.
      {"image under a soft mask group",
       PagePDF("q /TM gs 80 0 0 80 10 10 cm /Im Do Q", "/Im 5 0 R",
               {Stream(kImage, halves),
                Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
                       "/CS /DeviceRGB >> >>",
                       "1 1 1 rg 0 0 50 100 re f 0.5 0.5 0.5 rg 50 0 50 100 re f")},
               "/TM << /ca 0.3 /SMask << /S /Luminosity /G 6 0 R >> >>")},
      {"one-bit picture", PagePDF(kPlace, "/Im 5 0 R",
                                  {Stream("<< /Type /XObject /Subtype /Image /Width 400 /Height 400 "
                                          "/ColorSpace /DeviceGray /BitsPerComponent 1 >>",
                                          oneBit)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = Dir / (std::string("case_") + std::to_string(&c - cases) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << c.PDF;
    const fs::path ref = Dir / (std::string("case_") + std::to_string(&c - cases));
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(), ref.string()}).status, 0);
    Picture reference;
    ASSERT_TRUE(ReadPPM(ref.string() + ".ppm", reference));
    ASSERT_EQ(reference.W, kSide);
    // The picture shows the square through it: never the opaque picture.
    const uint8_t* centre = reference.At(30, 30);
    ASSERT_GT(centre[0], 150) << "the reference draws the picture opaque";
    for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
      SCOPED_TRACE(kind == ckDeviceContext ? "device context" : kind == ckVectorGraphics ? "vector graphics" : "cairo");
      int32_t refused = -1;
      const auto page = RenderPageOne(c.PDF, kind, refused);
      ASSERT_TRUE(page);
      EXPECT_EQ(refused, 0);
      const Picture ours = FromBitmap(*page);
      ASSERT_EQ(ours.W, reference.W);
      ASSERT_EQ(ours.H, reference.H);
      int compared = 0, wrong = 0;
      std::string first;
      for (int y = 0; y < ours.H; ++y)
        for (int x = 0; x < ours.W; ++x) {
          if (!Flat(reference, x, y)) continue;
          ++compared;
          const uint8_t* a = ours.At(x, y);
          const uint8_t* b = reference.At(x, y);
          if (std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3) continue;
          if (!wrong++)
            first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") ours " + std::to_string(a[0]) + "," +
                    std::to_string(a[1]) + "," + std::to_string(a[2]) + ", reference " + std::to_string(b[0]) + "," +
                    std::to_string(b[1]) + "," + std::to_string(b[2]);
        }
      // Most of the page is away from an edge.
      EXPECT_GT(compared, kSide * kSide / 2);
      EXPECT_EQ(wrong, 0) << first;
    }
  }
}

}  // namespace
