// Pictures whose mask has another grid than they have: grids that cross (a
// tall picture with a wide mask) are each resampled to the size drawn,
// never met on the product of the two, so a 1 x 65,535 picture with a
// 65,535 x 1 mask draws at 1 pt and at 10,000 pt on every canvas, in the
// metafile export and as the thumbnail; every shape of grid draws as the
// reference renderers draw it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/render/CorvaneImageDecoder.h"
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

enum TMask { kSoftMask, kStencilMask };

// A picture of PW x PH (a red-to-blue ramp down its rows, a green ramp
// along its columns) with a mask of MW x MH in eight bands along the
// mask's longer side (soft: 255 and 64; stencil: painted and not), Flate
// coded; the page shows it at Content on a green page of Side points.
struct Grids {
  int PW, PH, MW, MH;
  TMask Kind;
};

std::string Picture(const Grids& G, int Side, const std::string& Content) {
  const std::string colour = peerpages::Samples(G.PW, G.PH, 3, 8, [&](int X, int Y, int C) -> uint32_t {
    const uint32_t v = G.PH > 1 ? static_cast<uint32_t>(255LL * Y / (G.PH - 1)) : 128;
    const uint32_t u = G.PW > 1 ? static_cast<uint32_t>(255LL * X / (G.PW - 1)) : 128;
    return C == 0 ? v : C == 1 ? u / 2 : 255 - v;
  });
  const bool wide = G.MW >= G.MH;
  auto band = [&](int X, int Y) {
    const int64_t at = wide ? X : Y, len = wide ? G.MW : G.MH;
    return (at * 8 / len) % 2;
  };
  std::string maskDict, maskData;
  if (G.Kind == kSoftMask) {
    maskDict = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    maskData = peerpages::Samples(G.MW, G.MH, 1, 8, [&](int X, int Y, int) { return band(X, Y) ? 64u : 255u; });
  } else {
    maskDict = "/ImageMask true /BitsPerComponent 1";
    maskData = peerpages::Samples(G.MW, G.MH, 1, 1, [&](int X, int Y, int) { return static_cast<uint32_t>(band(X, Y)); });
  }
  return peerpages::PagePDF(
      Side, Side, "0 1 0 rg 0 0 " + std::to_string(Side) + " " + std::to_string(Side) + " re f " + Content,
      {StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(G.PW) + " /Height " +
                        std::to_string(G.PH) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode " +
                        (G.Kind == kSoftMask ? "/SMask" : "/Mask") + " 6 0 R",
                    engine::FlateCompressText(colour)),
       StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(G.MW) + " /Height " +
                        std::to_string(G.MH) + " " + maskDict + " /Filter /FlateDecode",
                    engine::FlateCompressText(maskData))});
}

// Mean absolute difference of the colour bytes, 0..1 (1 for other sizes).
double Score(const Colour& A, const Colour& B) {
  if (A.W != B.W || A.H != B.H) return 1;
  double sum = 0;
  for (size_t i = 0; i < A.Px.size(); ++i) sum += std::abs(A.Px[i] - B.Px[i]);
  return sum / A.Px.size() / 255;
}

const char* CanvasName(rendertest::TCanvasKind Kind) {
  return Kind == rendertest::ckDeviceContext ? "device context"
         : Kind == rendertest::ckVectorGraphics ? "vector graphics"
                                                : "cairo";
}

constexpr rendertest::TCanvasKind kCanvases[] = {rendertest::ckDeviceContext, rendertest::ckVectorGraphics,
                                                 rendertest::ckCairo};

