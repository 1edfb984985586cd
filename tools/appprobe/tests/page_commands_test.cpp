// Page commands and tools through the harness: copy, cut, paste before a
// page, split, delete, new and rotate, driven as a user gives them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;

// A PDF of N pages; page i carries a square at x = Base + 100 i, which
// tells the pages apart after a save.
void WritePdf(const fs::path& Path, int N, int Base) { probetest::WritePagesPdf(Path, N, Base, 100); }

// Each test gets its own folder with two source files. No square position occurs in both, so a
// number read from a saved file tells which file and page it came from: 210 is page 3 of five.pdf.
struct PageCommands : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "page-commands-XXXXXX").string();
    // mkdtemp fills in the X's inside tmpl itself, so dir may take the name only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    WritePdf(dir / "five.pdf", 5, 10);  // squares at 10, 110, 210, 310, 410
    WritePdf(dir / "two.pdf", 2, 55);   // squares at 55, 155
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Run(const std::string& Text, int& Code) {
    // The unnamed stream closes at the end of this statement, so the script is fully on disk
    // before the probe reads it.
    std::ofstream(dir / "s.txt") << Text;
    return probetest::RunProbe(dir, "run s.txt", Code);
  }
  static std::string Last(const std::string& Out) {
    // The last state line, up to its newline or the end of the output; empty if there is none,
    // which fails the callers' searches.
    const size_t end = Out.rfind("{\"rows\"");
    return end == std::string::npos ? "" : Out.substr(end, Out.find('\n', end) - end);
  }
  // The square positions of a saved file's pages, in page order.
  std::vector<int> Squares(const std::string& File) {
    int code = 0;
    // QDF form leaves the page contents uncompressed, so the drawing operators can be searched as
    // text.
    const std::string qdf = Capture("qpdf --qdf --object-streams=disable '" + (dir / File).string() + "' -", code);
    std::vector<int> out;
    // The number after the fill colour is the square's x: "rg 110 ..." gives 110. A page without a
    // fill colour adds no entry.
    for (size_t at = 0; (at = qdf.find("rg ", at)) != std::string::npos; at += 3) out.push_back(atoi(qdf.c_str() + at + 3));
    return out;
  }
};

TEST_F(PageCommands, CopyPasteBeforeAPageCutAndSplitGiveTheirOrders) {
  int code = 0;
  // Position 0 pastes after the last page, so 10 ends up last in two.pdf. The split at page 3 of
  // 110 210 310 410 starts the new row with 310.
  const std::string out = Run(
      "open five.pdf\nopen two.pdf\nwait 2\n"
      "select 1 2,4\ncopypages\npaste 2 1\n"  // two: 110 310 55 155
      "select 1 1\ncut\npaste 2 0\n"          // five: 110..410; two: ... 10
      "split 1 3\ndump\n"                     // five: 110 210; five(2): 310 410
      "save 1 a.pdf\nsave 2 b.pdf\nsave 3 c.pdf\n",
      code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Squares("a.pdf"), (std::vector<int>{110, 210}));
  EXPECT_EQ(Squares("b.pdf"), (std::vector<int>{110, 310, 55, 155, 10}));
  EXPECT_EQ(Squares("c.pdf"), (std::vector<int>{310, 410}));
  // Searched in the whole output, because the dump comes before the saves and a row saved under a
  // new name reports that name afterwards.
  EXPECT_NE(out.find("\"caption\": \"five(2).pdf (2 pages)\", \"file\": \"" + (dir / "five(2).pdf").string()),
            std::string::npos)
      << out;
}

TEST_F(PageCommands, ToolsMakeDeleteAndRotatePages) {
  int code = 0;
  // Deleting pages 2-3 takes out 110 and 210. The two turns of page 1 add up: 90 + 180 = 270.
  const std::string out = Run(
      "open five.pdf\nwait 1\nselect 1 2-3\ndelete\nselect 1 1\nrotate right\nrotate 180\nnew\nnew\n"
      "save 1 r.pdf\n",
      code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Squares("r.pdf"), (std::vector<int>{10, 310, 410}));
  int c2 = 0;
  const std::string rotate = Capture("qpdf --json '" + (dir / "r.pdf").string() + "'", c2);
  EXPECT_NE(rotate.find("\"/Rotate\": 270"), std::string::npos);
  const std::string last = Last(out);
  EXPECT_NE(last.find("\"caption\": \"Untitled.pdf (0 pages)\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"caption\": \"Untitled (2).pdf (0 pages)\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"errors\": []"), std::string::npos) << last;
}

TEST_F(PageCommands, CommandsWithoutTheirTargetFailWithTheReason) {
  // The later scripts open a file and wait for it first, so that only their last command can fail.
  const struct {
    const char* Script;
    const char* Reason;
  } cases[] = {
      {"cut\n", "no active row"},
      {"open five.pdf\nwait 1\npaste 1 0\n", "nothing to paste"},
      {"open five.pdf\nwait 1\nsplit 1 1\n", "cannot split before page 1"},
      {"open five.pdf\nwait 1\nrotate up\n", "rotate left|right|180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    int code = 0;
    const std::string out = Run(c.Script, code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find(c.Reason), std::string::npos) << out;
  }
}

}  // namespace
