// Drives `pdfprobe render-file` through the vector outputs (emf, wmf, eps)
// and reads the files back with outside readers (compare_outputs.py): each
// must show what pdftoppm shows of the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProcess;

TEST(ProbeOutputs, VectorOutputsReadBackLikeThePage) {
  for (const char* tool : {"pdftoppm", "/usr/bin/python3"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  char dir[] = "/tmp/probe_outputs_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const auto r = RunProcess({"/usr/bin/python3",
                             std::string(CORVANE_SOURCE_DIR) + "/tools/pdfprobe/tests/compare_outputs.py",
                             PDFPROBE_EXE, dir});
  fs::remove_all(dir);
  if (r.status == 77) GTEST_SKIP() << "no outside reader to compare with\n" << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
