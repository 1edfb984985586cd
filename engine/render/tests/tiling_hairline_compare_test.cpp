// Tiling patterns whose cell is larger (or smaller) than their step, and
// hairlines, drawn on every canvas and through the probe's roads (render,
// render-file with both renderers, the thumbnail, printing) and compared
// with pdftoppm's page at 72 dpi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

// A 200 x 150 page with Content and the resources' inner entries.
std::string Page(const std::string& Content, const std::string& Resources, const std::string& Pattern = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << " + Resources +
          " >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
  };
  if (!Pattern.empty()) objects.push_back(Pattern);
  return testsupport::AssemblePDF(objects);
}

std::string TilingPattern(int PaintType, const std::string& Box, const std::string& XStep,
                          const std::string& YStep, const std::string& Cell,
                          const std::string& Matrix = "[1 0 0 1 0 0]") {
  return "<< /Type /Pattern /PatternType 1 /PaintType " + std::to_string(PaintType) + " /TilingType 1 /BBox " +
         Box + " /XStep " + XStep + " /YStep " + YStep + " /Matrix " + Matrix +
         " /Resources << >> /Length " + std::to_string(Cell.size()) + " >>\nstream\n" + Cell + "\nendstream";
}

// The cell of the reported files: a box of 100 x 100 stepped by 15, its
// content at y 64-72, so that one step from the box's origin shows nothing.
const std::string kOverlapCell = "0 0 1 rg 0 64 6 8 re f 1 0 0 rg 40 20 4 30 re f";
const std::string kFillPage = "/Pattern cs /P0 scn 10 10 180 130 re f";

double Dark(const Grey& G, double Below = 160) {
  double n = 0;
  for (double v : G.P) n += v < Below;
  return G.P.empty() ? 0 : n / G.P.size();
}

// Share of pixels of A that differ from B by more than half the range
// everywhere in B's 3 x 3 neighbourhood, or the other way round.
double Gross(const Grey& A, const Grey& B) {
  const int w = std::min(A.W, B.W), h = std::min(A.H, B.H);
  auto at = [](const Grey& G, int x, int y) { return G.P[static_cast<size_t>(y) * G.W + x]; };
  auto unmatched = [&](const Grey& X, const Grey& Y, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
        if (std::fabs(at(X, x, y) - at(Y, nx, ny)) <= 128) return false;
      }
    return true;
  };
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bad += unmatched(A, B, x, y) || unmatched(B, A, x, y);
  return w && h ? static_cast<double>(bad) / (static_cast<double>(w) * h) : 1;
}

class TilingHairlineCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
    Dir = fs::current_path() /
          ("tiling_hairline_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }

  bool Poppler(const fs::path& PDF, const std::string& Stem, Grey& Out) {
    const fs::path ref = Dir / Stem;
    if (testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", PDF.string(), ref.string()}).status != 0)
      return false;
    return ReadPPM(ref.string() + ".ppm", Out);
  }

  // Draws the page on every road and hands each picture with its road's
  // name to Check, after the reference (pdftoppm's page).
  void EveryRoad(const std::string& Name, const std::string& PDF,
                 const std::function<void(const std::string&, const Grey&, const Grey&)>& Check) {
    const fs::path pdf = Dir / (Name + ".pdf");
    std::ofstream(pdf, std::ios::binary) << PDF;
    Grey reference;
    ASSERT_TRUE(Poppler(pdf, Name + "_ref", reference));
    auto check = [&](const std::string& Road, const Grey& Ours) {
      SCOPED_TRACE(Name + " on " + Road);
      ASSERT_EQ(Ours.W, reference.W);
      ASSERT_EQ(Ours.H, reference.H);
      Check(Road, Ours, reference);
    };
    for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
      const std::string road =
          kind == ckDeviceContext ? "device context" : kind == ckVectorGraphics ? "vector graphics" : "cairo";
      int32_t refused = -1;
      const auto page = RenderPageOne(PDF, kind, refused);
      ASSERT_TRUE(page) << road;
      check(road, FromBitmap(*page));
    }
    ProbeRenderRoads(pdf, Dir, Name, check);
    // Printing to a file printer of the page's size at 72 dpi, read back
    // by the reference renderer.
    const fs::path printed = Dir / (Name + "_printed.pdf");
    const auto r = testsupport::RunProcess({PDFPROBE_EXE, "print", pdf.string(), "1", "--to", printed.string(),
                                            "--paper", "200x150", "--dpi", "72"});
    EXPECT_EQ(r.status, 0) << r.out;
    Grey g;
    if (Poppler(printed, Name + "_printed", g)) check("pdfprobe print", g);
    else ADD_FAILURE() << "no printed page";
  }

  // The thumbnail (the page at 300 dpi shrunk to 100 pixels) carries about
  // the reference's ink at 300 dpi.
  void Thumbnail(const std::string& Name, double Slack) {
    const fs::path pdf = Dir / (Name + ".pdf");
    const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                            (Dir / (Name + "_thumb_%d.bmp")).string(), "--format", "bmp",
                                            "--thumb", "100", "--jobs", "1"});
    EXPECT_EQ(r.status, 0) << r.out;
    Grey thumb, ref;
    ASSERT_TRUE(ReadBMP(Dir / (Name + "_thumb_1.bmp"), thumb));
    ASSERT_TRUE(Poppler(pdf, Name + "_ref", ref));
    double mean = 0, refMean = 0;
    for (double v : thumb.P) mean += v;
    for (double v : ref.P) refMean += v;
    EXPECT_NEAR(mean / thumb.P.size(), refMean / ref.P.size(), Slack) << Name << ": the thumbnail's grey";
  }

  fs::path Dir;
};

// The cell is larger than its step, coloured and uncoloured, and with
// negative steps and a box away from the origin; and a cell smaller than
// its step, whose content beyond the box is cut away. Each page matches the
// reference and holds as much ink (a pattern that shows one step from its
// box's origin draws the first two pages white).
TEST_F(TilingHairlineCompare, TilingCellsAreDrawnWholeAtEveryStep) {
  struct Case {
    std::string Name, PDF;
  };
  const std::vector<Case> cases = {
      {"overlap_coloured",
       Page(kFillPage, "/Pattern << /P0 5 0 R >>", TilingPattern(1, "[0 0 100 100]", "15", "15", kOverlapCell))},
      {"overlap_uncoloured",
       Page("/CS0 cs 0.8 0.2 0 /P0 scn 10 10 180 130 re f",
            "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P0 5 0 R >>",
            TilingPattern(2, "[0 0 100 100]", "15", "15", "0 64 6 8 re f"))},
      {"overlap_negative_steps",
       Page(kFillPage, "/Pattern << /P0 5 0 R >>",
            TilingPattern(1, "[-20 -30 80 70]", "-17", "-13", "0 0.5 0 rg 50 40 5 5 re f 0 g -18 -28 3 3 re f",
                          "[1 0 0 1 3 1.2]"))},
      {"box_smaller_than_step",
       Page(kFillPage, "/Pattern << /P0 5 0 R >>",
            TilingPattern(1, "[0 0 10 10]", "20", "20", "0 0 1 rg 0 0 20 20 re f"))},
  };
  for (const Case& c : cases) {
    EveryRoad(c.Name, c.PDF, [](const std::string& Road, const Grey& Ours, const Grey& Ref) {
      EXPECT_GT(Dark(Ref, 250), 0.05) << "the reference draws the pattern";
      // The printed page comes back as a picture, smoothed on the way.
      if (Road == "pdfprobe print") {
        EXPECT_LE(LowPass(Ours, Ref), 0.08);  // a blank page is at 0.2 and more
        EXPECT_NEAR(Dark(Ours), Dark(Ref), 0.05);
        return;
      }
      EXPECT_LE(LowPass(Ours, Ref), Road.find("gdi") != std::string::npos || Road == "device context" ? 0.03 : 0.02);
      EXPECT_NEAR(Dark(Ours, 250), Dark(Ref, 250), 0.03);
    });
  }
  Thumbnail("overlap_coloured", 6);
}

