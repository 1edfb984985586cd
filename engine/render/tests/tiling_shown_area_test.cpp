// Tiling patterns whose cell is far larger or far smaller than the page
// shows, drawn on every canvas and compared with pdftoppm's and mutool's
// pages at 72 dpi: a cell shown larger than the page keeps the device's own
// pixels (a flat picture stays flat under partial opacity), a stencil
// placed far beyond the page is filled only where the page shows it, and a
// cell of one device pixel repeated over the page is painted in one flat
// colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A page of Width x Height with Content, the resources' inner entries and
// further objects from number 5 on.
std::string Page(int Width, int Height, const std::string& Content, const std::string& Resources,
                 const std::vector<std::string>& More) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Width) + " " + std::to_string(Height) +
          "] /Resources << " + Resources + " >> /Contents 4 0 R >>",
      Stream("", Content),
  };
  objects.insert(objects.end(), More.begin(), More.end());
  return testsupport::AssemblePDF(objects);
}

std::string Tiling(const std::string& Box, const std::string& Step, const std::string& Matrix,
                   const std::string& Resources, const std::string& Cell) {
  return Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox " + Box + " /XStep " + Step +
                    " /YStep " + Step + " /Matrix " + Matrix + " /Resources << " + Resources + " >>",
                Cell);
}

// A 50 x 50 picture of one colour, (122, 32, 32), as an image object.
std::string FlatPicture() {
  std::string samples;
  for (int i = 0; i < 2500; ++i) samples += std::string("\x7a\x20\x20", 3);
  return Stream("/Type /XObject /Subtype /Image /Width 50 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                samples);
}

// Min, max and mean of the pixels of G in the rectangle [X0, X1) x [Y0, Y1).
struct Stats {
  double Min = 255, Max = 0, Mean = 0;
};
Stats Region(const Grey& G, int X0, int Y0, int X1, int Y1) {
  Stats s;
  double sum = 0;
  int n = 0;
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x) {
      const double v = G.P[static_cast<size_t>(y) * G.W + x];
      s.Min = std::min(s.Min, v), s.Max = std::max(s.Max, v), sum += v, ++n;
    }
  s.Mean = n ? sum / n : 0;
  return s;
}

class TilingShownArea : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
    Dir = fs::current_path() /
          ("tiling_shown_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }

  // The page drawn by pdftoppm (Tool "pdftoppm") or mutool at 72 dpi.
  bool Reference(const std::string& Tool, const std::string& Name, const std::string& PDF, Grey& Out) {
    const fs::path pdf = Dir / (Name + ".pdf");
    std::ofstream(pdf, std::ios::binary) << PDF;
    const fs::path ppm = Dir / (Name + "_" + Tool + ".ppm");
    const auto r = Tool == "pdftoppm"
                       ? testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(),
                                                  (Dir / (Name + "_" + Tool)).string()})
                       : testsupport::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", ppm.string(),
                                                  pdf.string(), "1"});
    return r.status == 0 && ReadPPM(ppm, Out);
  }

  // Page 1 on each canvas, with the canvas's name.
  template <typename F>
  void EveryCanvas(const std::string& PDF, F&& Check) {
    for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
      const std::string name =
          kind == ckDeviceContext ? "device context" : kind == ckVectorGraphics ? "vector graphics" : "cairo";
      SCOPED_TRACE(name);
      int32_t refused = -1;
      std::string log;
      const auto page = RenderPageOne(PDF, kind, refused, &log);
      ASSERT_TRUE(page);
      EXPECT_EQ(refused, 0) << log;
      Check(FromBitmap(*page));
    }
  }

  fs::path Dir;
};

