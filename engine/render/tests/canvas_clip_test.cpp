// Clipping paths on every canvas, the device-context canvas included:
// fills, strokes, pictures, text and shadings under a clip keep inside it,
// nested clips cut into each other, the even-odd rule leaves holes, and Q
// brings back the clip of the saved state. Each page paints blue; the
// count of blue pixels on every road of the harness is pdftoppm's and
// mutool's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/tests/PeerPages.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A 2 x 2 blue picture (object 5), Helvetica and a blue axial shading.
std::string ClipPage(const std::string& Content) {
  const std::string resources =
      "<< /XObject << /Im 5 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 0] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >> >>";
  const std::string pixels = std::string("\x00\x00\xff", 3) + std::string("\x00\x00\xff", 3) +
                             std::string("\x00\x00\xff", 3) + std::string("\x00\x00\xff", 3);
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources " + resources + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 "
      ">>\nstream\n" + pixels + "\nendstream",
  });
}

int BluePixels(const peerpages::Colour& C) {
  int n = 0;
  for (int y = 0; y < C.H; ++y)
    for (int x = 0; x < C.W; ++x) n += C.At(x, y)[2] > 128 && C.At(x, y)[0] < 128;
  return n;
}

TEST(CanvasClip, EveryCanvasKeepsPaintingInsideTheClip) {
  if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("mutool"))
    GTEST_SKIP() << "pdftoppm or mutool not installed";
  const std::string clip = "q 50 50 100 100 re W n ";
  const struct {
    const char* Name;
    std::string Content;
    int Slack;  // pixels our count may differ by (text: installed stand-in fonts)
  } cases[] = {
      {"fill", "0 0 1 rg 75 75 50 50 re W n 0 0 200 200 re f", 0},
      {"fill_in_empty_clip", "0 0 1 rg 75 75 0 0 re W n 0 0 200 200 re f", 0},
      // The clip ends with Q: the square after it is drawn whole.
      {"stroke_then_restore", clip + "0 0 1 RG 20 w 0 100 m 300 100 l S Q 0 0 1 rg 200 50 50 50 re f", 0},
      {"picture", clip + "q 300 0 0 200 0 0 cm /Im Do Q Q", 0},
      {"text", clip + "0 0 1 rg BT /F1 120 Tf 20 60 Td (HH) Tj ET Q", 250},
      {"shading", clip + "/Sh sh Q", 0},
      {"nested_clips",
       "q 0 0 150 150 re W n q 100 100 200 200 re W n 0 0 1 rg 0 0 300 200 re f Q 0 0 1 rg 0 0 60 60 re f Q "
       "0 0 1 rg 250 150 50 50 re f",
       0},
      {"even_odd_clip", "q 20 20 160 160 re 60 60 80 80 re W* n 0 0 1 rg 0 0 300 200 re f Q", 0},
  };
  const fs::path dir = fs::temp_directory_path() / ("canvas_clip_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = ClipPage(c.Content);
    const auto refs = peerpages::References(pdf, c.Name);
    ASSERT_EQ(refs.size(), 2u);
    const int want = BluePixels(refs[0].second);
    ASSERT_NEAR(BluePixels(refs[1].second), want, c.Slack / 10) << "the references differ";
    std::ofstream(dir / (std::string(c.Name) + ".pdf"), std::ios::binary) << pdf;
    rendertest::ProbeColourRoads(dir / (std::string(c.Name) + ".pdf"), dir, c.Name,
                                 [&](const std::string& road, const peerpages::Colour& got) {
                                   SCOPED_TRACE(road);
                                   EXPECT_NEAR(BluePixels(got), want, c.Slack);
                                 });
  }
  fs::remove_all(dir);
}

}  // namespace
