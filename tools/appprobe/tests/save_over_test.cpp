// A row that writes over its own file first asks when that file changed on
// disk since the row read or last wrote it (here: another row of the same
// file saved in between); the question is answered through the box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using probetest::Capture;

struct SaveOver : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "save-over-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // Page i carries a small square at x = 10 + 100 i.
    probetest::WritePagesPdf(dir / "three.pdf", 3, 10, 10);
  }
  void TearDown() override { fs::remove_all(dir); }
  json Run(const std::string& Text, int& Code, std::string* Out = nullptr) {
    std::ofstream(dir / "s.txt") << Text;
    const std::string out = probetest::RunProbe(dir, "run s.txt", Code);
    if (Out) *Out = out;
    const size_t at = out.rfind("{\"rows\"");
    return at == std::string::npos ? json() : json::parse(out.substr(at, out.find('\n', at) - at), nullptr, false);
  }
  std::vector<std::string> Pages(const fs::path& File) { return probetest::PageSquares(File); }
};

// Two rows of one file: the first deletes page 1 and saves; the second
// rotates its page 1 and saves. No keeps the first row's result and the
// second row as it was; Yes replaces the file with the second row's pages.
// The question comes for each road to a save over the row's file: the save
// button, the save at the row's close and at the program's close.
TEST_F(SaveOver, ARowAsksBeforeReplacingItsFileThatAnotherRowSavedSince) {
  const std::string twoRows =
      "open three.pdf\nwait 1\nopen three.pdf\nwait 2\n"
      "select 1 1\ndelete\nsave 1\n"
      "select 2 1\nrotate right\n";
  const std::vector<std::string> firstSaved = {"110", "210"};
  const std::vector<std::string> secondSaved = {"10@90", "110", "210"};
  const struct {
    const char* Why;
    const char* Steps;
    bool Replaced;
    bool Quit;
  } cases[] = {
      {"save button, No", "answer no\nsave 2\n", false, false},
      {"save button, Yes", "answer yes\nsave 2\n", true, false},
      // "Save before closing?" Yes, then the question about the file.
      {"close of the row, No", "answer yes no\nclose 2 no\n", false, false},
      {"close of the row, Yes", "answer yes yes\nclose 2 yes\n", true, false},
      // "Save the modified documents before closing?" Yes, then the question.
      {"close of the program, No", "answer yes no\nquit\n", false, true},
      {"close of the program, Yes", "answer yes yes\nquit\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    probetest::WritePagesPdf(dir / "three.pdf", 3, 10, 10);
    int code = 0;
    std::string out;
    const json dump = Run(twoRows + c.Steps, code, &out);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(Pages(dir / "three.pdf"), c.Replaced ? secondSaved : firstSaved) << out;
    EXPECT_EQ(dump["errors"], json::array()) << out;
    // The row closed only when its save went through.
    const bool rowClosed = c.Replaced && !c.Quit && std::string(c.Steps).find("close") != std::string::npos;
    ASSERT_EQ(dump["rows"].size(), rowClosed ? 1u : 2u) << out;
    // The first row was saved and is unchanged; the second stays modified
    // until its save went through.
    EXPECT_EQ(dump["rows"][0]["modified"], false);
    EXPECT_EQ(dump["rows"][0]["pages"], 2);
    if (!rowClosed) {
      EXPECT_EQ(dump["rows"][1]["modified"], !c.Replaced);
      EXPECT_EQ(dump["rows"][1]["pages"], 3);
    }
    if (c.Quit) {
      EXPECT_EQ(dump["closed"], c.Replaced) << out;
    }
  }
}

// No question where nothing changed: a row saves over its file again and
// again, and Save As to another file writes it, each with "no" ready to
// answer a question that should not come. A Save As over the file another
// row holds makes that row ask.
TEST_F(SaveOver, SavesOfAnUnchangedFileAndSaveAsToAnotherFileDoNotAsk) {
  int code = 0;
  std::string out;
  json dump = Run(
      "answer no\nopen three.pdf\nwait 1\nselect 1 1\ndelete\nsave 1\nselect 1 1\nrotate right\nsave 1\n"
      "open three.pdf\nwait 2\nselect 2 1\nrotate right\nsave 2 other.pdf\nsave 1\ndump\n",
      code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Pages(dir / "three.pdf"), (std::vector<std::string>{"110@90", "210"}));
  EXPECT_EQ(Pages(dir / "other.pdf"), (std::vector<std::string>{"110@180", "210"}));
  ASSERT_EQ(dump["rows"].size(), 2u) << out;
  EXPECT_EQ(dump["rows"][1]["file"], (dir / "other.pdf").string());
  EXPECT_EQ(dump["rows"][1]["modified"], false);

  // Row 2 saves as row 1's file (the dialog's own question about replacing
  // is the dialog's); row 1, saving next, asks and keeps the file on No.
  probetest::WritePagesPdf(dir / "three.pdf", 3, 10, 10);
  probetest::WritePagesPdf(dir / "other.pdf", 2, 500, 10);
  dump = Run(
      "open three.pdf\nwait 1\nopen other.pdf\nwait 2\nselect 2 1\ndelete\nsave 2 three.pdf\n"
      "select 1 2\nrotate left\nanswer no\nsave 1\ndump\n",
      code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Pages(dir / "three.pdf"), (std::vector<std::string>{"600"}));
  EXPECT_EQ(dump["rows"][0]["modified"], true);
}

}  // namespace