// A cell 400 units wide shown 256 times larger (the page sees a corner of
// one cell: the flat picture), filled at opacity 0.5. The fill is one flat
// colour, the picture's blended half with the white page, as the reference
// draws it: with the cell's own graphics state setting the opacity to 1
// inside the cell (which the outer opacity still applies to), plainly, and
// with the pattern turned a quarter.
TEST_F(TilingShownArea, ALargeCellAtPartialOpacityIsOneFlatColour) {
  struct Case {
    std::string Name, Cell, Matrix, Fill;
    bool Mutool;  // mutool draws it alike (it lets the cell's own opacity replace the fill's)
  };
  const std::vector<Case> cases = {
      {"own_state", "q 1 0 0 -8 0 8 cm /G1 gs /X Do Q", "[256 0 0 32 0 0]", "0 0 200 150 re f", false},
      {"plain", "q 1 0 0 -8 0 8 cm /X Do Q", "[256 0 0 32 0 0]", "0 0 200 150 re f", true},
      {"turned", "q 1 0 0 -8 0 8 cm /X Do Q", "[0 256 -32 0 200 0]", "50 0 150 200 re f", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf =
        Page(200, 200, "/Pattern cs /P scn /Half gs " + c.Fill,
             "/Pattern << /P 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >>",
             {Tiling("[0 0 400 400]", "512", c.Matrix, "/XObject << /X 6 0 R >> /ExtGState << /G1 << /ca 1 >> >>",
                     c.Cell),
              FlatPicture()});
    // The filled area, away from its edges.
    const bool turned = c.Name == "turned";
    const int x0 = turned ? 55 : 5, y0 = turned ? 5 : 55, x1 = 195, y1 = 195;
    Grey ref;
    ASSERT_TRUE(Reference("pdftoppm", c.Name, pdf, ref));
    const Stats want = Region(ref, x0, y0, x1, y1);
    ASSERT_LE(want.Max - want.Min, 1) << "the reference is flat";
    EXPECT_NEAR(want.Mean, (122 + 32 + 32) / 3.0 / 2 + 127.5, 2) << "the picture's half on white";
    if (c.Mutool && testsupport::HaveTool("mutool")) {
      Grey mu;
      ASSERT_TRUE(Reference("mutool", c.Name, pdf, mu));
      EXPECT_NEAR(Region(mu, x0, y0, x1, y1).Mean, want.Mean, 2);
    }
    EveryCanvas(pdf, [&](const Grey& ours) {
      const Stats got = Region(ours, x0, y0, x1, y1);
      EXPECT_LE(got.Max - got.Min, 2) << "one flat colour";
      EXPECT_NEAR(got.Mean, want.Mean, 3);
      EXPECT_LE(LowPass(ours, ref), 0.01);
    });
  }
}

// An 8 x 2 stencil 10,000 points wide, placed from below the page's
// corner and filled with a pattern of 10-point cells (a red and a blue
// square), as an image object and inline: the page shows the squares at
// their size, where mutool draws them (pdftoppm paints the cell's empty
// quarters black under a stencil).
TEST_F(TilingShownArea, AStencilFarBeyondThePageShowsItsCellsAtTheirSize) {
  if (!testsupport::HaveTool("mutool")) GTEST_SKIP() << "mutool not installed";
  const std::string cell = "1 0 0 rg 0 0 5 5 re f 0 0 0.5 rg 5 5 5 5 re f";
  const std::string stencil =
      Stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1",
             std::string("\xa5\x5a", 2));
  const std::string place = "q /Pattern cs /P scn 10000 0 0 2500 -100 -100 cm ";
  struct Case {
    std::string Name, Content;
  };
  const std::vector<Case> cases = {
      {"xobject", place + "/Im Do Q"},
      {"inline", place + "BI /W 8 /H 2 /IM true /BPC 1 ID \xa5\x5a EI Q"},
      // Under a clip that leaves a band of the page.
      {"clipped", "60 100 400 200 re W n " + place + "/Im Do Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = Page(612, 792, c.Content, "/Pattern << /P 5 0 R >> /XObject << /Im 6 0 R >>",
                                 {Tiling("[0 0 10 10]", "10", "[1 0 0 1 0 0]", "", cell), stencil});
    Grey ref;
    ASSERT_TRUE(Reference("mutool", c.Name, pdf, ref));
    EXPECT_GT(Region(ref, 0, 0, ref.W, ref.H).Max - Region(ref, 0, 0, ref.W, ref.H).Min, 100);
    EveryCanvas(pdf, [&](const Grey& ours) {
      ASSERT_EQ(ours.W, ref.W);
      ASSERT_EQ(ours.H, ref.H);
      EXPECT_LE(LowPass(ours, ref), 0.02);
    });
  }
}

// Cells of one point (a quarter of each painted) over the whole page, and a
// cell whose steps are 1e30 written in plain digits (one cell at the
// origin, nothing else): the first is one flat colour between what the
// references give, the second the reference's page.
TEST_F(TilingShownArea, StepsOfAPixelAndOfAFarStepAreDrawnAsShown) {
  const std::string fill = "/Pattern cs /P scn 0 0 200 150 re f";
  {
    const std::string pdf =
        Page(200, 150, fill, "/Pattern << /P 5 0 R >>",
             {Tiling("[0 0 1 1]", "1", "[1 0 0 1 0 0]", "", "0 0 1 rg 0 0 0.5 0.5 re f")});
    // A quarter of each pixel blue: the red and green bytes at 191 and the
    // grey at 212; pdftoppm and mutool cover more of each pixel than a quarter.
    Grey ref;
    ASSERT_TRUE(Reference("pdftoppm", "step1", pdf, ref));
    const Stats want = Region(ref, 0, 0, ref.W, ref.H);
    EXPECT_LE(want.Max - want.Min, 1);
    EveryCanvas(pdf, [&](const Grey& ours) {
      const Stats got = Region(ours, 2, 2, ours.W - 2, ours.H - 2);
      EXPECT_LE(got.Max - got.Min, 2) << "one flat colour";
      EXPECT_GE(got.Mean, want.Mean - 2);
      EXPECT_NEAR(got.Mean, (191 + 191 + 255) / 3.0, 10);
    });
  }
  {
    const std::string digits = "1" + std::string(30, '0');
    const std::string pdf = Page(200, 150, fill, "/Pattern << /P 5 0 R >>",
                                 {Tiling("[0 0 10 10]", digits, "[1 0 0 1 0 0]", "", "0 g 0 0 5 5 re f 5 5 5 5 re f")});
    Grey ref;
    ASSERT_TRUE(Reference("pdftoppm", "far_step", pdf, ref));
    EXPECT_LT(Region(ref, 0, 145, 5, 150).Mean, 10) << "the reference draws the cell at the origin";
    EveryCanvas(pdf, [&](const Grey& ours) {
      EXPECT_LE(LowPass(ours, ref), 0.01);
      EXPECT_LT(Region(ours, 1, 146, 4, 149).Mean, 10);
      EXPECT_LT(Region(ours, 6, 141, 9, 144).Mean, 10);
      EXPECT_GT(Region(ours, 20, 0, 200, 130).Min, 250) << "nothing beyond the one cell";
    });
  }
}

}  // namespace
