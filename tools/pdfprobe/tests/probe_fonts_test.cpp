// Drives the font-table subcommands of the harness: glyph-unicode, std-width
// and cmap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

using testsupport::RunProcess;

std::string Probe(std::vector<std::string> args) {
  args.insert(args.begin(), PDFPROBE_EXE);
  const auto run = RunProcess(args);
  EXPECT_EQ(run.status, 0);
  return run.out;
}

TEST(ProbeFonts, GlyphUnicode) {
  EXPECT_EQ(Probe({"glyph-unicode", "A", "Delta", "uni20AC", "uni004100420043", "u1F600", "a1", "minus"}),
            "0041\n2206\n20AC\n0041 0042 0043\n1F600\n-\n2212\n");
}

TEST(ProbeFonts, StandardWidth) {
  EXPECT_EQ(Probe({"std-width", "Helvetica", "A", "Lslash", "fraction", "Euro", "alpha"}), "667\n556\n167\n556\n-\n");
  EXPECT_EQ(Probe({"std-width", "Times-Bold", "W"}), "1000\n");
  EXPECT_EQ(Probe({"std-width", "Courier-BoldOblique", "Euro"}), "600\n");
  EXPECT_NE(RunProcess({PDFPROBE_EXE, "std-width", "Symbol", "alpha"}).status, 0);
}

}  // namespace
