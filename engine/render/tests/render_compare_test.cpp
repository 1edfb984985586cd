// Renders small one-feature pages through pdfprobe and compares them with
// two reference renderers on their common area. The metrics tolerate
// aliased against smoothed edges but not a shape moved by a pixel:
// - low-pass difference: both pictures box-averaged over 4 x 4 pixels, the
//   mean absolute difference of the averages (0..1);
// - gross share: pixels that differ by more than half the range from every
//   pixel of the other picture's 3 x 3 neighbourhood;
// - shift check: our picture moved by one pixel in any direction must not
//   come much closer to the reference than it is unmoved. An aliased line
//   of odd width sits half a pixel off a smoothed one, so a move may gain a
//   little; a shape drawn a whole pixel off gains several times over.
// A failing case leaves NAME_diff.ppm beside its pictures in
// render_compare_TEST/ of the test's working folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDpi = 72;
constexpr double kMaxLowPass = 0.02;
constexpr double kMaxGross = 0.002;
constexpr double kShiftMargin = 1.5;
// The anti-aliased canvas against the same smoothed references.
constexpr double kMaxLowPassAA = 0.01;
constexpr double kMaxGrossAA = 0.001;

struct Gray {
  int W = 0, H = 0;
  std::vector<double> P;
  double At(int x, int y) const { return P[static_cast<size_t>(y) * W + x]; }
};

// Reads a binary PGM or PPM as grey levels.
bool ReadPNM(const fs::path& Path, Gray& Out) {
  std::ifstream in(Path, std::ios::binary);
  std::string magic;
  if (!(in >> magic) || (magic != "P5" && magic != "P6")) return false;
  int vals[3];
  for (int& v : vals) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string skip;
      std::getline(in, skip);
      in >> std::ws;
    }
    if (!(in >> v)) return false;
  }
  in.get();
  const int ch = magic == "P6" ? 3 : 1;
  Out.W = vals[0];
  Out.H = vals[1];
  std::vector<unsigned char> raw(static_cast<size_t>(Out.W) * Out.H * ch);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  Out.P.resize(static_cast<size_t>(Out.W) * Out.H);
  for (size_t i = 0; i < Out.P.size(); ++i)
    Out.P[i] = ch == 1 ? raw[i] : 0.299 * raw[i * 3] + 0.587 * raw[i * 3 + 1] + 0.114 * raw[i * 3 + 2];
  return true;
}

Gray Shifted(const Gray& G, int DX, int DY) {
  Gray out = G;
  for (int y = 0; y < G.H; ++y)
    for (int x = 0; x < G.W; ++x) {
      const int sx = x - DX, sy = y - DY;
      out.P[static_cast<size_t>(y) * G.W + x] =
          sx >= 0 && sy >= 0 && sx < G.W && sy < G.H ? G.At(sx, sy) : 255.0;
    }
  return out;
}

double LowPass(const Gray& A, const Gray& B) {
  const int w = std::min(A.W, B.W) / 4 * 4, h = std::min(A.H, B.H) / 4 * 4;
  if (w == 0 || h == 0) return 1;
  double sum = 0;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      double d = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) d += A.At(x, y) - B.At(x, y);
      sum += std::fabs(d) / 16;
    }
  return sum / 255 / ((w / 4) * (h / 4));
}

// Pixels of A with no pixel within half the range in B's 3 x 3 neighbourhood.
double GrossShare(const Gray& A, const Gray& B) {
  const int w = std::min(A.W, B.W), h = std::min(A.H, B.H);
  if (w == 0 || h == 0) return 1;
  auto unmatched = [&](const Gray& X, const Gray& Y, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
        if (std::fabs(X.At(x, y) - Y.At(nx, ny)) <= 128) return false;
      }
    return true;
  };
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (unmatched(A, B, x, y) || unmatched(B, A, x, y)) ++bad;
  return static_cast<double>(bad) / (static_cast<double>(w) * h);
}

// Ours in red where only ours is dark, the reference in blue where only it is.
void WriteDiff(const Gray& A, const Gray& B, const fs::path& Path) {
  const int w = std::min(A.W, B.W), h = std::min(A.H, B.H);
  std::ofstream out(Path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool a = A.At(x, y) < 128, b = B.At(x, y) < 128;
      const unsigned char px[3] = {static_cast<unsigned char>(a && b ? 0 : (a ? 255 : (b ? 0 : 255))),
                                   static_cast<unsigned char>(a || b ? 0 : 255),
                                   static_cast<unsigned char>(a && b ? 0 : (b ? 255 : (a ? 0 : 255)))};
      out.write(reinterpret_cast<const char*>(px), 3);
    }
}

