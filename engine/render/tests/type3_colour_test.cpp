// Type 3 glyphs and colour: a glyph that begins with d1 is a shape in the
// colour the text is filled with, its strokes included, whatever colour
// operators it holds; a glyph that begins with d0 paints in the colours it
// sets, and in the text's fill and stroke colours where it sets none.
// Every road of the harness and the PostScript output draw them as mutool
// and (where it agrees) pdftoppm do.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/CorvanePageRender.h"
#include "engine/render/tests/OutputFixture.h"
#include "engine/render/tests/PeerPages.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Four glyphs 80 units square side by side from x 10, baseline y 20, shown
// in a blue fill and a magenta stroke colour: a d1 square outline drawn in
// red, a d1 triangle filled green and stroked red, a d0 square filled green,
// and a d0 square outline that sets no colour.
std::string Type3Page() {
  const std::string procs[4] = {
      "1000 0 0 0 1000 1000 d1 1 0 0 RG 1 0 0 rg 80 w 100 100 800 800 re S",
      "1000 0 0 0 1000 1000 d1 0 1 0 rg 1 0 0 RG 40 w 100 100 m 500 900 l 900 100 l b",
      "1000 0 0 d0 0 1 0 rg 100 100 800 800 re f",
      "1000 0 0 d0 80 w 100 100 800 800 re S",
  };
  std::vector<std::string> extra = {
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs 6 0 R "
      "/Encoding << /Type /Encoding /Differences [97 /sq /tri /fill /plain] >> /FirstChar 97 /LastChar 100 "
      "/Widths [1000 1000 1000 1000] >>",
      "<< /sq 7 0 R /tri 8 0 R /fill 9 0 R /plain 10 0 R >>",
  };
  for (const std::string& p : procs)
    extra.push_back("<< /Length " + std::to_string(p.size()) + " >>\nstream\n" + p + "\nendstream");
  return outputtest::OnePagePDF("[0 0 400 120]", "0 0 1 rg 1 0 1 RG BT /T3 80 Tf 10 20 Td (abcd) Tj ET",
                                "<< /Font << /T3 5 0 R >> >>", extra);
}

// Page points (y up) and the colour there: the first square's outline, the
// triangle's inside, the third square's inside, the last square's outline.
struct Spot {
  const char* What;
  int X, Y;
  std::array<int, 3> Want;
  bool Pdftoppm;  // pdftoppm draws it so too (it leaves the d1 triangle unfilled)
};
const Spot kSpots[] = {
    {"d1 outline in the fill colour", 20, 60, {0, 0, 255}, true},
    {"d1 fill in the fill colour", 130, 40, {0, 0, 255}, false},
    {"d0 fill in its own colour", 210, 60, {0, 255, 0}, true},
    {"d0 outline in the stroke colour", 260, 60, {255, 0, 255}, true},
};

void CheckSpots(const peerpages::Colour& Page, bool AsPdftoppm = false) {
  for (const Spot& s : kSpots) {
    if (AsPdftoppm && !s.Pdftoppm) continue;
    SCOPED_TRACE(s.What);
    const std::array<int, 3> got = Page.At(s.X, Page.H - 1 - s.Y);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], s.Want[k], 40) << "channel " << k;
  }
}

TEST(Type3Colour, UncolouredGlyphsTakeTheFillColourOnEveryRoad) {
  const std::string pdf = Type3Page();
  const auto refs = peerpages::References(pdf, "type3_colour");
  for (const auto& [tool, page] : refs) {
    SCOPED_TRACE(tool);
    CheckSpots(page, tool == "pdftoppm");
  }
  const fs::path dir = fs::temp_directory_path() / ("type3_colour_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "page.pdf", std::ios::binary) << pdf;
  rendertest::ProbeColourRoads(dir / "page.pdf", dir, "page", [&](const std::string& road, const peerpages::Colour& c) {
    SCOPED_TRACE(road);
    CheckSpots(c);
  });
  if (testsupport::HaveTool("gs")) {
    outputtest::Save(dir / "page.eps", outputtest::RenderPageFile(pdf, engine::rfEPS, 72));
    ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                       "-r72", "-o", (dir / "eps.ppm").string(), (dir / "page.eps").string()})
                  .status,
              0);
    peerpages::Colour eps;
    // Ghostscript writes a comment into the header; read past it.
    const std::string bytes = testsupport::ReadFile((dir / "eps.ppm").string());
    std::string clean = bytes;
    const size_t hash = clean.find('#');
    if (hash != std::string::npos && hash < 16) clean.erase(hash, clean.find('\n', hash) + 1 - hash);
    outputtest::Save(dir / "eps_clean.ppm", clean);
    ASSERT_TRUE(peerpages::ReadPPM(dir / "eps_clean.ppm", eps));
    SCOPED_TRACE("PostScript");
    CheckSpots(eps);
  }
  fs::remove_all(dir);
}

}  // namespace
