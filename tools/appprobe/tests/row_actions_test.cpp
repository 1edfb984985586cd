// The row buttons, the close of the program and drags that need scrolling,
// driven through the window as a user gives them.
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

struct RowActions : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "row-actions-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // Page i of a file carries a small square at x = Base + 100 i.
    probetest::WritePagesPdf(dir / "three.pdf", 3, 10, 10);
    probetest::WritePagesPdf(dir / "long.pdf", 12, 10, 10, 1300, 700);
    for (const char* f : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) probetest::WritePagesPdf(dir / f, 2, 20, 10);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The last state line of the run, with the exit code and the output.
  json Run(const std::string& Text, int& Code, std::string* Out = nullptr) {
    std::ofstream(dir / "s.txt") << Text;
    const std::string out = probetest::RunProbe(dir, "run s.txt", Code);
    if (Out) *Out = out;
    const size_t at = out.rfind("{\"rows\"");
    return at == std::string::npos ? json() : json::parse(out.substr(at, out.find('\n', at) - at), nullptr, false);
  }
  // The square positions of a file's pages, in page order.
  std::vector<int> Squares(const fs::path& File) {
    int code = 0;
    const std::string qdf = Capture("qpdf --qdf --object-streams=disable '" + File.string() + "' - 2>/dev/null", code);
    std::vector<int> out;
    for (size_t at = 0; (at = qdf.find("rg ", at)) != std::string::npos; at += 3) out.push_back(atoi(qdf.c_str() + at + 3));
    return out;
  }
};

