// Pages whose box is empty or inverted, drawn through the probe's roads
// (render on both canvases, render-file with both renderers): an empty
// media box is the default Letter page and an inverted one is put upright,
// as pdftoppm draws them; a crop box that shows nothing gives way to the
// media box; a page whose Parent chain loops takes its box, turn and
// resources from the tree it hangs in.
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

// A page whose Parent is itself, and a page under a node whose Parent names
// a node that names it back (with a box of its own): each inherits the
// root's box, Rotate and resources (the font of its text) along the path it
// was reached by, as pdftoppm draws it (mutool refuses such trees).
TEST_F(EmptyPageBox, LoopingParentTakesWhatThePathGives) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const std::string content = "0 0 1 rg 10 10 100 60 re f 0 g BT /F1 20 Tf 20 90 Td (Looped) Tj ET";
  const std::string root =
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 120] /Rotate 90 "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
  const std::string stream = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  const struct {
    const char* Name;
    std::string PDF;
  } cases[] = {
      {"page_parent_itself",
       testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>", root,
                                 "<< /Type /Page /Parent 3 0 R /Contents 4 0 R >>", stream})},
      {"node_parents_loop",
       testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [5 0 R] /Count 1 /MediaBox [0 0 200 120] /Rotate 90 "
                                 "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                                 ">> >> >>",
                                 "<< /Type /Page /Parent 5 0 R /Contents 4 0 R >>", stream,
                                 "<< /Type /Pages /Parent 6 0 R /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Pages /Parent 5 0 R /Kids [] /Count 0 /MediaBox [0 0 500 500] >>"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = dir_ / (std::string(c.Name) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << c.PDF;
    const auto r = testsupport::RunCommand("pdftoppm -r 72 -singlefile " + testsupport::Quote(pdf.string()) + " " +
                                           testsupport::Quote((dir_ / "ref").string()) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    Grey ref;
    ASSERT_TRUE(ReadPPM(dir_ / "ref.ppm", ref));
    ASSERT_EQ(ref.W, 120);
    ASSERT_EQ(ref.H, 200);
    ProbeRenderRoads(pdf, dir_, c.Name, [&](const std::string& road, const Grey& g) {
      SCOPED_TRACE(road);
      ASSERT_EQ(g.W, ref.W);
      ASSERT_EQ(g.H, ref.H);
      EXPECT_LE(LowPass(g, ref), 0.02);
    });
  }
}

}  // namespace
