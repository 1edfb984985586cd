// tk-save --again: the component saves one loaded document twice; the
// second file is the same document, never an empty one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// Each test gets a two-page input in a folder of its own. The process id in the name keeps test
// processes running at the same time apart; tests in one process reuse the name, so TearDown has
// to empty it.
class ProbeTkSaveAgainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("probe_tk_again_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Path() reads dir_, so dir_ has to be set first.
    in_ = Path("in.pdf");
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // tool runs.
    std::ofstream(in_, std::ios::binary) << testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>",
         "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
         "<< /Length 14 >>\nstream\n0 0 m 9 9 l S\n\nendstream"});
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }
  // Extra is left unquoted so that the shell splits it into separate options. Messages on stderr
  // join r.out, so a stray warning also breaks an exact comparison of the output.
  testsupport::RunResult Again(const std::string& Out, const std::string& Out2, const std::string& Extra = {}) {
    return RunCommand(std::string(PDFPROBE_EXE) + " tk-save " + Quote(in_) + " " + Quote(Out) + " --again " +
                      Quote(Out2) + " " + Extra + " 2>&1");
  }
  fs::path dir_;
  std::string in_;
};

TEST_F(ProbeTkSaveAgainTest, SecondFileIsTheSameDocument) {
  struct Case {
    const char* Label;
    // The case that writes over in_ stays last: a case after it would load the saved file, not the
    // one from SetUp.
    std::string Out, Out2, Extra;
  } cases[] = {
      {"two new files", Path("a.pdf"), Path("b.pdf"), ""},
      {"incremental", Path("c.pdf"), Path("d.pdf"), "--incremental --touch-page 2"},
      {"second save over the loaded original", Path("e.pdf"), in_, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto r = Again(c.Out, c.Out2, c.Extra);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "{\"pages\": 2}\n");
    EXPECT_EQ(testsupport::ReadFile(c.Out2), testsupport::ReadFile(c.Out));
    if (testsupport::HaveTool("qpdf"))
      EXPECT_EQ(RunCommand("qpdf --check " + Quote(c.Out2) + " >/dev/null 2>&1").status, 0);
  }
}

TEST_F(ProbeTkSaveAgainTest, UnreadableInputWritesNothing) {
  // Opening for output truncates the valid file SetUp wrote.
  std::ofstream(in_, std::ios::binary) << "not a pdf";
  const auto r = Again(Path("a.pdf"), Path("b.pdf"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(fs::exists(Path("a.pdf")));
  EXPECT_FALSE(fs::exists(Path("b.pdf")));
}

}  // namespace