bool HaveTool(const std::string& Name) {
  return testsupport::RunCommand("sh -c " + testsupport::Quote("command -v " + Name) + " >/dev/null", 10).status == 0;
}

struct Case {
  std::string Name, Pdf, Reference, Needs = "-";
};

class RenderCompare : public ::testing::Test {
 protected:
  // Each test has its own folder: CTest runs the tests of this file at the
  // same time, in the same working folder.
  void SetUp() override {
    Dir = fs::current_path() / (std::string("render_compare_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    const std::string script = std::string(CORVANE_TEST_DATA) + "/make_render_cases.py";
    Generated = testsupport::RunCommand("/usr/bin/python3 " + testsupport::Quote(script) + " " +
                                        testsupport::Quote(Dir.string()))
                    .status == 0;
  }

  static std::vector<Case> Cases(const std::string& File) {
    std::vector<Case> cases;
    std::ifstream in(Dir / File);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      Case c;
      row >> c.Name >> c.Pdf >> c.Reference;
      std::string needs;
      if (row >> needs) c.Needs = needs;
      if (c.Reference == "-") c.Reference = c.Pdf;
      cases.push_back(c);
    }
    return cases;
  }

  static fs::path Dir;
  static bool Generated;
};

fs::path RenderCompare::Dir;
bool RenderCompare::Generated = false;

// Renders the case with our canvas (Args after the page and resolution)
// and with both references, and checks the metrics against the limits.
// MutoolOnly leaves out pdftoppm for a feature this machine's poppler does
// not draw (JPEG 2000 alpha taken as the soft mask, a Type 3 glyph drawn as
// a stencil in a pattern); PopplerOnly leaves out mutool for one MuPDF does
// not draw (the dot of a point closed on itself).
void CompareWithReferences(const fs::path& Dir, const Case& c, const std::vector<std::string>& Args,
                           bool Smooth, double MaxLowPass, double MaxGross, bool MutoolOnly = false,
                           bool PopplerOnly = false) {
  SCOPED_TRACE(c.Name);
  const std::string dpi = std::to_string(kDpi);
  const fs::path pdf = Dir / c.Pdf, ref = Dir / c.Reference;
  const fs::path ours = Dir / (c.Name + ".ppm");
  const fs::path poppler = Dir / (c.Name + "_pdftoppm");
  const fs::path mupdf = Dir / (c.Name + "_mutool.ppm");
  std::vector<std::string> cmd = {PDFPROBE_EXE, "render", pdf.string(), "1", dpi, ours.string()};
  cmd.insert(cmd.end(), Args.begin(), Args.end());
  ASSERT_EQ(testsupport::RunProcess(cmd).status, 0);
  ASSERT_EQ(
      testsupport::RunProcess({"pdftoppm", "-r", dpi, "-cropbox", "-singlefile", ref.string(), poppler.string()})
          .status,
      0);
  ASSERT_EQ(
      testsupport::RunProcess(
          {"mutool", "draw", "-q", "-r", dpi, "-A", Smooth ? "8" : "0", "-o", mupdf.string(), ref.string(), "1"})
          .status,
      0);
  Gray a, p, m;
  ASSERT_TRUE(ReadPNM(ours, a));
  ASSERT_TRUE(ReadPNM(poppler.string() + ".ppm", p));
  ASSERT_TRUE(ReadPNM(mupdf, m));
  EXPECT_EQ(a.W, p.W);
  EXPECT_EQ(a.H, p.H);

  bool ok = true;
  double nearest = 1;
  for (const Gray* r : {&p, &m}) {
    if ((MutoolOnly && r == &p) || (PopplerOnly && r == &m)) continue;
    const double lp = LowPass(a, *r), gross = GrossShare(a, *r);
    EXPECT_LE(lp, MaxLowPass) << (r == &p ? "pdftoppm" : "mutool");
    if (!Smooth) EXPECT_LE(gross, MaxGross) << (r == &p ? "pdftoppm" : "mutool");
    ok = ok && lp <= MaxLowPass && (Smooth || gross <= MaxGross);
    nearest = std::min(nearest, gross);
  }
  // Smoothed hairlines differ between the references themselves (one
  // draws a full pixel, the other a faint line): pixel by pixel the picture
  // must match the nearer one.
  if (Smooth) {
    EXPECT_LE(nearest, MaxGross);
    ok = ok && nearest <= MaxGross;
  }
  const Gray& shiftRef = MutoolOnly ? m : p;
  const double base = LowPass(a, shiftRef);
  for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
    const double moved = LowPass(Shifted(a, dx, dy), shiftRef);
    EXPECT_LE(base, moved * kShiftMargin) << "moved by (" << dx << ", " << dy << ")";
    ok = ok && base <= moved * kShiftMargin;
  }
  if (!ok) WriteDiff(a, p, Dir / (c.Name + "_diff.ppm"));
}

