// A mark placed with transparency in the page editor: the page exported as
// a picture shows it as the saved page is drawn by the reference renderer,
// the page below showing through it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Raster;

std::string Slurp(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le(const std::string& B, size_t At, int N) {
  uint32_t v = 0;
  for (int i = N - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(B[At + i]);
  return v;
}

// A 24-bit BMP, bottom-up as written.
Raster ReadBmp(const fs::path& File) {
  const std::string b = Slurp(File);
  Raster r;
  if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || Le(b, 28, 2) != 24) return r;
  const uint32_t off = Le(b, 10, 4);
  const int w = static_cast<int32_t>(Le(b, 18, 4)), h = static_cast<int32_t>(Le(b, 22, 4));
  const size_t row = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  if (w <= 0 || h <= 0 || off + row * h > b.size()) return r;
  r.W = w, r.H = h;
  r.Px.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const char* s = b.data() + off + row * (h - 1 - y);
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) r.Px[(static_cast<size_t>(y) * w + x) * 3 + k] = s[x * 3 + 2 - k];
  }
  return r;
}

struct MarkOpacity : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "mark-opacity-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(MarkOpacity, ExportedPictureShowsTheMarkAsTheSavedPageIsDrawn) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  // A letter page with a red square from (50, 300) to (350, 600) points.
  const std::string content = "1 0 0 rg 50 300 300 300 re f";
  std::ofstream(dir / "red.pdf", std::ios::binary) << testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  probetest::WriteBmp(dir / "green.bmp", 120, 120, 0, 200, 0);
  // The mark inside the square, at transparency 20.
  std::ofstream(dir / "s.txt") << "open red.pdf\nwait 1\nedit 1 1\nmark 300 900 green.bmp transparency=20\napply\n"
                                  "save 1 marked.pdf\nexport 1 page.bmp\n";
  int code = 0;
  const std::string out = probetest::RunProbe(dir, "run s.txt", code);
  ASSERT_EQ(code, 0) << out;
  ASSERT_EQ(probetest::Capture("pdftoppm -r 300 -singlefile '" + (dir / "marked.pdf").string() + "' '" +
                                   (dir / "ref").string() + "'",
                               code),
            "");
  ASSERT_EQ(code, 0);
  const Raster ref = probetest::ReadPpm(dir / "ref.ppm");
  const Raster ours = ReadBmp(dir / "page.bmp");
  ASSERT_GT(ref.W, 0);
  ASSERT_EQ(ours.W, ref.W) << out;
  ASSERT_EQ(ours.H, ref.H);
  // Where the reference is one colour over 5 x 5 pixels (away from edges),
  // the exported picture has that colour; the mark is the red square
  // showing through green (51, 160, 0).
  int mark = 0, wrong = 0;
  std::string first;
  for (int y = 2; y < ref.H - 2; ++y)
    for (int x = 2; x < ref.W - 2; ++x) {
      const unsigned char* c = ref.At(x, y);
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; dy += 2)
        for (int dx = -2; dx <= 2 && flat; dx += 2)
          for (int k = 0; k < 3; ++k) flat = flat && std::abs(ref.At(x + dx, y + dy)[k] - c[k]) <= 2;
      if (!flat) continue;
      if (std::abs(c[0] - 51) <= 3 && std::abs(c[1] - 160) <= 3 && c[2] <= 3) ++mark;
      const unsigned char* o = ours.At(x, y);
      if (std::abs(o[0] - c[0]) <= 3 && std::abs(o[1] - c[1]) <= 3 && std::abs(o[2] - c[2]) <= 3) continue;
      if (!wrong++)
        first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") ours " + std::to_string(o[0]) + "," +
                std::to_string(o[1]) + "," + std::to_string(o[2]) + ", reference " + std::to_string(c[0]) + "," +
                std::to_string(c[1]) + "," + std::to_string(c[2]);
    }
  EXPECT_GT(mark, 10000) << "the saved page shows no semi-transparent mark";
  EXPECT_EQ(wrong, 0) << first;
}

}  // namespace
