// A blend mode lasts as long as the graphics state that set it: Q, a later
// Normal (by name, as Compatible or first in an array) end it, another mode
// replaces it. Each page paints grey, then a colour under Multiply (so a
// canvas that keeps the mode has it in force), then light grey under the
// state in question; every road of the harness draws the last square as
// pdftoppm and mutool do.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/tests/PeerPages.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStates =
    "<< /ExtGState << /M << /BM /Multiply >> /N << /BM /Normal >> /C << /BM /Compatible >> /A << /BM [/Normal] >> "
    "/S << /BM /Screen >> /L << /BM /Lighten >> >> "
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

std::string Page(const std::string& Content) {
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources ") + kStates +
          " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
  });
}

class BlendRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("blend_restore_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(BlendRestore, EveryRoadEndsABlendModeWithItsState) {
  if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("mutool"))
    GTEST_SKIP() << "pdftoppm or mutool not installed";
  const std::string under = "0.5 g 0 0 100 100 re f /M gs 0.5 0.4 0.45 rg 0 0 100 100 re f ";
  const struct {
    const char* Name;
    std::string Content;
  } cases[] = {
      {"normal_by_name", under + "/N gs 0.9 g 20 20 60 60 re f"},
      {"restored_by_Q", "0.5 g 0 0 100 100 re f q /M gs 0.5 0.4 0.45 rg 0 0 100 100 re f Q 0.9 g 20 20 60 60 re f"},
      {"compatible", under + "/C gs 0.9 g 20 20 60 60 re f"},
      {"normal_first_in_array", under + "/A gs 0.9 g 20 20 60 60 re f"},
      // Another mode replaces Multiply.
      {"screen_after_multiply", under + "/S gs 0.9 g 20 20 60 60 re f"},
      // The colour set before the state changes, as many writers order it.
      {"colour_before_normal", under + "0.9 g /N gs 20 20 60 60 re f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = Page(c.Content);
    const auto refs = peerpages::References(pdf, c.Name);
    ASSERT_EQ(refs.size(), 2u);
    const std::array<int, 3> want = refs[0].second.At(50, 50);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(refs[1].second.At(50, 50)[k], want[k], 3) << "the references differ";
    const fs::path file = dir_ / (std::string(c.Name) + ".pdf");
    std::ofstream(file, std::ios::binary) << pdf;
    rendertest::ProbeColourRoads(file, dir_, c.Name, [&](const std::string& road, const peerpages::Colour& got) {
      SCOPED_TRACE(road);
      ASSERT_EQ(got.W, 100);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.At(50, 50)[k], want[k], 3) << "channel " << k;
    });
  }
}

// Black text after a Lighten paint inside q ... Q is drawn black: glyphs
// painted from coverage masks composite in the state's mode too.
TEST_F(BlendRestore, TextAfterALightenPaintIsDrawn) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  const std::string pdf =
      Page("q /L gs 0.8 0.9 1 rg 0 0 100 100 re f Q 0 g BT /F1 40 Tf 8 35 Td (HH) Tj ET");
  const auto refs = peerpages::References(pdf, "lighten_text");
  ASSERT_FALSE(refs.empty());
  auto dark = [](const peerpages::Colour& C) {
    int n = 0;
    for (int y = 0; y < C.H; ++y)
      for (int x = 0; x < C.W; ++x) n += C.At(x, y)[0] < 64 && C.At(x, y)[1] < 64 && C.At(x, y)[2] < 64;
    return n;
  };
  const int want = dark(refs[0].second);
  ASSERT_GT(want, 300);
  const fs::path file = dir_ / "lighten_text.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  rendertest::ProbeColourRoads(file, dir_, "lighten_text", [&](const std::string& road, const peerpages::Colour& got) {
    SCOPED_TRACE(road);
    // The stems of "HH" in an installed stand-in for Helvetica.
    EXPECT_NEAR(dark(got), want, want / 5);
  });
}

}  // namespace