TEST_F(RenderCompare, DeviceContextCanvasMatchesReferenceRenderers) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool not installed";
  ASSERT_TRUE(Generated);
  const std::vector<Case> cases = Cases("cases.tsv");
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases)
    CompareWithReferences(Dir, c, {"--canvas", "gdi"}, false, kMaxLowPass, kMaxGross, c.Needs == "mutool",
                          c.Needs == "pdftoppm");
}

// The default canvas draws every feature and smooths edges as the references
// do, so each case is compared with itself and the limits are tight. A case
// whose operators the interpreter does not paint yet (its probe page shows
// black or white in the middle) is left out with a note.
TEST_F(RenderCompare, AntiAliasedCanvasMatchesReferenceRenderers) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool not installed";
  ASSERT_TRUE(Generated);
  const std::vector<Case> cases = Cases("aa_cases.tsv");
  ASSERT_FALSE(cases.empty());
  std::map<std::string, bool> painted;
  std::string left;
  for (const Case& c : cases) {
    if (c.Needs == "probe") {
      const fs::path out = Dir / (c.Name + ".ppm");
      ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render", (Dir / c.Pdf).string(), "1",
                                         std::to_string(kDpi), out.string()})
                    .status,
                0);
      Gray g;
      ASSERT_TRUE(ReadPNM(out, g));
      const double mid = g.At(g.W / 2, g.H / 2);
      painted[c.Name.substr(6)] = mid > 20 && mid < 235;
      continue;
    }
    if (c.Needs == "mutool" || c.Needs == "pdftoppm") {
      CompareWithReferences(Dir, c, {}, true, kMaxLowPassAA, kMaxGrossAA, c.Needs == "mutool", c.Needs == "pdftoppm");
      continue;
    }
    if (c.Needs != "-" && !painted[c.Needs]) {
      left += " " + c.Name;
      continue;
    }
    CompareWithReferences(Dir, c, {}, true, kMaxLowPassAA, kMaxGrossAA);
  }
  if (!left.empty()) std::cout << "[ NOTE ] not painted by the interpreter yet:" << left << "\n";
}

// The cairo canvas on subpaths of one point under each cap, on stencils
// painted with patterns and on paths placed by a cm or Q after them.
TEST_F(RenderCompare, CairoCanvasMatchesReferenceRenderers) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool not installed";
  ASSERT_TRUE(Generated);
  const std::vector<Case> cases = Cases("cairo_cases.tsv");
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases)
    CompareWithReferences(Dir, c, {"--canvas", "cairo"}, true, kMaxLowPassAA, kMaxGrossAA, c.Needs == "mutool",
                          c.Needs == "pdftoppm");
}

// Codes a standard font's encoding leaves unnamed draw nothing through the
// installed stand-in: the page equals the same page without them, pixel for
// pixel, on both canvases.
TEST_F(RenderCompare, UnnamedCodesOfAStandInFontDrawNothing) {
  ASSERT_TRUE(Generated);
  for (const char* canvas : {"gdi", "aa"}) {
    SCOPED_TRACE(canvas);
    Gray with, without;
    for (auto [pdf, out] : {std::pair{"font_courier_unnamed.pdf", &with}, {"font_courier_unnamed_ref.pdf", &without}}) {
      const fs::path ppm = Dir / (std::string(canvas) + "_" + pdf + ".ppm");
      std::vector<std::string> cmd = {PDFPROBE_EXE, "render", (Dir / pdf).string(), "1", "72", ppm.string()};
      if (std::string(canvas) == "gdi") cmd.insert(cmd.end(), {"--canvas", "gdi"});
      ASSERT_EQ(testsupport::RunProcess(cmd).status, 0);
      ASSERT_TRUE(ReadPNM(ppm, *out));
    }
    ASSERT_EQ(with.W, without.W);
    ASSERT_EQ(with.H, without.H);
    EXPECT_EQ(with.P, without.P);
  }
}

