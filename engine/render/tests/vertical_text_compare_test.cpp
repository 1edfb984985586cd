// Vertical writing (Identity-V, a predefined -V CMap, an embedded CMap with
// /WMode 1; with and without W2) and font programs whose own FontMatrix
// slants their glyphs (or moves them far off the page), drawn on every
// canvas and through the probe's roads and compared with pdftoppm and
// mutool at 72 dpi; and the text the probe collects from the columns. The
// pages come from vertical_text_cases.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

struct Case {
  std::string Name, File, Text;
};

// The box of the pixels darker than mid-grey: left, top, right, bottom.
struct Ink {
  int X0 = 1 << 30, Y0 = 1 << 30, X1 = -1, Y1 = -1;
};

Ink InkBox(const Grey& G) {
  Ink b;
  for (int y = 0; y < G.H; ++y)
    for (int x = 0; x < G.W; ++x)
      if (G.P[static_cast<size_t>(y) * G.W + x] < 128) {
        b.X0 = std::min(b.X0, x), b.X1 = std::max(b.X1, x);
        b.Y0 = std::min(b.Y0, y), b.Y1 = std::max(b.Y1, y);
      }
  return b;
}

class VerticalTextCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("mutool"))
      GTEST_SKIP() << "pdftoppm or mutool not installed";
    Dir = fs::current_path() /
          ("vertical_text_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    const std::string script = std::string(CORVANE_TEST_DATA) + "/vertical_text_cases.py";
    const auto r = testsupport::RunCommand("/usr/bin/python3 " + testsupport::Quote(script) + " " +
                                           testsupport::Quote(Dir.string()));
    if (r.status != 0) GTEST_SKIP() << "the cases need python3 with fontTools: " << r.out;
    std::ifstream in(Dir / "cases.tsv");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      Case c;
      row >> c.Name >> c.File >> c.Text;
      Cases.push_back(c);
    }
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }

  std::vector<Case> Named(const std::string& Prefix) const {
    std::vector<Case> out;
    for (const Case& c : Cases)
      if (c.Name.rfind(Prefix, 0) == 0) out.push_back(c);
    return out;
  }

  // Both references' pictures of the case; they agree with each other.
  void References(const Case& c, Grey& Poppler, Grey& MuPDF) {
    const fs::path pdf = Dir / c.File;
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(),
                                       (Dir / (c.Name + "_pdftoppm")).string()})
                  .status,
              0);
    ASSERT_EQ(testsupport::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o",
                                       (Dir / (c.Name + "_mutool.ppm")).string(), pdf.string(), "1"})
                  .status,
              0);
    ASSERT_TRUE(ReadPPM(Dir / (c.Name + "_pdftoppm.ppm"), Poppler));
    ASSERT_TRUE(ReadPPM(Dir / (c.Name + "_mutool.ppm"), MuPDF));
    ASSERT_LE(LowPass(Poppler, MuPDF), 0.01) << "the references disagree on " << c.Name;
  }

  // Every canvas and probe road of the case against both references: the
  // picture is close, and its ink covers the same box to a pixel or two (a
  // row where a column belongs, or upright glyphs where slanted ones
  // belong, is many pixels off).
  void EveryRoad(const Case& c) {
    Grey poppler, mupdf;
    References(c, poppler, mupdf);
    const Ink ref = InkBox(poppler);
    ASSERT_GE(ref.X1, 0) << "the reference draws nothing";
    auto check = [&](const std::string& Road, const Grey& Ours) {
      SCOPED_TRACE(c.Name + " on " + Road);
      ASSERT_EQ(Ours.W, poppler.W);
      ASSERT_EQ(Ours.H, poppler.H);
      const bool aliased = Road.find("gdi") != std::string::npos || Road == "device context";
      const double limit = aliased ? 0.02 : 0.01;
      EXPECT_LE(LowPass(Ours, poppler), limit) << "against pdftoppm";
      EXPECT_LE(LowPass(Ours, mupdf), limit) << "against mutool";
      const Ink ink = InkBox(Ours);
      EXPECT_NEAR(ink.X0, ref.X0, 2);
      EXPECT_NEAR(ink.X1, ref.X1, 2);
      EXPECT_NEAR(ink.Y0, ref.Y0, 2);
      EXPECT_NEAR(ink.Y1, ref.Y1, 2);
    };
    std::ifstream in(Dir / c.File, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (TCanvasKind kind : {ckDeviceContext, ckVectorGraphics, ckCairo}) {
      const std::string road =
          kind == ckDeviceContext ? "device context" : kind == ckVectorGraphics ? "vector graphics" : "cairo";
      int32_t refused = -1;
      const auto page = RenderPageOne(bytes, kind, refused);
      ASSERT_TRUE(page) << road;
      check(road, FromBitmap(*page));
    }
    ProbeRenderRoads(Dir / c.File, Dir, c.Name, check);
  }

  fs::path Dir;
  std::vector<Case> Cases;
};