// A modified document without a file: Yes to the close question opens the
// save dialog; cancelling it keeps the program and the pages, a name saves
// there and closes.
TEST_F(RowActions, TheProgramClosesOnlyWhenTheSaveAtTheCloseHappened) {
  const std::string setup = "new\nopen three.pdf\nwait 2\nselect 2 1-3\ncopy 1 0\n";
  int code = 0;
  std::string out;
  json dump = Run(setup + "dialog cancel\nquit yes\n", code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(dump["closed"], false);
  ASSERT_EQ(dump["rows"].size(), 2u);
  EXPECT_EQ(dump["rows"][0]["caption"], "Untitled.pdf (3 pages)");
  EXPECT_EQ(dump["rows"][0]["modified"], true);

  dump = Run(setup + "dialog kept.pdf\nquit yes\n", code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(dump["closed"], true);
  EXPECT_EQ(dump["rows"][0]["file"], (dir / "kept.pdf").string());
  EXPECT_EQ(Squares(dir / "kept.pdf"), (std::vector<int>{10, 110, 210}));

  // Nothing modified: the close needs no question and happens.
  dump = Run("open three.pdf\nwait 1\nquit cancel\n", code, &out);
  EXPECT_EQ(dump["closed"], true) << out;
}

// A save at the close that the user cancels half-way (the merge of a
// many-page document) keeps the program open too.
TEST_F(RowActions, ACancelledSaveAtTheCloseKeepsTheProgramOpen) {
  int code = 0;
  std::string out;
  const json dump = Run(
      "new\nopen long.pdf\nwait 2\nselect 2 1-12\ncopy 1 0\ndialog first.pdf\nquit yes cancel-at 3\n", code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(dump["closed"], false);
  EXPECT_FALSE(fs::exists(dir / "first.pdf"));
  ASSERT_EQ(dump["rows"].size(), 2u);
  EXPECT_EQ(dump["rows"][0]["modified"], true);
  EXPECT_EQ(dump["rows"][0]["pages"], 12);
}

// The save button writes a row over its own file; Ctrl+S on a row without a
// file asks for one; Save As with a ".tif" name writes one multi-page TIFF.
TEST_F(RowActions, SaveAndSaveAsGoThroughTheButtonsAndTheirDialogs) {
  int code = 0;
  std::string out;
  json dump = Run(
      "open three.pdf\nwait 1\nselect 1 3\nmove 1 1\nsave 1\n"
      "new\nselect 1 1\ncopy 2 0\nsave 2 fresh.pdf\n"
      "export 1 all.tif\n",
      code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Squares(dir / "three.pdf"), (std::vector<int>{210, 10, 110}));
  EXPECT_EQ(dump["rows"][0]["modified"], false);
  EXPECT_EQ(dump["rows"][1]["file"], (dir / "fresh.pdf").string());
  EXPECT_EQ(Squares(dir / "fresh.pdf"), (std::vector<int>{210}));
  EXPECT_EQ(dump["errors"], json::array()) << out;
  int c = 0;
  const std::string info = Capture("tiffinfo '" + (dir / "all.tif").string() + "' 2>/dev/null", c);
  if (c == 0) {
    int pages = 0;
    for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 3) << info;
  }
  EXPECT_FALSE(fs::exists(dir / "all_00000.tif"));
}

// A Save As that does not write its target leaves the row as it was: its
// name, its file and its modified state, so the close still asks about a
// modified row and asks nothing about an unchanged one.
TEST_F(RowActions, ASaveAsThatFailsOrIsCancelledKeepsTheRowsNameFileAndFlags) {
  const struct {
    const char* Why;
    const char* Changes;  // script lines that modify the row, or none
    const char* Save;
  } cases[] = {
      {"unchanged row, missing folder", "", "save 1 /nonexistent-folder/x.pdf\n"},
      {"modified row, missing folder", "select 1 3\nmove 1 1\n", "save 1 /nonexistent-folder/x.pdf\n"},
      {"modified row, cancelled at page 2", "select 1 3\nmove 1 1\n", "save 1 x.pdf cancel-at 2\n"},
  };
  const std::string file = (dir / "three.pdf").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const bool modified = *c.Changes != 0;
    int code = 0;
    std::string out;
    // "quit cancel" keeps the program open when the close asks anything.
    const json dump =
        Run(std::string("open three.pdf\nwait 1\n") + c.Changes + c.Save + "dump\nquit cancel\n", code, &out);
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(dump["rows"].size(), 1u) << out;
    EXPECT_EQ(dump["rows"][0]["file"], file);
    EXPECT_EQ(dump["rows"][0]["caption"], "three.pdf (3 pages)");
    EXPECT_EQ(dump["rows"][0]["modified"], modified);
    EXPECT_EQ(dump["closed"], !modified);
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
    const bool missing = std::string(c.Save).find("nonexistent") != std::string::npos;
    EXPECT_EQ(dump["errors"].size(), missing ? 1u : 0u) << out;
  }
}

// Rows below the view and pages beyond the strip's width are reached by
// scrolling (and a taller window); a drop that does not happen fails.
TEST_F(RowActions, DragsReachRowsAndPagesOutOfViewAndAFailedDropIsReported) {
  int code = 0;
  std::string out;
  json dump = Run(
      "open a.pdf\nopen b.pdf\nopen c.pdf\nopen d.pdf\nopen long.pdf\nwait 5\n"
      "select 4 2\ncopy 1 0\n"         // from the fourth row onto the first
      "select 5 1\nmove 5 0\n"         // onto the end of the long row
      "select 5 12\nmove 5 1\n"        // and back to its front
      "select 5 2\nmove 5 12\n"        // before its last page
      "save 1 a2.pdf\nsave 5 long2.pdf\n",
      code, &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Squares(dir / "a2.pdf"), (std::vector<int>{20, 120, 120}));
  EXPECT_EQ(Squares(dir / "long2.pdf"),
            (std::vector<int>{10, 210, 310, 410, 510, 610, 710, 810, 910, 1010, 110, 1110}));

  // A page dropped onto itself moves nowhere.
  dump = Run("open three.pdf\nwait 1\nselect 1 2\nmove 1 2\n", code, &out);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("move: the drop did not happen"), std::string::npos) << out;
  EXPECT_EQ(dump["rows"][0]["modified"], false);
}

TEST_F(RowActions, RenameAndDestroyNeedTheirButtons) {
  for (const char* script : {"open three.pdf\nwait 1\nrename 1 other\n", "open three.pdf\nwait 1\ndestroy 1 yes\n"}) {
    SCOPED_TRACE(script);
    int code = 0;
    std::string out;
    Run(script, code, &out);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("the row has no"), std::string::npos) << out;
  }
}

}  // namespace