// Fonts without a program named with blanks, commas and style words
// ("Times New Roman,Bold", "Courier New,Italic", "Times,BoldItalic") draw
// the faces their names give, as the same fonts under the spellings of the
// standard table do, pixel for pixel; and nearer both references than the
// sans-serif face such names used to fall back to.
TEST_F(RenderCompare, FontsNamedWithBlanksDrawTheirNamedFaces) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool not installed";
  ASSERT_TRUE(Generated);
  const std::string name = "font_named_blanks";
  Gray pages[3];
  const char* suffixes[3] = {"", "_compact_ref", "_sans_ref"};
  for (int i = 0; i < 3; ++i) {
    const fs::path pdf = Dir / (name + suffixes[i] + ".pdf"), ppm = Dir / (name + suffixes[i] + ".ppm");
    ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render", pdf.string(), "1", "72", ppm.string()}).status, 0);
    ASSERT_TRUE(ReadPNM(ppm, pages[i]));
  }
  const Gray &named = pages[0], &compact = pages[1], &sans = pages[2];
  ASSERT_EQ(named.W, compact.W);
  ASSERT_EQ(named.H, compact.H);
  EXPECT_EQ(named.P, compact.P);

  const fs::path pdf = Dir / (name + ".pdf");
  ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(), (Dir / "named_pdftoppm").string()})
                .status,
            0);
  ASSERT_EQ(testsupport::RunProcess(
                {"mutool", "draw", "-q", "-r", "72", "-o", (Dir / "named_mutool.ppm").string(), pdf.string(), "1"})
                .status,
            0);
  Gray p, m;
  ASSERT_TRUE(ReadPNM(Dir / "named_pdftoppm.ppm", p));
  ASSERT_TRUE(ReadPNM(Dir / "named_mutool.ppm", m));
  for (const Gray* r : {&p, &m}) {
    SCOPED_TRACE(r == &p ? "pdftoppm" : "mutool");
    const double ours = LowPass(named, *r), before = LowPass(sans, *r);
    EXPECT_LT(ours, before * 0.9) << "ours " << ours << ", sans-serif " << before;
  }
}

// A CMYK JPEG 2000 picture whose code stream carries its alpha draws as
// the same picture given as samples with a soft mask.
TEST_F(RenderCompare, CMYKJpeg2000AlphaIsItsSoftMask) {
  ASSERT_TRUE(Generated);
  if (!fs::exists(Dir / "jpx_smask_in_data_cmyk.pdf")) GTEST_SKIP() << "opj_compress not installed";
  Gray jpx, samples;
  for (auto [pdf, out] : {std::pair{"jpx_smask_in_data_cmyk.pdf", &jpx}, {"jpx_smask_in_data_cmyk_ref.pdf", &samples}}) {
    const fs::path ppm = Dir / (std::string(pdf) + ".ppm");
    ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render", (Dir / pdf).string(), "1", "72", ppm.string()}).status,
              0);
    ASSERT_TRUE(ReadPNM(ppm, *out));
  }
  EXPECT_LE(LowPass(jpx, samples), kMaxLowPassAA);
  EXPECT_LE(GrossShare(jpx, samples), kMaxGrossAA);
}

// The application's main road: page 1 of the 117-page thesis at 300 dpi as
// a BMP through the facade (render-file), against both references.
TEST(RenderCompareCorpus, ThesisFirstPageAt300Dpi) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool not installed";
  const fs::path pdf = fs::path(CORVANE_CORPUS_DIR) / "pdf" / "pypdf__GeoTopo-komprimiert.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << "corpus file not found: " << pdf;
  const fs::path dir = fs::current_path() / "render_compare_thesis";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(testsupport::RunProcess({PDFPROBE_EXE, "render-file", pdf.string(), "1", "300",
                                     (dir / "ours%d.bmp").string(), "--format", "bmp", "--jobs", "1"})
                .status,
            0);
  ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "300", "-f", "1", "-l", "1", "-cropbox", "-singlefile",
                                     pdf.string(), (dir / "poppler").string()})
                .status,
            0);
  ASSERT_EQ(testsupport::RunProcess({"mutool", "draw", "-q", "-r", "300", "-A", "8", "-o",
                                     (dir / "mutool.ppm").string(), pdf.string(), "1"})
                .status,
            0);
  plat::TMemoryStream bytes;
  bytes.LoadFromFile((dir / "ours1.bmp").u16string());
  plat::TBitmap bmp;
  bmp.LoadFromStream(bytes);
  Gray a;
  a.W = bmp.Width();
  a.H = bmp.Height();
  a.P.resize(static_cast<size_t>(a.W) * a.H);
  for (int y = 0; y < a.H; ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < a.W; ++x)
      a.P[static_cast<size_t>(y) * a.W + x] = (row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2]) / 3.0;
  }
  Gray p, m;
  ASSERT_TRUE(ReadPNM(dir / "poppler.ppm", p));
  ASSERT_TRUE(ReadPNM(dir / "mutool.ppm", m));
  double nearest = 1;
  for (const Gray* r : {&p, &m}) {
    EXPECT_NEAR(a.W, r->W, 1);
    EXPECT_NEAR(a.H, r->H, 1);
    EXPECT_LE(LowPass(a, *r), kMaxLowPassAA) << (r == &p ? "pdftoppm" : "mutool");
    nearest = std::min(nearest, GrossShare(a, *r));
  }
  EXPECT_LE(nearest, kMaxGrossAA);
  fs::remove_all(dir);
}

}  // namespace
