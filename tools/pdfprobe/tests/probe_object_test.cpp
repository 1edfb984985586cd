// Drives `pdfprobe object` as a separate process over stdin/stdout.
#include <gtest/gtest.h>

#include <string>

#include "testing/TestSupport.h"

namespace {

using testsupport::RunResult;

RunResult RunProbe(const std::string& input) { return testsupport::RunProcess({PDFPROBE_EXE, "object"}, input); }

TEST(ProbeObjectTest, PrintsCountAndWrittenText) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"<</Type/Page/Parent 3 0 R/MediaBox[0 0 612 792]>> trailing",
       "49\n<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [ 0 0 612 792 ]\n>>\n"},
      {"  12 0 obj", "4\n12"},
      {"", "0\nnull"},
      {"+5", "2\n5"},  // a sign is part of a number
      {std::string("(a\0b)", 5), std::string("5\n(a\0b)", 7)},  // bytes pass unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult r = RunProbe(c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.output);
  }
}

}  // namespace
