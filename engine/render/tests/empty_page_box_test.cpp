// Pages whose box is empty or inverted, drawn through the probe's roads
// (render on both canvases, render-file with both renderers): an empty
// media box is the default Letter page and an inverted one is put upright,
// as pdftoppm draws them; a crop box that shows nothing gives way to the
// media box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace rendertest;

// One page with Boxes (its box entries) that paints a 100 x 100 square at
// (10, 10).
std::string BoxedPage(const std::string& Boxes) {
  const std::string content = "0 0 1 rg 10 10 100 100 re f";
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + Boxes + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

class EmptyPageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("empty_box_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(EmptyPageBox, EveryRoadDrawsThePageSizePdftoppmDraws) {
  const bool havePdftoppm = testsupport::HaveTool("pdftoppm");
  struct TCase {
    const char* Name;
    std::string Boxes;
    int W, H;  // the picture at 72 dpi
    bool AsPdftoppm;  // pdftoppm draws the same size
  } cases[] = {
      {"empty media box", "/MediaBox [0 0 0 0]", 612, 792, true},
      {"inverted media box", "/MediaBox [612 792 0 0]", 612, 792, true},
      {"empty crop box", "/MediaBox [0 0 300 400] /CropBox [0 0 0 0]", 300, 400, true},
      {"crop box beside the media box", "/MediaBox [0 0 300 400] /CropBox [500 500 600 600]", 300, 400, true},
      // pdftoppm draws this one a pixel wide; mutool, like us, the Letter
      // page.
      {"media box of no width", "/MediaBox [100 0 100 792]", 612, 792, false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = dir_ / ("page" + std::to_string(++n) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << BoxedPage(c.Boxes);
    if (havePdftoppm && c.AsPdftoppm) {
      const auto r = testsupport::RunCommand("pdftoppm -r 72 -singlefile " + testsupport::Quote(pdf.string()) + " " +
                                             testsupport::Quote((dir_ / "ref").string()) + " 2>&1");
      ASSERT_EQ(r.status, 0) << r.out;
      Grey ref;
      ASSERT_TRUE(ReadPPM(dir_ / "ref.ppm", ref));
      EXPECT_EQ(ref.W, c.W);
      EXPECT_EQ(ref.H, c.H);
    }
    ProbeRenderRoads(pdf, dir_, "page" + std::to_string(n), [&](const std::string& road, const Grey& g) {
      SCOPED_TRACE(road);
      EXPECT_EQ(g.W, c.W);
      EXPECT_EQ(g.H, c.H);
      // The square is on the page where the box puts it: the empty media
      // box's page from (0, 0), the others from their box's corner.
      if (g.W == c.W && g.H == c.H) EXPECT_LT(g.P[static_cast<size_t>(g.H - 50) * g.W + 50], 128);
    });
  }
}

}  // namespace
