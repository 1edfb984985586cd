// The page editor through the harness: a double click opens it on a page,
// Escape answered Yes writes the layers into the page and marks the row
// modified, No leaves it as it was, and a replication reaches other pages.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::RunProbe;

// A white A4 PDF of N pages.
void WritePdf(const fs::path& Path, int N) { probetest::WritePagesPdf(Path, N, 0, 0, 595, 842); }

struct Editor : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "editor-probe-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    WritePdf(dir / "three.pdf", 3);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Script(const std::string& Text, int& Code) {
    std::ofstream(dir / "s.txt") << Text;
    return RunProbe(dir, "run s.txt", Code);
  }
};

TEST_F(Editor, ApplyMarksTheRowModifiedAndDiscardDoesNot) {
  struct Case {
    const char* End;
    const char* Modified;
  } cases[] = {{"discard", "\"modified\": false"}, {"apply", "\"modified\": true"}};
  for (const Case& c : cases) {
    int code = 0;
    const std::string out = Script(std::string("open three.pdf\nwait 1\nedit 1 2\n"
                                               "rect 100 200 500 250 pen=1.5 color=#FF0000\n"
                                               "stamp 300 600 \"Paid\" color=#008000\n") +
                                       c.End + "\n",
                                   code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(c.Modified), std::string::npos) << c.End << "\n" << out;
    // The stamp's work files are gone.
    EXPECT_NE(out.find("\"temp\": []"), std::string::npos) << out;
  }
}

TEST_F(Editor, ReplicationWithoutApplyChangesTheOtherPages) {
  int code = 0;
  const std::string out =
      Script("open three.pdf\nwait 1\nedit 1 2\nnote 300 600 \"Seen\"\nreplicate 1-3\ndiscard\n", code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"modified\": true"), std::string::npos) << out;
}

TEST_F(Editor, TheEditorShotIsTheEditorWindow) {
  int code = 0;
  const std::string out = RunProbe(dir, "shot ed.png --open three.pdf --edit 1 1", code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_GT(fs::file_size(dir / "ed.png"), 1000u);
  // An edit of a page that is not there fails the run.
  Script("open three.pdf\nwait 1\nedit 1 9\napply\n", code);
  EXPECT_EQ(code, 1);
}

TEST_F(Editor, TheShotTypesAFontSizeAndTakesASkin) {
  int code = 0;
  std::ofstream(dir / "plum.skin") << "<XMLModuleSkin><Caption><Color>#5A2A6E</Color></Caption></XMLModuleSkin>";
  const std::string out =
      RunProbe(dir, "shot typed.png --skin plum.skin --open three.pdf --edit 1 1 --type-size 13", code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"typedSize\": \"13\""), std::string::npos) << out;
  EXPECT_GT(fs::file_size(dir / "typed.png"), 1000u);
}

}  // namespace
