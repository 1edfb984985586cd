// Optional content as the document's configurations leave it, on every
// road: marked content, a membership dictionary, a form, an image, an
// annotation and a pattern cell, each in one group, are shown unless the
// default configuration turns the group off (without a default
// configuration nothing does), in the pictures, the text, the thumbnail
// and the PostScript and canvas-script exports, as pdftoppm and pdftotext
// show them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/ProbeRoads.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using rendertest::Grey;

std::string Stream(const std::string& Dict, const std::string& Content) {
  return "<< " + Dict + " /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream";
}

// A 200 x 150 page whose six items all belong to group 5 (the image
// through the membership dictionary 6); Properties is the catalog's
// OCProperties entry, or empty.
std::string LayeredPage(const std::string& Properties) {
  const std::string content =
      "/OC /oc1 BDC 1 0 0 rg 10 10 40 30 re f BT /F1 12 Tf 10 120 Td (Footer text) Tj ET EMC\n"
      "/OC /md BDC 0 0 1 rg 60 10 40 30 re f EMC\n"
      "q 1 0 0 1 110 10 cm /Fm Do Q\n"
      "q 30 0 0 30 140 10 cm /Im Do Q\n"
      "0.5 g 190 140 5 5 re f /Pattern cs /P scn 60 50 40 30 re f\n";
  return testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R " + Properties + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << /Properties << /oc1 5 0 R /md 6 0 R >> "
       "/XObject << /Fm 7 0 R /Im 8 0 R >> /Font << /F1 9 0 R >> /Pattern << /P 12 0 R >> >> /Contents 4 0 R "
       "/Annots [10 0 R] >>",
       Stream("", content), "<< /Type /OCG /Name (Footer) >>", "<< /Type /OCMD /OCGs [5 0 R] /P /AllOn >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30] /OC 5 0 R", "0 0.4 0 rg 0 0 20 30 re f"),
       Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              "/OC 6 0 R",
              std::string("\x00\x80\x80", 3)),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Annot /Subtype /Square /Rect [10 50 40 80] /F 4 /OC 5 0 R /AP << /N 11 0 R >> >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "0.6 0 0 rg 0 0 30 30 re f"),
       Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
              "/Resources << /Properties << /oc1 5 0 R >> >>",
              "/OC /oc1 BDC 0.5 0 0.5 rg 0 0 5 5 re f EMC")},
      "%PDF-1.7\n");
}

// Where each item paints, in points from the lower-left corner, and the
// colour the canvas script fills it with (empty: the script draws no
// pictures, and fills a pattern's path with the solid colour painted last,
// the grey square before it).
struct Item {
  const char* Name;
  int X, Y;
  const char* Script;
};
const Item kItems[] = {
    {"marked content", 30, 25, "#FF0000"},         {"membership dictionary", 80, 25, "#0000FF"},
    {"form", 120, 25, "#006600"},                  {"image", 155, 25, ""},
    {"annotation", 25, 65, "#990000"},             {"pattern cell", 80, 65, ""},
};

bool Painted(const Grey& G, int X, int Y) {
  if (X >= G.W || Y >= G.H) return false;
  return G.P[static_cast<size_t>(G.H - 1 - Y) * G.W + X] < 200;
}

class OptionalContentRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("oc_roads_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(Dir);
  }
  fs::path Dir;
};

TEST_F(OptionalContentRoads, ShownUnlessTheDefaultConfigurationTurnsTheGroupOff) {
  struct Case {
    const char* Name;
    std::string Properties;
    bool Shown;
  };
  const std::vector<Case> cases = {
      // No default configuration: no configuration turns the group off.
      {"no_D", "/OCProperties << /OCGs [5 0 R] >>", true},
      {"D_not_a_dictionary", "/OCProperties << /OCGs [5 0 R] /D 40 0 R >>", true},
      {"no_OCProperties", "", true},
      // A default configuration that leaves the group alone, names it in
      // ON, or turns it off.
      {"D_without_the_group", "/OCProperties << /OCGs [5 0 R] /D << /Order [5 0 R] >> >>", true},
      {"D_ON", "/OCProperties << /OCGs [5 0 R] /D << /BaseState /OFF /ON [5 0 R] >> >>", true},
      {"D_OFF", "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>", false},
  };
  const bool poppler = testsupport::HaveTool("pdftoppm") && testsupport::HaveTool("pdftotext");
  const bool gs = testsupport::HaveTool("gs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = Dir / (std::string(c.Name) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << LayeredPage(c.Properties);
    auto expectItems = [&](const std::string& Road, const Grey& G, double Scale = 1) {
      SCOPED_TRACE(Road);
      for (const Item& item : kItems)
        EXPECT_EQ(Painted(G, static_cast<int>(item.X * Scale), static_cast<int>(item.Y * Scale)), c.Shown)
            << item.Name;
    };

    // The peers show and hide the same.
    if (poppler) {
      Grey ref;
      ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(),
                                         (Dir / (std::string(c.Name) + "_ref")).string()})
                    .status,
                0);
      ASSERT_TRUE(rendertest::ReadPPM(Dir / (std::string(c.Name) + "_ref.ppm"), ref));
      expectItems("pdftoppm", ref);
      EXPECT_EQ(testsupport::PageTexts(pdf), c.Shown ? "Footer text|" : "|");
    }

    rendertest::ProbeRenderRoads(pdf, Dir, c.Name, expectItems);
    const auto text = testsupport::RunProcess({PDFPROBE_EXE, "text", pdf.string(), "1"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out.find("Footer text") != std::string::npos, c.Shown) << text.out;

    // The thumbnail: the page at 300 dpi shrunk to 200 pixels wide, about
    // the size of the page in points.
    const auto thumb = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                                (Dir / (std::string(c.Name) + "_thumb_%d.bmp")).string(), "--format",
                                                "bmp", "--thumb", "200", "--jobs", "1"});
    EXPECT_EQ(thumb.status, 0) << thumb.out;
    Grey small;
    if (rendertest::ReadBMP(Dir / (std::string(c.Name) + "_thumb_1.bmp"), small)) expectItems("thumbnail", small);
    else ADD_FAILURE() << "no thumbnail";

    const auto html = testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                               (Dir / (std::string(c.Name) + "_%d.html")).string(), "--format",
                                               "html", "--jobs", "1"});
    EXPECT_EQ(html.status, 0) << html.out;
    const std::string script = testsupport::ReadFile(Dir / (std::string(c.Name) + "_1.html"));
    for (const Item& item : kItems) {
      if (!*item.Script) continue;
      EXPECT_EQ(script.find(std::string("fillStyle = \"") + item.Script) != std::string::npos, c.Shown)
          << "canvas script: " << item.Name;
    }

    if (gs) {
      const fs::path eps = Dir / (std::string(c.Name) + "_1.eps");
      ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "72",
                                         (Dir / (std::string(c.Name) + "_%d.eps")).string(), "--format", "eps",
                                         "--jobs", "1"})
                    .status,
                0);
      const fs::path picture = Dir / (std::string(c.Name) + "_eps.ppm");
      ASSERT_EQ(testsupport::RunProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                         "-r72", "-sOutputFile=" + picture.string(), eps.string()})
                    .status,
                0);
      Grey g;
      if (rendertest::ReadPPM(picture, g)) expectItems("EPS through Ghostscript", g);
      else ADD_FAILURE() << "no picture of the EPS";
    }
  }
}

}  // namespace
