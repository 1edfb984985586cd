// Drives `pdfprobe tk-watermark --shape` and `--text --embed-font`: each
// shape, rendered by pdftoppm, lands where its arguments put it, over the
// page's content, in the colours and opacities asked; pages outside the
// range are left alone; the text font is embedded only when asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// These tests run the probe's watermark and stamp commands on small PDFs and check the outcome by
// reading single pixels. SetUp writes a two-page source, Render turns one page of an output into a
// Picture through pdftoppm, and At with Near compares a pixel with the expected colour. At 72 dpi
// a pixel is a point, so shape arguments and pixel positions can be compared directly. Font
// embedding is read from the table pdffonts prints instead.
struct Rgb {
  int R = 0, G = 0, B = 0;
};

struct Picture {
  int Width = 0, Height = 0;
  std::string Pixels;
  // Reads a binary PPM with 8-bit channels. Extraction stops right behind the maximum value, so
  // one get() skips the single separator and tellg() is the offset of the first pixel byte. The
  // final size test rejects a file that is cut short or has bytes to spare.
  bool Load(const std::string& Path) {
    std::string data;
    if (!testsupport::ReadFile(Path, data)) return false;
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> Width >> Height >> maxValue;
    if (magic != "P6" || maxValue != 255) return false;
    in.get();
    Pixels = data.substr(static_cast<size_t>(in.tellg()));
    return Pixels.size() == static_cast<size_t>(Width) * Height * 3;
  }
  // There is no bounds check: X and Y must lie inside the picture. At width 200, pixel (50, 40)
  // starts at byte (40 * 200 + 50) * 3 = 24150. The casts matter where char is signed, since 255
  // would otherwise read as -1.
  Rgb At(int X, int Y) const {
    const size_t i = (static_cast<size_t>(Y) * Width + X) * 3;
    return {static_cast<uint8_t>(Pixels[i]), static_cast<uint8_t>(Pixels[i + 1]), static_cast<uint8_t>(Pixels[i + 2])};
  }
};

std::string Show(const Rgb& C) {
  return "(" + std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + ")";
}

// The tolerance applies to each channel by itself, and 0 demands an exact match.
bool Near(const Rgb& A, const Rgb& B, int Tolerance = 40) {
  return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance && std::abs(A.B - B.B) <= Tolerance;
}

bool WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out << Bytes;
  return static_cast<bool>(out);
}

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0};

class ProbeTkWatermarkShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    for (const char* tool : {"pdftoppm", "qpdf", "pdffonts"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    // Two 200 x 200 pages whose top half is black.
    const std::string content = "0 0 0 rg 0 100 200 100 re f";
    source_ = Path("in.pdf");
    // Both pages use the same content stream, 5 0 R, and inherit their MediaBox. PDF counts y from
    // the bottom, so the rectangle from y 100 to 200 fills pixel rows 0 to 99 of the picture.
    ASSERT_TRUE(WriteFile(
        source_, testsupport::AssemblePDF(
                     {"<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
                      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"})));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& Name) const { return std::string(dir_) + "/" + Name; }

  // Page Page of File at 72 dpi: one pixel per point.
  Picture Render(const std::string& File, int Page) {
    const std::string prefix = Path("page");
    // -singlefile keeps the page number out of the file name, so the result is page.ppm whichever
    // page is asked for. It is deleted after loading, so that a later failed run cannot pick up an
    // old picture.
    RunCommand("pdftoppm -r 72 -singlefile -f " + std::to_string(Page) + " -l " + std::to_string(Page) + " " +
               Quote(File) + " " + Quote(prefix) + " 2>/dev/null");
    Picture p;
    EXPECT_TRUE(p.Load(prefix + ".ppm"));
    fs::remove(prefix + ".ppm");
    return p;
  }

  std::string source_;

 private:
  char dir_[64] = "/tmp/probe_tk_shapes_XXXXXX";
};

TEST_F(ProbeTkWatermarkShapesTest, ShapesLandWhereTheirArgumentsPutThem) {
  struct Probe {
    int X, Y;  // pixel, y from the top
    Rgb Expected;
  };
  struct Case {
    const char* Name;
    std::string Options;
    std::vector<Probe> Probes;
  };
  // Shape arguments count y from the top, like the probes: the rectangle 20 20 80 60 covers pixel
  // (50, 40) in the black half. Probes lie a few pixels either side of an edge; for the circle of
  // radius 30, x 125 is 25 from the centre and inside, x 135 is 35 away and outside. Half-opaque
  // blue on white gives 255 / 2, about 127, in red and green. The curve's middle is (150 + 3 * 110
  // + 3 * 110 + 150) / 8 = 120 in y.
  const std::vector<Case> cases = {
      {"filled rectangle over the black half",
       "--shape rect --args '20 20 80 60' --line-color none --fill-color '#FF0000'",
       {{50, 40, kRed}, {25, 25, kRed}, {10, 10, kBlack}, {90, 40, kBlack}, {50, 70, kBlack}}},
      {"half-transparent rectangle on white",
       "--shape rect --args '20 120 80 180' --line-color none --fill-color '#0000FF' --fill-opacity 50",
       {{50, 150, {127, 127, 255}}, {10, 150, kWhite}}},
      {"outlined rectangle", "--shape rect --args '20 120 80 180' --line-color '#FF0000' --line-width 4",
       {{20, 150, kRed}, {50, 120, kRed}, {50, 150, kWhite}}},
      {"circle", "--shape circle --args '100 50 30' --line-color none --fill-color '#00FF00'",
       {{100, 50, kGreen}, {100, 25, kGreen}, {125, 50, kGreen}, {100, 15, kBlack}, {135, 50, kBlack}}},
      {"ellipse", "--shape ellipse --args '100 150 60 20' --line-color none --fill-color '#FF0000'",
       {{150, 150, kRed}, {100, 140, kRed}, {100, 125, kWhite}, {165, 150, kWhite}}},
      // A square of side 40 stands on a corner: its vertices lie 28.3 from
      // the centre, straight up, left, down and right.
      {"polygon", "--shape polygon --args '100 150 4 40' --line-color none --fill-color '#FF0000'",
       {{100, 150, kRed}, {100, 125, kRed}, {75, 150, kRed}, {120, 130, kWhite}, {100, 180, kWhite}}},
      {"line", "--shape line --args '10 150 190 150' --line-color '#FF0000' --line-width 6",
       {{100, 150, kRed}, {15, 150, kRed}, {100, 160, kWhite}, {5, 150, kWhite}}},
      {"half-transparent line", "--shape line --args '10 150 190 150' --line-color '#FF0000' --line-width 6 "
                                "--line-opacity 50",
       {{100, 150, {255, 127, 127}}}},
      // The curve's middle lies at (100, 120) for these control points.
      {"curve", "--shape curve --args '10 150 100 110 100 110 190 150' --line-color '#FF0000' --line-width 6",
       {{100, 120, kRed}, {100, 150, kWhite}, {100, 110, kWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = Path("out.pdf");
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-watermark " + Quote(source_) + " " + Quote(out) +
                                " --pages 1 " + c.Options);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{\"pages\": 1}\n");
    EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
    const Picture page = Render(out, 1);
    // A picture that was never written leaves Width at 0, and stopping here keeps At from indexing
    // an empty string. The value also confirms the scale of one pixel per point that the probes
    // rely on.
    ASSERT_EQ(page.Width, 200);
    for (const Probe& p : c.Probes) {
      const Rgb got = page.At(p.X, p.Y);
      EXPECT_TRUE(Near(got, p.Expected, 30))
          << "at " << p.X << "," << p.Y << ": " << Show(got) << " for " << Show(p.Expected);
    }
    // Page 2 lies outside the range and shows only its own content.
    const Picture other = Render(out, 2);
    // Since the two pages share a content stream, a shape written into that stream would appear
    // here as well. Tolerance 0 fits because these pixels lie well inside plain areas.
    EXPECT_TRUE(Near(other.At(50, 150), kWhite, 0));
    EXPECT_TRUE(Near(other.At(50, 50), kBlack, 0));
  }
}

TEST_F(ProbeTkWatermarkShapesTest, WrongArgumentsAreRefused) {
  // In turn: three numbers where the line above takes four, an unknown shape, a colour name in
  // place of the # form, and an argument that is no number.
  for (const std::string options : {"--shape line --args '1 2 3'", "--shape star --args '1 2 3 4'",
                                    "--shape rect --args '1 2 3 4' --fill-color red",
                                    "--shape circle --args '1 2 x'"}) {
    SCOPED_TRACE(options);
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-watermark " + Quote(source_) + " " +
                                Quote(Path("bad.pdf")) + " " + options + " 2>/dev/null");
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(fs::exists(Path("bad.pdf")));
  }
}

TEST_F(ProbeTkWatermarkShapesTest, TextFontIsEmbeddedOnlyWhenAsked) {
  // The same word serves as the option's value and as the text expected in the emb column.
  for (const std::string embed : {"yes", "no"}) {
    SCOPED_TRACE(embed);
    const std::string out = Path("text-" + embed + ".pdf");
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-watermark " + Quote(source_) + " " + Quote(out) +
                                " --text Sample --font 'DejaVu Sans' --embed-font " + embed);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{\"pages\": 2}\n");
    // pdffonts: name, type, encoding, then "emb" as yes or no.
    const auto fonts = RunCommand("pdffonts " + Quote(out));
    ASSERT_EQ(fonts.status, 0);
    EXPECT_NE(fonts.out.find("DejaVuSans"), std::string::npos) << fonts.out;
    std::istringstream lines(fonts.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
      // Searching within the line skips the header rows and still finds the name when a subset
      // prefix such as "ABCDEF+" stands before it.
      if (line.find("DejaVuSans") == std::string::npos) continue;
      ++rows;
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      // The emb column is the fourth from the end (emb sub uni object ID).
      ASSERT_GE(w.size(), 6u);
      // Counting from the end avoids the type column, which may be two words, as in "CID
      // TrueType". The object ID is two words as well, so a row ending in "yes yes yes 7 0" has
      // emb at size() - 5.
      EXPECT_EQ(w[w.size() - 5], embed) << line;
    }
    EXPECT_GT(rows, 0);
  }
}

TEST_F(ProbeTkWatermarkShapesTest, StampKeepsPicturesOfInheritedResources) {
  // Two pages draw /Im1 (2 x 2 grey: black top left) from the Resources
  // 5 0 R of their Pages node, one of them turned by 90 degrees.
  const std::string in = std::string(CORVANE_SOURCE_DIR) + "/toolkit/document/tests/data/watermark/inherited_resources.pdf";
  const std::string out = Path("stamped.pdf");
  const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-stamp " + Quote(in) + " " + Quote(out) +
                              " --page 1 --at 120 20 --title Seen 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  const Picture first = Render(out, 1);
  ASSERT_EQ(first.Width, 200);
  // These two pixels lie on a dark and a light part of the picture; if the stamp's own resources
  // hid the inherited ones, /Im1 would not be found and the dark one would be missing.
  EXPECT_TRUE(Near(first.At(20, 150), kBlack)) << Show(first.At(20, 150));
  EXPECT_TRUE(Near(first.At(50, 150), kWhite)) << Show(first.At(50, 150));
  // The turned page shows the same picture, turned.
  const Picture second = Render(out, 2);
  int dark = 0;
  for (int y = 0; y < second.Height; ++y)
    for (int x = 0; x < second.Width; ++x) dark += Near(second.At(x, y), kBlack) ? 1 : 0;
  // Only page 1 is stamped, so this shows that the shared Resources still serve the other page.
  // Dark pixels are counted, not located, so the check does not depend on where the turn puts
  // them.
  EXPECT_GT(dark, 400);
}

}  // namespace