// A step far smaller than the cell: drawn in bounded time, as the lattice
// it is (every point of the fill lies in some cell's bar).
TEST_F(TilingHairlineCompare, TinyStepsUnderALargeCellStayBounded) {
  const std::string pdf =
      Page(kFillPage, "/Pattern << /P0 5 0 R >>",
           TilingPattern(1, "[0 0 5000 5000]", "0.01", "0.01", "0 0 1 rg 0 0 5000 0.02 re f"));
  for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
    int32_t refused = -1;
    const auto page = RenderPageOne(pdf, kind, refused);
    ASSERT_TRUE(page);
    EXPECT_GT(Dark(FromBitmap(*page), 250), 0.5) << kind;
  }
}

// Lines of width 0 and thinner than a pixel, along rows, columns and a
// slant, at whole and fractional positions and in a colour: each lights one
// pixel across, where the reference does, not two half-lit ones.
TEST_F(TilingHairlineCompare, HairlinesAreOnePixelWide) {
  const std::string content =
      "0 w 10 20 m 190 20 l S 10 40.5 m 190 40.5 l S 10 60.3 m 190 60.3 l S "
      "20 70 m 20 140 l S 40.5 70 m 40.5 140 l S 60.7 70 m 60.7 140 l S "
      "0.1 w 10 80 m 190 80 l S 10 90.5 m 190 90.5 l S 80 70 m 80 140 l S 100.5 70 m 100.5 140 l S "
      "120 70 m 180 140 l S 0.5 w 10 100.25 m 190 100.25 l S 0.5 0 0 RG 0 w 10 120 m 190 120 l S "
      // Width 0 under an enlarging matrix is still one device pixel.
      "q 4 0 0 4 0 0 cm 0 w 2.5 36.5 m 47.5 36.5 l S 0.05 w 2.5 33 m 47.5 33 l S Q";
  EveryRoad("hairlines", Page(content, ""), [](const std::string& Road, const Grey& Ours, const Grey& Ref) {
    // The printed page comes back as a picture, smoothed on the way.
    if (Road == "pdfprobe print") {
      EXPECT_LE(LowPass(Ours, Ref), 0.02);
      return;
    }
    // The pixels touched at all, and those drawn dark: a line two pixels
    // wide touches twice as many.
    EXPECT_NEAR(Dark(Ours, 250), Dark(Ref, 250), Dark(Ref, 250) * 0.15);
    EXPECT_NEAR(Dark(Ours, 100), Dark(Ref, 100), Dark(Ref, 100) * 0.15);
    // The device-context canvas rounds points to the nearest pixel, where
    // a half lies between two.
    if (Road.find("gdi") == std::string::npos && Road != "device context") {
      EXPECT_LE(Gross(Ours, Ref), 0.001);
    }
  });
}

}  // namespace

// Dashed hairlines keep their gaps: butt ends stay butt on dashes (square
// ends, which light a plain hairline's end pixels, would close gaps of one
// pixel and shorten the others), also inside a pattern cell.
TEST_F(TilingHairlineCompare, DashedHairlinesKeepTheirGaps) {
  const std::string content =
      "1 w [1 1] 0 d 10 20 m 190 20 l S [3] 0 d 10 40 m 190 40 l S 0 w [2 2] 1 d 10 60 m 190 60 l S "
      "0.5 w [4 2] 0 d 20 70 m 20 140 l S 1 w [1] 0 d 0.2 0 0.8 RG 10 120 m 190 120 l S";
  EveryRoad("dashed_hairlines", Page(content, ""), [](const std::string& Road, const Grey& Ours, const Grey& Ref) {
    if (Road == "pdfprobe print") {
      EXPECT_LE(LowPass(Ours, Ref), 0.02);
      return;
    }
    // The device-context canvas strokes every line solid.
    if (Road == "device context" || Road == "pdfprobe render --canvas gdi") return;
    EXPECT_NEAR(Dark(Ours, 250), Dark(Ref, 250), Dark(Ref, 250) * 0.15);
    EXPECT_NEAR(Dark(Ours, 100), Dark(Ref, 100), Dark(Ref, 100) * 0.15);
    EXPECT_LE(Gross(Ours, Ref), 0.001);
  });
}
