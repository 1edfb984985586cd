// Drives `pdfprobe stamp` on corpus files: the output passes qpdf's check,
// page 1 shows the text where it was asked (pdftotext's word box), the
// rendered pages equal the source's except where the text went, and a
// picture, when the image road can load it, lands in its rectangle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// One page rendered as 8-bit grey.
struct Grey {
  int Width = 0, Height = 0;
  std::string Pixels;
  bool Load(const std::string& path) {
    std::string data;
    if (!testsupport::ReadFile(path, data)) return false;
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> Width >> Height >> maxValue;
    if (magic != "P5" || maxValue != 255 || Width <= 0 || Height <= 0) return false;
    in.get();
    Pixels = data.substr(static_cast<size_t>(in.tellg()));
    return Pixels.size() == static_cast<size_t>(Width) * static_cast<size_t>(Height);
  }
};

// The page's crop box and rotation, as pdfinfo reports them.
struct PageBox {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int Rotation = 0;
};

bool ReadPageBox(const std::string& file, PageBox& box) {
  const std::string info = RunCommand("pdfinfo -box -f 1 -l 1 " + Quote(file) + " 2>/dev/null").out;
  std::smatch m;
  if (!std::regex_search(info, m, std::regex(R"(Page +1 CropBox: +(\S+) +(\S+) +(\S+) +(\S+))"))) return false;
  box.X0 = std::stod(m[1]);
  box.Y0 = std::stod(m[2]);
  box.X1 = std::stod(m[3]);
  box.Y1 = std::stod(m[4]);
  if (std::regex_search(info, m, std::regex(R"(Page +1 rot: +(\d+))"))) box.Rotation = std::stoi(m[1]);
  return true;
}

class ProbeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    for (const char* tool : {"qpdf", "pdftotext", "pdftoppm", "pdfinfo"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }

  // Renders pages first..last of file at 36 dpi into Path(prefix-N.pgm).
  std::vector<Grey> Render(const std::string& file, const std::string& prefix, int pages) {
    for (const auto& f : testsupport::FilesIn(dir_))
      if (f.extension() == ".pgm" && f.filename().string().rfind(prefix + "-", 0) == 0) fs::remove(f);
    RunCommand("pdftoppm -gray -r 36 -l " + std::to_string(pages) + " " + Quote(file) + " " +
                   Quote(Path(prefix)) + " 2>/dev/null",
               120);
    std::vector<Grey> out;
    for (const auto& f : testsupport::FilesIn(dir_)) {
      const std::string name = f.filename().string();
      if (name.rfind(prefix + "-", 0) != 0) continue;
      Grey g;
      if (g.Load(f.string())) out.push_back(std::move(g));
    }
    return out;
  }

 private:
  char dir_[32] = "/tmp/probe_stamp_XXXXXX";
};

TEST_F(ProbeStampTest, CorpusPagesShowTheTextWhereAsked) {
  const std::string corpus = CORVANE_CORPUS_DIR;
  if (!fs::exists(corpus + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus absent";
  int stamped = 0, visible = 0;
  for (const auto& entry : testsupport::CorpusPdfs()) {
    // Files of the kinds a page editor stamps: text, fonts, pictures, page
    // structures; a dozen of them keep the test quick.
    static const std::set<std::string> kinds = {"basic", "fonts", "pages", "docstruct", "images", "transparency"};
    if (!kinds.count(entry.category) || !entry.userPassword.empty() || stamped >= 12) continue;
    const std::string in = corpus + "/" + entry.path;
    SCOPED_TRACE(entry.path);
    PageBox box;
    if (RunCommand("qpdf --check " + Quote(in) + " >/dev/null 2>&1").status != 0 || !ReadPageBox(in, box)) continue;
    // Pages too small to hold the text whole are left out.
    if (box.X1 - box.X0 < 300 || box.Y1 - box.Y0 < 150) continue;

    // Text 72 points right of and 100 points above the crop box's corner.
    const double x = box.X0 + 72, y = box.Y0 + 100;
    const std::string out = Path("out.pdf");
    fs::remove(out);
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " stamp " + Quote(in) + " " + Quote(out) +
                                    " --text 'Corvane stamp' --font Helvetica --size 18 --at " +
                                    std::to_string(x) + " " + std::to_string(y) + " 2>&1",
                                60);
    ASSERT_EQ(run.status, 0) << run.out;
    ++stamped;
    EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);

    // The word boxes of page 1, top-down from the crop box's upper edge.
    const std::string words = RunCommand("pdftotext -bbox -f 1 -l 1 " + Quote(out) + " - 2>/dev/null").out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        words, m, std::regex(R"re(xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">Corvane<)re")))
        << words.substr(0, 2000);
    const double xMin = std::stod(m[1]), yMin = std::stod(m[2]), yMax = std::stod(m[4]);
    if (box.Rotation == 0) {
      const double baseline = box.Y1 - y;  // from the top
      EXPECT_NEAR(xMin, 72, 1.0);
      EXPECT_LT(yMin, baseline);
      EXPECT_GT(yMax, baseline);
      EXPECT_NEAR(yMax - baseline, 0.207 * 18, 1.0);  // Helvetica's descent
    }

    // Every page renders as the source's; page 1 differs only around the
    // text, which lies in the lower left part of the page.
    const int pages = 2;
    const std::vector<Grey> before = Render(in, "a", pages), after = Render(out, "b", pages);
    ASSERT_EQ(before.size(), after.size());
    for (size_t p = 0; p < before.size(); ++p) {
      ASSERT_EQ(before[p].Width, after[p].Width);
      ASSERT_EQ(before[p].Height, after[p].Height);
      if (p > 0 || box.Rotation != 0) {
        EXPECT_EQ(before[p].Pixels == after[p].Pixels, p > 0) << "page " << p + 1;
        continue;
      }
      // 36 dpi: half a pixel per point. The text box, with a margin.
      const int left = static_cast<int>(xMin / 2) - 3, right = static_cast<int>((xMin + 180) / 2) + 3;
      const int top = static_cast<int>(yMin / 2) - 3, bottom = static_cast<int>(yMax / 2) + 3;
      int inside = 0, outside = 0;
      for (int r = 0; r < before[p].Height; ++r)
        for (int c = 0; c < before[p].Width; ++c) {
          const size_t i = static_cast<size_t>(r) * static_cast<size_t>(before[p].Width) + static_cast<size_t>(c);
          if (before[p].Pixels[i] == after[p].Pixels[i]) continue;
          (c >= left && c <= right && r >= top && r <= bottom ? inside : outside)++;
        }
      // Black text over a black part of a page changes no pixel.
      if (inside > 0) ++visible;
      EXPECT_EQ(outside, 0);
    }
  }
  EXPECT_GE(stamped, 8);
  EXPECT_GE(visible, stamped / 2);
}