TEST(MaskGrids, EveryShapeDrawsAsTheReferencesDo) {
  const struct {
    const char* Name;
    Grids G;
  } cases[] = {
      {"tall picture, wide soft mask", {1, 4096, 4096, 1, kSoftMask}},
      {"wide picture, tall soft mask", {4096, 1, 1, 4096, kSoftMask}},
      {"tall picture, wide stencil mask", {1, 4096, 4096, 1, kStencilMask}},
      {"grids crossing a little", {64, 48, 48, 64, kSoftMask}},
      {"one-pixel soft mask", {256, 256, 1, 1, kSoftMask}},
      {"small picture, large soft mask", {2, 2, 1024, 1024, kSoftMask}},
      {"small picture, large stencil mask", {2, 2, 1024, 1024, kStencilMask}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = Picture(c.G, 200, "q 180 0 0 180 10 10 cm /Im Do Q");
    const auto refs = peerpages::References(pdf, "mask_grid");
    if (refs.size() < 2) GTEST_SKIP() << "pdftoppm and mutool are needed";
    // The references agree within this; ours is as close to each.
    const double between = Score(refs[0].second, refs[1].second);
    EXPECT_LT(between, 0.02);
    for (rendertest::TCanvasKind kind : kCanvases) {
      SCOPED_TRACE(CanvasName(kind));
      int32_t refused = -1;
      const auto page = rendertest::RenderPageOne(pdf, kind, refused);
      ASSERT_TRUE(page);
      EXPECT_EQ(refused, 0);
      const Colour ours = ColourOf(*page);
      for (const auto& [name, ref] : refs) EXPECT_LT(Score(ours, ref), std::max(0.02, 2 * between)) << name;
    }
  }
}

// A 1 x 65,535 picture with a 65,535 x 1 mask shown at 1 pt, and at
// 10,000 pt on a page of 200 (where the part shown is the picture's last
// rows, red with a little green, under the mask's first band, opaque), on
// every canvas, as the thumbnail and through the enhanced-metafile export.
TEST(MaskGrids, ThinCrossedGridsDrawAtAnySize) {
  const fs::path dir = fs::current_path() / "mask_grids_thin";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (TMask kind : {kSoftMask, kStencilMask}) {
    const Grids g{1, 65535, 65535, 1, kind};
    for (const int pt : {1, 10000}) {
      SCOPED_TRACE(std::string(kind == kSoftMask ? "soft mask" : "stencil mask") + " at " + std::to_string(pt) +
                   " pt");
      const std::string pdf =
          Picture(g, 200, "q " + std::to_string(pt) + " 0 0 " + std::to_string(pt) + " 10 10 cm /Im Do Q");
      for (rendertest::TCanvasKind canvas : kCanvases) {
        SCOPED_TRACE(CanvasName(canvas));
        int32_t refused = -1;
        const auto page = rendertest::RenderPageOne(pdf, canvas, refused);
        ASSERT_TRUE(page);
        EXPECT_EQ(refused, 0);
        const plat::TColor inside = page->GetPixel(100, 100), below = page->GetPixel(5, 195);
        EXPECT_EQ(below, plat::RGBColor(0, 255, 0));
        if (pt == 1) {
          EXPECT_EQ(inside, plat::RGBColor(0, 255, 0));
        } else {
          // The last row's colour: red 255, green 64, blue 0.
          EXPECT_GE(plat::GetRValue(inside), 250);
          EXPECT_NEAR(plat::GetGValue(inside), 64, 4);
          EXPECT_LE(plat::GetBValue(inside), 4);
        }
      }
      const fs::path file = dir / "thin.pdf";
      std::ofstream(file, std::ios::binary) << pdf;
      for (const std::vector<std::string>& road : {std::vector<std::string>{"--thumb", "160", "--format", "bmp"},
                                                  std::vector<std::string>{"--format", "emf"}}) {
        SCOPED_TRACE(road[0] + " " + road[1]);
        std::vector<std::string> args = {PDFPROBE_EXE, "render-file", file.string(), "1", "72",
                                         (dir / "out_%d").string(), "--jobs", "1"};
        args.insert(args.end(), road.begin(), road.end());
        const auto r = testsupport::RunProcess(args);
        EXPECT_EQ(r.status, 0) << r.out;
      }
    }
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// Without a size to draw at (a picture handed out as data), crossed grids
// make a picture of as many pixels as the two hold, in the common grid's
// shape; grids that nest meet at the larger.
TEST(MaskGrids, DataOfCrossedGridsHoldsWhatBothHold) {
  const struct {
    const char* Name;
    Grids G;
    int32_t W, H;
  } cases[] = {
      {"crossed", {1, 20000, 20000, 1, kSoftMask}, 200, 200},
      {"nested", {2, 2, 64, 64, kSoftMask}, 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    engine::TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(Picture(c.G, 200, "")), 0);
    auto* stream = dynamic_cast<engine::TPDFStream*>(doc.ObjectByNumber(5));
    ASSERT_TRUE(stream);
    engine::TPDFImageDecoder d;
    d.OnLookupObject = [&](engine::TPDFIndRef* Ref) { return doc.ObjectByNumber(Ref->ObjectNumber); };
    d.LoadFromObject(stream);
    ASSERT_TRUE(d.Decoded) << d.DecodeLog;
    // Width and height from the PNG header.
    const std::string bytes = d.GetImageData();
    ASSERT_GT(bytes.size(), 24u);
    auto be32 = [&](size_t At) {
      return static_cast<int32_t>(static_cast<uint8_t>(bytes[At]) << 24 | static_cast<uint8_t>(bytes[At + 1]) << 16 |
                                  static_cast<uint8_t>(bytes[At + 2]) << 8 | static_cast<uint8_t>(bytes[At + 3]));
    };
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(be32(16), c.W);
    EXPECT_EQ(be32(20), c.H);
  }
}

}  // namespace
