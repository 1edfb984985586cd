// A line's width is a length in the user space it was set in: under a scale
// that differs between the axes the pen is an ellipse on the device, its
// dashes are measured in that space and its miter joins are decided there.
// Every canvas of the harness and every page output draws such strokes as
// pdftoppm and mutool do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/CorvanePageRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/OutputFixture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "platform/PlatPNGObject.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

// A square stroked 3.75 units wide under a scale of 9 across and 2 up: its
// upright edges are 33.75 pixels wide at 72 dpi, its level edges 7.5.
const std::string kScaledSquare = "q 9 0 0 2 0 0 cm 3.75 w 10 10 50 50 re S Q";

std::string Page(const std::string& Box, const std::string& Content) {
  return outputtest::OnePagePDF(Box, Content,
                                "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

// The runs of dark pixels along row Y and along column X.
std::vector<int> RunsAlong(const Grey& G, int X0, int Y0, int DX, int DY) {
  std::vector<int> runs;
  int n = 0;
  for (int x = X0, y = Y0; x >= 0 && y >= 0 && x < G.W && y < G.H; x += DX, y += DY) {
    if (G.P[static_cast<size_t>(y) * G.W + x] < 128) {
      ++n;
    } else if (n) {
      runs.push_back(n);
      n = 0;
    }
  }
  if (n) runs.push_back(n);
  return runs;
}

// The two edge widths of the stroked square, measured across the middle of
// the box its dark pixels fill: {upright edge, level edge}, or nothing when
// the picture does not show two of each.
std::vector<int> EdgeWidths(const Grey& G) {
  int x0 = G.W, y0 = G.H, x1 = -1, y1 = -1;
  for (int y = 0; y < G.H; ++y)
    for (int x = 0; x < G.W; ++x)
      if (G.P[static_cast<size_t>(y) * G.W + x] < 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return {};
  const std::vector<int> across = RunsAlong(G, 0, (y0 + y1) / 2, 1, 0), down = RunsAlong(G, (x0 + x1) / 2, 0, 0, 1);
  if (across.size() != 2 || down.size() != 2) return {};
  return {across[0], down[0]};
}

Grey FromPNG(const fs::path& Path) {
  plat::TMemoryStream s;
  s.SetBytes(testsupport::ReadFile(Path.string()));
  plat::TPNGObject png;
  plat::TBitmap b;
  try {
    png.LoadFromStream(s);
    png.AssignTo(b);
  } catch (const std::exception&) {
    return {};
  }
  b.SetPixelFormat(plat::pf24bit);
  return FromBitmap(b);
}

// The box of the dark pixels: left, top, right, bottom.
std::vector<int> DarkBox(const Grey& G) {
  int x0 = G.W, y0 = G.H, x1 = -1, y1 = -1;
  for (int y = 0; y < G.H; ++y)
    for (int x = 0; x < G.W; ++x)
      if (G.P[static_cast<size_t>(y) * G.W + x] < 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  return {x0, y0, x1, y1};
}

class StrokePen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("stroke_pen_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  Grey Pdftoppm(const fs::path& Pdf) {
    const auto r = testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", Pdf.string(), (dir_ / "ref").string()});
    Grey g;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ReadPPM(dir_ / "ref.ppm", g));
    return g;
  }
  fs::path dir_;
};

TEST_F(StrokePen, EveryCanvasWidensTheEdgesTheScaleWidens) {
  if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("mutool"))
    GTEST_SKIP() << "pdftoppm or mutool not installed";
  const fs::path pdf = dir_ / "square.pdf";
  std::ofstream(pdf, std::ios::binary) << Page("[0 0 612 200]", kScaledSquare);
  // Both references: 34 pixels across the upright edges, 8 across the level.
  const std::vector<int> want = {34, 8};
  EXPECT_EQ(EdgeWidths(Pdftoppm(pdf)), want);
  ASSERT_EQ(testsupport::RunProcess({"mutool", "draw", "-q", "-c", "rgb", "-r", "72", "-o",
                                     (dir_ / "mu.pnm").string(), pdf.string(), "1"})
                .status,
            0);
  peerpages::Colour mu;
  ASSERT_TRUE(peerpages::ReadPPM(dir_ / "mu.pnm", mu));
  plat::TBitmap muBitmap(mu.W, mu.H, plat::pf24bit);
  for (int y = 0; y < mu.H; ++y)
    for (int x = 0; x < mu.W; ++x) muBitmap.SetPixel(x, y, plat::RGBColor(mu.At(x, y)[0], mu.At(x, y)[1], mu.At(x, y)[2]));
  EXPECT_EQ(EdgeWidths(FromBitmap(muBitmap)), want);
  ProbeRenderRoads(pdf, dir_, "square", [&](const std::string& road, const Grey& g) {
    SCOPED_TRACE(road);
    EXPECT_EQ(EdgeWidths(g), want);
  });
}

// Strokes under uneven scales drawn like pdftoppm's: turned, sheared,
// dashed, round-capped, mitered where the user space's angle allows it,
// and thin lines kept a pixel wide. The device-context canvas draws
// neither dashes nor miter joins, so it is held only to the plain shapes.
TEST_F(StrokePen, ScaledStrokesLookAsPdftoppmDrawsThem) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const struct {
    const char* Name;
    std::string Content;
    bool DeviceContext;  // the device-context canvas draws it alike
    bool SameBox = true;  // the dark pixels reach as far as pdftoppm's
  } cases[] = {
      {"turned", "q 1 0 0 1 150 150 cm 0.7071 0.7071 -0.7071 0.7071 0 0 cm 6 0 0 1 0 0 cm 3 w -15 -60 30 120 re S Q",
       true},
      {"sheared_round_cap", "q 1 0 0.8 1 0 0 cm 12 w 1 J 40 40 m 140 240 l S Q", true},
      {"dashed", "q 9 0 0 2 0 0 cm 2 w [5 3] 0 d 5 80 m 30 80 l S 3 10 m 3 70 l S 1 J [0 4] 0 d 10 50 m 30 50 l S Q",
       false},
      // A star whose top tip is sharper than the miter limit in user space
      // (bevelled) though not on the device; its other tips are mitered.
      {"mitered_star",
       "q 1 0 0 -1 0 300 cm 9 0 0 2 0 0 cm 1 0 0 RG 2.25 w 11.25 25 m 15.75 85 l 3.75 47.5 l 18.75 47.5 l 6.75 85 l h S Q",
       false},
      // Each axis of the pen is kept at least a pixel long: the level line
      // is a full pixel, where pdftoppm draws it a faint grey.
      {"thin", "q 100 0 0 0.01 0 0 cm 0.5 w 0.2 5000 m 2.8 5000 l 2.8 25000 l S Q", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = dir_ / (std::string(c.Name) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << Page("[0 0 300 300]", c.Content);
    const Grey ref = Pdftoppm(pdf);
    ProbeRenderRoads(pdf, dir_, c.Name, [&](const std::string& road, const Grey& g) {
      SCOPED_TRACE(road);
      if (!c.DeviceContext && road.find("--canvas gdi") != std::string::npos && road.find("gdiplus") == std::string::npos)
        return;
      EXPECT_LT(LowPass(g, ref), 0.005);
      // Ends, corners and tips reach as far (a tip mitered on the device
      // but not in user space would reach past the star's bevel).
      const std::vector<int> box = DarkBox(g), want = DarkBox(ref);
      if (c.SameBox)
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(box[k], want[k], 1) << "side " << k;
    });
  }
}

// The page outputs: PostScript (drawn by Ghostscript), the canvas script
// (drawn by Chromium), and the enhanced, Windows and EMF+ metafiles (drawn
// by LibreOffice, at a scale of its own: the edges keep their ratio).
TEST_F(StrokePen, EveryOutputWidensTheEdgesTheScaleWidens) {
  const std::string pdf = Page("[0 0 612 200]", kScaledSquare);
  if (testsupport::HaveTool("gs")) {
    outputtest::Save(dir_ / "page.eps", outputtest::RenderPageFile(pdf, engine::rfEPS, 72));
    ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                       "-r72", "-o", (dir_ / "eps.ppm").string(), (dir_ / "page.eps").string()})
                  .status,
              0);
    Grey g;
    ASSERT_TRUE(ReadPPM(dir_ / "eps.ppm", g));
    EXPECT_EQ(EdgeWidths(g), (std::vector<int>{34, 8})) << "PostScript";
  }
  if (testsupport::HaveTool("chromium")) {
    outputtest::Save(dir_ / "page.html", outputtest::RenderPageFile(pdf, engine::rfHTML, 72));
    const fs::path shot = dir_ / "shot.png";
    testsupport::RunProcess({"timeout", "-k", "10", "60", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                             "--hide-scrollbars", "--user-data-dir=" + (dir_ / "profile").string(),
                             "--default-background-color=ffffffff", "--window-size=628,216",
                             "--screenshot=" + shot.string(), "file://" + (dir_ / "page.html").string()});
    // Chromium may make no screenshot in some sandboxes; what it draws is
    // checked.
    if (fs::exists(shot)) EXPECT_EQ(EdgeWidths(FromPNG(shot)), (std::vector<int>{34, 8})) << "canvas script";
  }
  if (!testsupport::HaveTool("soffice")) return;
  const struct {
    const char* Name;
    int32_t Format;
  } metafiles[] = {{"emf", engine::rfEMF}, {"wmf", engine::rfWMF}, {"emfplus", engine::rfEMFPlus}};
  std::vector<std::string> args = {"timeout", "-k", "10", "300", "soffice", "--headless", "--convert-to", "png",
                                   "--outdir", (dir_ / "lo").string()};
  for (const auto& m : metafiles) {
    const std::string ext = m.Format == engine::rfWMF ? ".wmf" : ".emf";
    outputtest::Save(dir_ / (std::string(m.Name) + ext), outputtest::RenderPageFile(pdf, m.Format, 72));
    args.push_back((dir_ / (std::string(m.Name) + ext)).string());
  }
  testsupport::RunProcess(args);
  for (const auto& m : metafiles) {
    SCOPED_TRACE(m.Name);
    const Grey g = FromPNG(dir_ / "lo" / (std::string(m.Name) + ".png"));
    if (g.W == 0) GTEST_SKIP() << "LibreOffice drew no picture here";
    const std::vector<int> w = EdgeWidths(g);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(static_cast<double>(w[0]) / w[1], 33.75 / 7.5, 0.6);
  }
}

}  // namespace
