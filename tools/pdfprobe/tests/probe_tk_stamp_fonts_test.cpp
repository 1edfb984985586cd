// A stamp in each font family the editor offers (`tk-stamp --font`) is
// written in the format of its font program: pdffonts lists it embedded and
// without a warning, pdftotext finds its words, and pdftoppm and MuPDF both
// draw about as much ink inside the stamp as for the same stamp in a
// TrueType face.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PlatTextMeasure.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

constexpr const char* kTitle = "Stamp Hxg";

// The families of the editor's font list: outline faces, no vertical ones,
// each name once.
std::vector<std::string> EditorFamilies() {
  std::vector<std::string> names;
  for (const plat::TFontFamilyEntry& f : plat::EnumFontFamilies()) {
    if (!f.Outline || f.Name.empty() || f.Name[0] == '@') continue;
    if (std::find(names.begin(), names.end(), f.Name) == names.end()) names.push_back(f.Name);
  }
  return names;
}

// Red pixels of a PPM picture inside the box (pixels, top-left origin).
long RedInk(const std::string& File, int X1, int Y1, int X2, int Y2) {
  std::ifstream in(File, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0) return -1;
  std::string px(static_cast<size_t>(w) * h * 3, '\0');
  in.read(px.data(), static_cast<std::streamsize>(px.size()));
  long n = 0;
  for (int y = std::max(Y1, 0); y < std::min(Y2, h); ++y)
    for (int x = std::max(X1, 0); x < std::min(X2, w); ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(px.data()) + (static_cast<size_t>(y) * w + x) * 3;
      if (p[0] > 150 && p[1] < 120 && p[2] < 120) ++n;
    }
  return n;
}

// The families that hold every character of the title, by fontconfig: only
// those can be drawn like the reference.
std::set<std::string> FamiliesWithTitle() {
  std::string charset;
  char hex[8];
  for (char c : std::string(kTitle))
    if (c != ' ') std::snprintf(hex, sizeof hex, " %x", static_cast<unsigned>(c)), charset += hex;
  std::set<std::string> out;
  std::istringstream lines(RunCommand("fc-list " + Quote(":charset=" + charset.substr(1)) + " family").out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream names(line);
    for (std::string name; std::getline(names, name, ',');) out.insert(name);
  }
  return out;
}

struct Drawn {
  long Poppler = -1, MuPDF = -1;
};

class TkStampFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pdffonts", "pdftotext", "pdftoppm", "mutool", "qpdf", "fc-list"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
    dir = fs::temp_directory_path() / ("probe_tk_stamp_fonts_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    src = (dir / "in.pdf").string();
    std::ofstream(src, std::ios::binary) << testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] >>"});
  }
  void TearDown() override { fs::remove_all(dir); }

  // Stamps the page in Family into Out; the red ink inside the stamp as
  // each renderer draws it, away from the border.
  Drawn Stamp(const std::string& Family, const std::string& Out) {
    const auto r = RunCommand(Quote(PDFPROBE_EXE) + " tk-stamp " + Quote(src) + " " + Quote(Out) +
                                  " --page 1 --at 20 20 --size 40 --color Red --title " + Quote(kTitle) + " --font " +
                                  Quote(Family) + " 2>&1",
                              60);
    EXPECT_EQ(r.status, 0) << r.out;
    double rect[4] = {0, 0, 0, 0};
    std::istringstream s(r.out.substr(std::min(r.out.size(), r.out.find('[') + 1)));
    for (double& v : rect) {
      s >> v;
      s.ignore(1);
    }
    // 72 dpi: one pixel per point; rows count from the top of the page.
    const int x1 = static_cast<int>(rect[0]) + 6, x2 = static_cast<int>(rect[2]) - 6;
    const int y1 = 200 - static_cast<int>(rect[3]) + 6, y2 = 200 - static_cast<int>(rect[1]) - 6;
    Drawn d;
    const std::string base = Out.substr(0, Out.size() - 4);
    if (RunCommand("pdftoppm -r 72 -singlefile " + Quote(Out) + " " + Quote(base + "_p") + " 2>/dev/null").status == 0)
      d.Poppler = RedInk(base + "_p.ppm", x1, y1, x2, y2);
    if (RunCommand("mutool draw -q -r 72 -o " + Quote(base + "_m.ppm") + " " + Quote(Out) + " 1 2>/dev/null").status ==
        0)
      d.MuPDF = RedInk(base + "_m.ppm", x1, y1, x2, y2);
    return d;
  }

  fs::path dir;
  std::string src;
};