// Each glyph of a column stands on its vertical origin and the pen moves
// down by the vertical advance: the default metrics (DW2 [880 -1000], the
// origin half the glyph's width across) and those of DW2 and W2, under
// Identity-V, UniJIS-UCS2-V and an embedded CMap stating /WMode 1. The
// second show of each page continues the column. Character spacing and TJ
// numbers move the pen along the column.
TEST_F(VerticalTextCompare, ColumnsStandWhereBothReferencesDrawThem) {
  const std::vector<Case> cases = Named("vertical_");
  ASSERT_GE(cases.size(), 5u);
  for (const Case& c : cases) EveryRoad(c);
}

// A CFF program (FontFile3) and a Type 1 program (FontFile) whose
// FontMatrix slants the glyphs draw them slanted.
TEST_F(VerticalTextCompare, SlantedFontMatrixSlantsTheGlyphs) {
  const std::vector<Case> cases = Named("slanted_");
  ASSERT_EQ(cases.size(), 2u);
  for (const Case& c : cases) EveryRoad(c);
}

// A CFF program whose FontMatrix moves its glyphs by 1e15 text space units
// draws them nowhere on the page, as the references do: the page shows its
// rectangle alone on every canvas.
TEST_F(VerticalTextCompare, FontMatrixFarOffThePageDrawsNothing) {
  const std::vector<Case> cases = Named("far_");
  ASSERT_EQ(cases.size(), 1u);
  for (const Case& c : cases) EveryRoad(c);
}

// The probe's text of a column: one block with the column's text in its
// order, whose box is as tall as the column and one em wide, where the
// references draw the ink.
TEST_F(VerticalTextCompare, ProbeTextGivesEachColumnAsOneTallBlock) {
  for (const Case& c : Named("vertical_")) {
    if (c.Text == "-") continue;
    SCOPED_TRACE(c.Name);
    const auto r = testsupport::RunProcess({PDFPROBE_EXE, "text", (Dir / c.File).string(), "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    Grey poppler, mupdf;
    References(c, poppler, mupdf);
    const Ink ink = InkBox(poppler);
    // {"blocks": [{"text": "...", "box": [x0, y0, x1, y1]}]}, y upwards.
    const std::string expected = "{\"blocks\": [{\"text\": \"" + c.Text + "\", \"box\": [";
    ASSERT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    double x0, y0, x1, y1;
    char comma;
    std::istringstream box(r.out.substr(expected.size()));
    ASSERT_TRUE(box >> x0 >> comma >> y0 >> comma >> x1 >> comma >> y1) << r.out;
    EXPECT_NEAR(x1 - x0, 20, 0.5) << r.out;  // one em of the 20-point font
    EXPECT_GT(y1 - y0, 5 * (x1 - x0)) << r.out;
    // The block encloses the ink across the column, and along it reaches
    // from the column's top to its last glyph (whose descender may reach a
    // little below the glyphs' em boxes).
    const double inkLeft = ink.X0, inkRight = ink.X1 + 1;
    const double inkTop = poppler.H - ink.Y0, inkBottom = poppler.H - (ink.Y1 + 1);
    EXPECT_LE(x0, inkLeft + 0.5) << r.out;
    EXPECT_GE(x1, inkRight - 0.5) << r.out;
    EXPECT_NEAR(y1, inkTop, 6) << r.out;
    EXPECT_NEAR(y0, inkBottom, 4) << r.out;
  }
}

}  // namespace
