// The enhanced-metafile page output keeps each stroke's end caps and joins:
// the pens it writes name them, and an outside reader (LibreOffice) draws
// them, checked at points just past line ends and outside corners.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/CorvanePageRender.h"
#include "engine/render/tests/OutputFixture.h"
#include "platform/PlatEmfRecords.h"
#include "platform/PlatGDI.h"

namespace {

using namespace plat::emf;

// A 320 x 240 page in a thin black border. Blue strokes 30 wide (reach 15):
// open lines from x 60 to 130 with butt, round and square caps (y 200, 130,
// 60), and closed rectangles from x 190 to 270 with miter, round and bevel
// joins (top edges at y 205, 135, 65).
std::string CapsAndJoinsPDF() {
  std::string content = "0 0 0 RG 2 w 1 1 318 238 re S\n0 0 1 RG 30 w\n";
  const int lineY[3] = {200, 130, 60};
  for (int cap = 0; cap < 3; ++cap)
    content += std::to_string(cap) + " J 60 " + std::to_string(lineY[cap]) + " m 130 " + std::to_string(lineY[cap]) +
               " l S\n";
  const int top[3] = {205, 135, 65};
  for (int join = 0; join < 3; ++join)
    content += "0 J " + std::to_string(join) + " j 190 " + std::to_string(top[join] - 30) + " m 270 " +
               std::to_string(top[join] - 30) + " l 270 " + std::to_string(top[join]) + " l 190 " +
               std::to_string(top[join]) + " l h S\n";
  return outputtest::OnePagePDF("[0 0 320 240]", content);
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Colours at page points (PDF units, y up) of a picture of the page: the
// page is found as the box of dark pixels (its border). One "R G B" line
// per point.
std::string Samples(const std::filesystem::path& Picture, const std::vector<std::pair<double, double>>& Points) {
  std::string pts;
  for (auto [x, y] : Points) pts += std::to_string(x / 320) + "," + std::to_string(1 - y / 240) + " ";
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\n"
      "px = im.load()\nw, h = im.size\n"
      "xs = [x for x in range(w) if any(max(px[x, y]) < 100 for y in range(h))]\n"
      "ys = [y for y in range(h) if any(max(px[x, y]) < 100 for x in range(w))]\n"
      "x0, x1, y0, y1 = xs[0], xs[-1], ys[0], ys[-1]\n"
      "for p in sys.argv[2].split():\n"
      "  u, v = map(float, p.split(','))\n"
      "  c = px[round(x0 + u * (x1 - x0)), round(y0 + v * (y1 - y0))]\n"
      "  print(c[0], c[1], c[2])\n";
  return testsupport::RunProcess({"/usr/bin/python3", "-c", script, Picture.string(), pts}).out;
}

}  // namespace

TEST(EmfStrokeStyle, PensCarryTheStrokesCapsAndJoins) {
  const std::string emf = outputtest::RenderPageFile(CapsAndJoinsPDF(), engine::rfEMF, 72);
  ASSERT_FALSE(emf.empty());
  std::vector<uint32_t> styles;
  for (size_t at = 0; at + 8 <= emf.size() && U32(emf, at + 4) >= 8; at += U32(emf, at + 4))
    if (U32(emf, at) == EMR_EXTCREATEPEN && (U32(emf, at + 28) & plat::PS_GEOMETRIC) && U32(emf, at + 32) == 30)
      styles.push_back(U32(emf, at + 28) & (plat::PS_ENDCAP_MASK | plat::PS_JOIN_MASK));
  // Lines with butt, round and square ends; outlines with miter, round and
  // bevel corners (and butt ends).
  const std::vector<uint32_t> want = {
      plat::PS_ENDCAP_FLAT | plat::PS_JOIN_MITER,   plat::PS_ENDCAP_ROUND | plat::PS_JOIN_MITER,
      plat::PS_ENDCAP_SQUARE | plat::PS_JOIN_MITER, plat::PS_ENDCAP_FLAT | plat::PS_JOIN_MITER,
      plat::PS_ENDCAP_FLAT | plat::PS_JOIN_ROUND,   plat::PS_ENDCAP_FLAT | plat::PS_JOIN_BEVEL};
  EXPECT_EQ(styles, want);
}

TEST(EmfStrokeStyle, LibreOfficeDrawsTheCapsAndJoins) {
  if (!testsupport::HaveTool("soffice")) GTEST_SKIP() << "no LibreOffice";
  if (testsupport::RunProcess({"/usr/bin/python3", "-c", "import PIL"}).status != 0) GTEST_SKIP() << "no Pillow";
  outputtest::TempDir dir("emfstroke");
  const auto emf = dir.Path / "strokes.emf";
  outputtest::Save(emf, outputtest::RenderPageFile(CapsAndJoinsPDF(), engine::rfEMF, 72));
  const std::string cmd = "soffice -env:UserInstallation=file://" + (dir.Path / "profile").string() +
                          " --headless --convert-to png --outdir " + testsupport::Quote(dir.Path.string()) + " " +
                          testsupport::Quote(emf.string()) + " >/dev/null 2>&1";
  // The shared limit on external programs: a loaded machine starts the
  // converter slowly.
  ASSERT_EQ(testsupport::RunCommand(cmd).status, 0);
  const auto png = dir.Path / "strokes.png";
  ASSERT_TRUE(std::filesystem::exists(png));

  // Points past a line's start (x 51: 9 on; x 48, 12 to the side: beyond
  // a round end's reach) and outside a corner at (270, top) (9 and 13 out
  // on the diagonal: a bevel cuts the first, a round join the second).
  struct Probe {
    const char* what;
    double x, y;
    bool blue;
  } probes[] = {
      {"butt end", 51, 200, false},         {"butt side", 48, 212, false},
      {"round end", 51, 130, true},         {"round side", 48, 142, false},
      {"square end", 51, 60, true},         {"square side", 48, 72, true},
      {"miter near", 279, 214, true},       {"miter far", 283, 218, true},
      {"round join near", 279, 144, true},  {"round join far", 283, 148, false},
      {"bevel near", 279, 74, false},       {"bevel inside", 274, 69, true},
      {"line middle", 95, 200, true},
  };
  std::vector<std::pair<double, double>> pts;
  for (const Probe& p : probes) pts.push_back({p.x, p.y});
  std::istringstream in(Samples(png, pts));
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    int r = -1, g = -1, b = -1;
    ASSERT_TRUE(in >> r >> g >> b);
    if (p.blue) {
      EXPECT_LT(r, 90);
      EXPECT_GT(b, 160);
    } else {
      EXPECT_GT(r, 200);
    }
  }
}
