// A text note without an appearance of its own is drawn as the icon it
// names, at the icon's size, hanging from the top-left corner of its
// rectangle however large or small the rectangle is, on every output: the
// in-process canvases, the probe's render roads, the EPS export through
// Ghostscript and the canvas script. pdftoppm places its icon there too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using rendertest::Grey;

constexpr int kPage = 300;

std::string NotePage(const std::string& Entries) {
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R] /Contents 4 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Text /C [1 0 0] /Contents (A note) " + Entries + " >>",
  });
}

// The box of the dark pixels (grey below 200) and their number.
struct Ink {
  int X1 = kPage, Y1 = kPage, X2 = -1, Y2 = -1, Count = 0;
};
Ink InkOf(const Grey& G) {
  Ink k;
  for (int y = 0; y < G.H; ++y)
    for (int x = 0; x < G.W; ++x)
      if (G.P[static_cast<size_t>(y) * G.W + x] < 200) {
        k.X1 = std::min(k.X1, x), k.Y1 = std::min(k.Y1, y);
        k.X2 = std::max(k.X2, x), k.Y2 = std::max(k.Y2, y);
        ++k.Count;
      }
  return k;
}

struct Case {
  const char* Name;
  std::string Entries;
  int Left, Top;  // the rectangle's top-left corner, in pixels from the page's top-left
  int W, H;       // the icon's size
  bool AllRoads;  // also through the probe, the canvas script and the EPS export
};

const Case kCases[] = {
    {"no_name_large_rect", "/Rect [40 100 260 260]", 40, 40, 20, 24, true},
    {"key_icon", "/Rect [40 100 260 260] /Name /Key", 40, 40, 26, 16, true},
    {"rect_smaller_than_the_icon", "/Rect [40 250 50 260]", 40, 40, 20, 24, false},
    {"corners_the_other_way_round", "/Rect [260 260 100 60]", 100, 40, 20, 24, false},
    {"a_name_no_icon_has", "/Rect [40 100 260 260] /Name /Shopping", 40, 40, 20, 24, false},
};

class NoteIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("note_icon_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

TEST_F(NoteIcon, DrawnAtItsSizeFromTheRectanglesTopLeftOnEveryOutput) {
  const bool gs = testsupport::HaveTool("gs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = NotePage(c.Entries);
    const fs::path file = Dir / (std::string(c.Name) + ".pdf");
    std::ofstream(file, std::ios::binary) << pdf;
    auto check = [&](const std::string& Road, const Grey& G) {
      SCOPED_TRACE(Road);
      const Ink k = InkOf(G);
      ASSERT_GT(k.Count, c.W * c.H / 2) << "the icon is drawn";
      EXPECT_NEAR(k.X1, c.Left, 1);
      EXPECT_NEAR(k.Y1, c.Top, 1);
      EXPECT_NEAR(k.X2 + 1 - k.X1, c.W, 2);
      EXPECT_NEAR(k.Y2 + 1 - k.Y1, c.H, 2);
    };
    for (rendertest::TCanvasKind kind : {rendertest::ckDeviceContext, rendertest::ckVectorGraphics, rendertest::ckCairo}) {
      int32_t refused = 0;
      const auto page = rendertest::RenderPageOne(pdf, kind, refused);
      ASSERT_TRUE(page);
      check("canvas " + std::to_string(kind), rendertest::FromBitmap(*page));
    }
    if (!c.AllRoads) continue;
    rendertest::ProbeRenderRoads(file, Dir, c.Name, check);

    // The canvas script: every point of the icon's paths lies in its box.
    const auto html = testsupport::RunProcess({PDFPROBE_EXE, "render-file", file.string(), "1", "72",
                                               (Dir / (std::string(c.Name) + "_%d.html")).string(), "--format",
                                               "html", "--jobs", "1"});
    EXPECT_EQ(html.status, 0) << html.out;
    const std::string script = testsupport::ReadFile(Dir / (std::string(c.Name) + "_1.html"));
    const std::regex point(R"((moveTo|lineTo)\(([-0-9.]+),([-0-9.]+)\))");
    int points = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), point); it != std::sregex_iterator(); ++it) {
      const double x = std::stod((*it)[2]), y = std::stod((*it)[3]);
      EXPECT_TRUE(x >= c.Left && x <= c.Left + c.W && y >= c.Top && y <= c.Top + c.H) << (*it)[0];
      ++points;
    }
    EXPECT_GT(points, 4) << script;

    if (gs) {
      const fs::path picture = Dir / (std::string(c.Name) + "_eps.ppm");
      ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render-file", file.string(), "1", "72",
                                         (Dir / (std::string(c.Name) + "_%d.eps")).string(), "--format", "eps",
                                         "--jobs", "1"})
                    .status,
                0);
      // The page's whole box, so that pixels count from its top-left corner.
      ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                                         "-g300x300", "-sOutputFile=" + picture.string(),
                                         (Dir / (std::string(c.Name) + "_1.eps")).string()})
                    .status,
                0);
      Grey g;
      if (rendertest::ReadPPM(picture, g)) check("EPS through Ghostscript", g);
      else ADD_FAILURE() << "no picture of the EPS";
    }
  }
}

// The peer puts its note icon (its own, 24 points square) at the same
// corner: the jsPDF-style note of 567 x 227 points is no longer stretched.
TEST_F(NoteIcon, ThePeerHangsItsIconFromTheSameCorner) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const fs::path file = Dir / "peer.pdf";
  std::ofstream(file, std::ios::binary) << NotePage("/Rect [28.35 0 595.28 272]");
  ASSERT_EQ(
      testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", file.string(), (Dir / "peer").string()})
          .status,
      0);
  Grey ref;
  ASSERT_TRUE(rendertest::ReadPPM(Dir / "peer.ppm", ref));
  int32_t refused = 0;
  const auto ours = rendertest::RenderPageOne(NotePage("/Rect [28.35 0 595.28 272]"), rendertest::ckDeviceContext, refused);
  ASSERT_TRUE(ours);
  const Ink a = InkOf(rendertest::FromBitmap(*ours)), b = InkOf(ref);
  EXPECT_NEAR(a.X1, b.X1, 4);
  EXPECT_NEAR(a.Y1, b.Y1, 4);
  EXPECT_LT(a.X2 - a.X1, 30);
  EXPECT_LT(a.Y2 - a.Y1, 30);
  EXPECT_LT(a.Count, 2 * 24 * 24);
}

}  // namespace
