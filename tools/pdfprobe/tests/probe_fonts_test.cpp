// Drives the font-table subcommands of the harness: glyph-unicode, std-width
// and cmap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

using testsupport::RunProcess;

// The list is taken by value, so the program can be put in front without touching the caller's.
// The status check does not stop the test, as gtest's fatal assertions cannot be used in a
// function that returns a value.
std::string Probe(std::vector<std::string> args) {
  args.insert(args.begin(), PDFPROBE_EXE);
  const auto run = RunProcess(args);
  EXPECT_EQ(run.status, 0);
  return run.out;
}

// One line is printed per name, a dash where there is no mapping; uni004100420043 splits into
// three groups of four digits on one line.
TEST(ProbeFonts, GlyphUnicode) {
  EXPECT_EQ(Probe({"glyph-unicode", "A", "Delta", "uni20AC", "uni004100420043", "u1F600", "a1", "minus"}),
            "0041\n2206\n20AC\n0041 0042 0043\n1F600\n-\n2212\n");
}

// A glyph unknown to a known font prints a dash and still succeeds, while Symbol fails the whole
// command.
TEST(ProbeFonts, StandardWidth) {
  EXPECT_EQ(Probe({"std-width", "Helvetica", "A", "Lslash", "fraction", "Euro", "alpha"}), "667\n556\n167\n556\n-\n");
  EXPECT_EQ(Probe({"std-width", "Times-Bold", "W"}), "1000\n");
  EXPECT_EQ(Probe({"std-width", "Courier-BoldOblique", "Euro"}), "600\n");
  EXPECT_NE(RunProcess({PDFPROBE_EXE, "std-width", "Symbol", "alpha"}).status, 0);
}

}  // namespace

namespace {

// The digits given set the code's length: 41 is one byte and 0041 two, which 90ms-RKSJ-H does not
// map. Its results are decimal, so 843 for 82A0 is the 034B looked up in Adobe-Japan1-UCS2, and
// both ways lead to 3042.
TEST(ProbeFonts, CMapLookups) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"90ms-RKSJ-H", "41", "0041", "82A0", "fd"}, "264\n-\n843\n-\n"},
      {{"90msp-RKSJ-H", "41", "82a0"}, "34\n843\n"},
      {{"90ms-RKSJ-UCS2", "20", "DF", "8140", "82A0"}, "0020\nFF9F\n3000\n3042\n"},
      {{"GBK-EUC-H", "41", "80", "B0A1", "FE50"}, "0041\n20AC\n554A\n-\n"},
      {{"Adobe-Japan1-UCS2", "0000", "034B", "3C5B"}, "FFFD\n3042\n-\n"},
      // Texts of several units: a variation sequence and a surrogate pair.
      {{"Adobe-Japan1-UCS2", "00E6", "1DD9"}, "0030 FE00\nD863 DCDD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"cmap"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Probe(args), c.out);
  }
  // These run without the helper, which expects status 0. A single hex digit is not a whole byte.
  EXPECT_NE(RunProcess({PDFPROBE_EXE, "cmap", "UniKS-UCS2-H", "41"}).status, 0);
  EXPECT_NE(RunProcess({PDFPROBE_EXE, "cmap", "GBK-EUC-H", "4"}).status, 0);
}

}  // namespace