TEST_F(TkStampFonts, EveryEditorFamilyIsEmbeddedInItsOwnFormatAndDrawn) {
  const std::vector<std::string> families = EditorFamilies();
  if (families.empty()) GTEST_SKIP() << "no installed font families";
  // The reference: the same stamp in a TrueType face.
  std::string reference;
  for (const char* face : {"DejaVu Sans", "Liberation Sans"})
    if (std::find(families.begin(), families.end(), face) != families.end()) reference = face;
  if (reference.empty()) GTEST_SKIP() << "no TrueType reference face installed";
  const Drawn ref = Stamp(reference, (dir / "reference.pdf").string());
  ASSERT_GT(ref.Poppler, 100);
  ASSERT_GT(ref.MuPDF, 100);

  const std::set<std::string> withTitle = FamiliesWithTitle();
  int i = 0;
  for (const std::string& family : families) {
    SCOPED_TRACE(family);
    const std::string out = (dir / ("f" + std::to_string(i++) + ".pdf")).string();
    const Drawn d = Stamp(family, out);
    if (!fs::exists(out)) continue;
    const auto check = RunCommand("qpdf --check " + Quote(out) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    const auto fonts = RunCommand("pdffonts " + Quote(out) + " 2>&1");
    EXPECT_EQ(fonts.out.find("Mismatch"), std::string::npos) << fonts.out;
    EXPECT_EQ(fonts.out.find("Syntax"), std::string::npos) << fonts.out;
    // One font row after the two header lines; its "emb" column says yes.
    std::istringstream rows(fonts.out);
    std::string line;
    std::vector<std::string> table;
    while (std::getline(rows, line)) table.push_back(line);
    ASSERT_GE(table.size(), 3u) << fonts.out;
    EXPECT_NE(table[2].find(" yes "), std::string::npos) << fonts.out;
    const bool cff = table[2].find("Type 1C") != std::string::npos;
    const bool trueType = table[2].find("TrueType") != std::string::npos;
    EXPECT_TRUE(cff || trueType) << fonts.out;

    const auto text = RunCommand("pdftotext -q " + Quote(out) + " - 2>/dev/null");
    std::string letters;
    for (char c : text.out)
      if (!std::isspace(static_cast<unsigned char>(c))) letters += c;
    EXPECT_NE(letters.find("StampHxg"), std::string::npos) << text.out;

    // Drawn by both renderers, each like the TrueType stamp (faces differ
    // in weight, so the measure is broad) and like each other.
    if (!withTitle.count(family)) continue;
    EXPECT_GT(d.Poppler, ref.Poppler / 4) << "pdftoppm drew " << d.Poppler << " against " << ref.Poppler;
    EXPECT_LT(d.Poppler, ref.Poppler * 4) << "pdftoppm drew " << d.Poppler << " against " << ref.Poppler;
    EXPECT_GT(d.MuPDF, ref.MuPDF / 4) << "MuPDF drew " << d.MuPDF << " against " << ref.MuPDF;
    EXPECT_LT(d.MuPDF, ref.MuPDF * 4) << "MuPDF drew " << d.MuPDF << " against " << ref.MuPDF;
    EXPECT_NEAR(static_cast<double>(d.MuPDF), static_cast<double>(d.Poppler), 0.25 * d.Poppler + 20);
  }
}

}  // namespace
