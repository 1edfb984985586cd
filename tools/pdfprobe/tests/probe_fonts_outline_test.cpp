// Drives `pdfprobe outline` on the fontTools fixtures and on installed fonts
// (compared with fontTools' own reading), and `pdfprobe sysfont`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

using testsupport::RunProcess;

const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/engine/fonts/tests/data/";

// Only a stat that succeeds counts, so a path that cannot be reached reads as not installed and
// the callers skip.
bool Installed(const std::string& path) {
  // The struct keyword is needed because stat is also the name of the function called next.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The output is compared whole, number formatting included. TrueType's quadratic curves are
// expected as cubics: from (0,100) by control (0,0) to (100,0), each cubic control lies two thirds
// of the way from an end to the control, which gives (0,33.33) and (33.33,0).
TEST(ProbeOutline, FixtureGlyphs) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"lines only", {"outline.ttf", "2"}, "M 0 0\nL 500 700\nL 1000 0\nZ\nadvance 300\n"},
      {"first point off-curve: starts at the last point", {"outline.ttf", "--name", "O"},
       "M 0 100\nC 0 33.333333333333336 33.333333333333336 0 100 0\n"
       "C 100 66.66666666666667 66.66666666666667 100 0 100\nZ\nadvance 400\n"},
      {"no contours: only the advance", {"outline.ttf", "--char", "20"}, "advance 200\n"},
      {"nested composite, scaled and moved", {"outline.ttf", "--name", "nested"},
       "M 100 300\nL 350 650\nL 600 300\nZ\nadvance 800\n"},
      {"point-matched component", {"outline.ttf", "--name", "matched"},
       "M 0 0\nL 500 700\nL 1000 0\nZ\nM 500 700\nL 1000 1400\nL 1500 700\nZ\nadvance 900\n"},
      {"a composite naming itself draws nothing", {"outline.ttf", "--name", "loop"}, "advance 1100\n"},
      {"second face of a collection", {"pair.ttc", "12", "--face", "1"},
       "M 0 0\nL 120 0\nL 0 120\nZ\nadvance 1024\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first argument is a file name and gets the fixture folder in front; the copy below
    // therefore starts at the second.
    std::vector<std::string> argv = {PDFPROBE_EXE, "outline", kFixtures + c.args[0]};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// Status 1 is expected where the command line is well formed but the font cannot answer it, status
// 2 where the arguments themselves are wrong. The paths are already complete here, so the
// arguments are passed on unchanged.
TEST(ProbeOutline, Failures) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"glyph index past the font", {kFixtures + "outline.ttf", "11"}, 1},
      {"unknown name", {kFixtures + "outline.ttf", "--name", "nosuch"}, 1},
      {"unmapped character", {kFixtures + "outline.ttf", "--char", "42"}, 1},
      {"no such face", {kFixtures + "pair.ttc", "1", "--face", "2"}, 1},
      {"CFF outlines", {kFixtures + "cff.otf", "1"}, 1},
      {"missing file", {kFixtures + "none.ttf", "1"}, 1},
      {"two glyph selections", {kFixtures + "outline.ttf", "1", "--name", "A"}, 2},
      {"no glyph selection", {kFixtures + "outline.ttf"}, 2},
      {"bad hex code", {kFixtures + "outline.ttf", "--char", "zz"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {PDFPROBE_EXE, "outline"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.empty());
  }
}

// The installed DejaVu and Liberation fonts, glyph by glyph against fontTools.
class ProbeOutlineInstalled : public testing::TestWithParam<const char*> {};

// The parameter is the path of one font, and a skip ends the test for that font alone.
TEST_P(ProbeOutlineInstalled, MatchesFontTools) {
  const std::string font = GetParam();
  if (!Installed(font)) GTEST_SKIP() << font << " is not installed";
  if (!Installed("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tools/pdfprobe/tests/compare_outlines.py";
  const auto r = RunProcess({"/usr/bin/python3", script, PDFPROBE_EXE, font, "120"});
  // The script's status 77 is taken as a missing fontTools and must be tested before the check for
  // 0, or a machine without it would fail instead of skip.
  if (r.status == 77) GTEST_SKIP() << "fontTools is missing";
  EXPECT_EQ(r.status, 0) << r.out;
  // The comma and space in front keep a count such as \", 10 differ\" from passing as 0.
  EXPECT_NE(r.out.find(", 0 differ"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Fonts, ProbeOutlineInstalled,
                         testing::Values("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                         "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                         "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf"));

TEST(ProbeSysfont, ChoosesInstalledFontsAndTheirData) {
  const std::string sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf";
  if (!Installed(sans)) GTEST_SKIP() << "fonts-liberation2 is not installed";
  struct stat st {};
  ::stat(sans.c_str(), &st);
  // Arial itself is not expected back: the answer must be the Liberation Sans file in the matching
  // style. A plain font file holds one face, so its data is the whole file and the byte count
  // equals the size from stat.
  auto r = RunProcess({PDFPROBE_EXE, "sysfont", "Arial", "--bold", "--italic"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"family\":\"Liberation Sans\",\"file\":\"" + sans + "\",\"face\":0,\"bytes\":" +
                       std::to_string(st.st_size) + "}\n");

  const std::string microhei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  if (!Installed(microhei)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
  r = RunProcess({PDFPROBE_EXE, "sysfont", "WenQuanYi Micro Hei Mono"});
  EXPECT_EQ(r.status, 0);
  // The comma after the 1 closes the number, so that face 10 could not match.
  EXPECT_NE(r.out.find("\"file\":\"" + microhei + "\",\"face\":1,"), std::string::npos) << r.out;
  // The face's data runs from its offset table (listed second in the
  // collection header) to the end of the file.
  std::string head;
  // An assertion that stops the test, since the lines below index into the contents.
  ASSERT_TRUE(testsupport::ReadFile(microhei, head));
  // The cast to an unsigned byte comes first; where char is signed, a byte from 0x80 up would
  // otherwise widen with its high bits set.
  const auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(head[i])}; };
  // Face offsets are big-endian 32-bit numbers starting at byte 12 of the collection header, so
  // face 1 has bytes 16 to 19; 00 00 01 00 there would mean 256.
  const uint32_t faceStart = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
  EXPECT_NE(r.out.find("\"bytes\":" + std::to_string(head.size() - faceStart) + "}"), std::string::npos) << r.out;

  // A missing family name and a charset of 300 are both refused with the status for wrong
  // arguments.
  EXPECT_EQ(RunProcess({PDFPROBE_EXE, "sysfont"}).status, 2);
  EXPECT_EQ(RunProcess({PDFPROBE_EXE, "sysfont", "Arial", "--charset", "300"}).status, 2);
}

}  // namespace