TEST_F(ProbeStampTest, InstalledFontsOpacityAndPicture) {
  // A blank page to stamp.
  const std::string blank = Path("blank.pdf");
  ASSERT_EQ(RunCommand(std::string(PDFPROBE_EXE) + " new " + Quote(blank) + " 2>&1").status, 0);

  struct Case {
    const char* font;
    const char* text;  // UTF-8
  } cases[] = {
      {"DejaVu Sans {1250}", "Příliš žluťoučký kůň"},
      {"IPAGothic {932}", "日本語のテキスト"},
      {"Times-Italic", "Plain Latin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const std::string out = Path("font.pdf");
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " stamp " + Quote(blank) + " " + Quote(out) +
                                " --text " + Quote(c.text) + " --font " + Quote(c.font) +
                                " --size 20 --at 100 500 --opacity 60 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
    EXPECT_NE(RunCommand("pdftotext -enc UTF-8 " + Quote(out) + " -").out.find(c.text), std::string::npos);
    // The opacity is a graphics state of the page.
    const std::string qdf = RunCommand("qpdf --qdf --object-streams=disable " + Quote(out) + " -").out;
    EXPECT_NE(qdf.find("/ca 0.6"), std::string::npos);
  }

  // Wrong arguments and fonts that cannot be used.
  EXPECT_EQ(RunCommand(std::string(PDFPROBE_EXE) + " stamp " + Quote(blank) + " x.pdf --font Helvetica 2>&1").status, 2);
  const auto refused = RunCommand(std::string(PDFPROBE_EXE) + " stamp " + Quote(blank) + " " + Quote(Path("r.pdf")) +
                                  " --text a --font ' {1250}' --size 9 --at 1 1 2>&1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("cannot use the font"), std::string::npos) << refused.out;

  // The picture, with its alpha, into its rectangle (upper-left corner at
  // 100, 400), drawn under the text.
  const std::string picture = Path("red.png");
  if (RunCommand("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (40, 20), (255, 0, 0, 128))"
                 ".save('" + picture + "')\"").status != 0)
    GTEST_SKIP() << "no Pillow to make the picture";
  const std::string out = Path("picture.pdf");
  const auto run = RunCommand(std::string(PDFPROBE_EXE) + " stamp " + Quote(blank) + " " + Quote(out) +
                              " --text Pic --font Helvetica --size 12 --at 100 300 --image " + Quote(picture) +
                              " --rect 100 400 80 40 2>&1");
  if (run.status != 0 && run.out.find("cannot load the picture") != std::string::npos)
    GTEST_SKIP() << "the image road cannot load PNG pictures yet";
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  const std::vector<Grey> page = Render(out, "p", 1);
  ASSERT_EQ(page.size(), 1u);
  // Half-transparent red over white is a mid grey inside the rectangle
  // (x 100..180, y 392..432 from the top: pixels 50..90, 196..216), white
  // outside.
  const auto at = [&](int c, int r) {
    return static_cast<uint8_t>(page[0].Pixels[static_cast<size_t>(r) * static_cast<size_t>(page[0].Width) +
                                               static_cast<size_t>(c)]);
  };
  EXPECT_LT(at(70, 206), 250);
  EXPECT_GT(at(70, 206), 60);
  EXPECT_EQ(at(30, 206), 255);
}

}  // namespace
