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
#include <sstream>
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

// Font sizes and width ratios the editor cannot draw, typed into the
// panels' fields and placed with a click through the window: each Place is
// refused with a message that names the field and nothing of it reaches
// the saved page; the objects placed with good values all do.
TEST_F(Editor, ValuesTheEditorCannotDrawAreRefusedAndTheOthersSaved) {
  for (const char* tool : {"pdftotext", "pdfimages"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  WritePdf(dir / "one.pdf", 1);
  probetest::WriteBmp(dir / "sig.bmp", 60, 20);
  int code = 0;
  const std::string out = Script("open one.pdf\nwait 1\nedit 1 1\n"
                                 "text 300 300 \"Zero\" size=0\n"
                                 "text 300 500 \"Minus\" size=-5\n"
                                 "stamp 300 700 \"Nought\" size=0\n"
                                 "sign 300 900 sig.bmp \"text=Unsized\" size=-5\n"
                                 "mark 300 1100 sig.bmp ratio=0\n"
                                 "sign 300 1300 sig.bmp \"text=Unratioed\" size=12 ratio=0\n"
                                 "text 300 1500 \"Kept\" size=14\n"
                                 "stamp 300 1700 \"Paid\" size=12\n"
                                 "sign 300 1900 sig.bmp \"text=Signed\" ratio=10\n"
                                 "apply\nsave 1 out.pdf\n",
                                 code);
  ASSERT_EQ(code, 0) << out;
  auto count = [&](const std::string& What) {
    size_t n = 0;
    for (size_t at = out.find(What); at != std::string::npos; at = out.find(What, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("The value of \\\"Font size\\\" must be at least 1."), 4u) << out;
  EXPECT_EQ(count("The value of \\\"Default width ratio\\\" must be at least 1."), 2u) << out;
  const std::string file = "'" + (dir / "out.pdf").string() + "'";
  const std::string text = probetest::Capture("pdftotext -q " + file + " -", code);
  for (const char* kept : {"Kept", "Paid", "Signed"}) EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  for (const char* refused : {"Zero", "Minus", "Nought", "Unsized", "Unratioed"})
    EXPECT_EQ(text.find(refused), std::string::npos) << refused << "\n" << text;
  // One picture: the signature placed with a good ratio.
  EXPECT_EQ(probetest::CountPictures(file), 1);
}

// Text typed with accents and the euro sign reaches the saved page whole,
// for every object that carries text: the page's text as pdftotext reads
// it, the note's title and contents as qpdf reads them.
TEST_F(Editor, TypedAccentsAndTheEuroSignReachTheSavedPage) {
  if (!testsupport::HaveTool("pdftotext") || !testsupport::HaveTool("qpdf"))
    GTEST_SKIP() << "pdftotext or qpdf not installed";
  const std::string typed = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC caf\xC3\xA9";
  // The signature's picture comes from a folder with accents, through the
  // file dialog.
  fs::create_directories(dir / "Unterschrift \xC3\xA4");
  probetest::WriteBmp(dir / "Unterschrift \xC3\xA4" / "sig.bmp", 60, 20);
  struct Case {
    const char* Kind;
    std::string Line;
  } cases[] = {
      {"text", "text 300 600 \"" + typed + "\\n\xE2\x80\x9Czwei\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6\""},
      {"sign", "sign 300 600 \"Unterschrift \xC3\xA4/sig.bmp\" \"text=" + typed + "\""},
      {"stamp", "stamp 300 600 \"" + typed + "\""},
      {"note", "note 300 600 \"" + typed + "\" \"title=" + typed + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    WritePdf(dir / "one.pdf", 1);
    fs::remove(dir / "out.pdf");
    int code = 0;
    const std::string out = Script("open one.pdf\nwait 1\nedit 1 1\n" + c.Line + "\napply\nsave 1 out.pdf\n", code);
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(fs::exists(dir / "out.pdf")) << out;
    const std::string file = "'" + (dir / "out.pdf").string() + "'";
    if (std::string(c.Kind) == "note") {
      // As qpdf shows a text string: UTF-8, or the bytes of one in
      // PDFDocEncoding (where the euro sign is A0).
      const std::string json = probetest::Capture("qpdf --json " + file, code);
      for (const char* key : {"/Contents", "/T"}) {
        const std::string k = std::string("\"") + key + "\": \"";
        EXPECT_TRUE(json.find(k + "u:" + typed + "\"") != std::string::npos ||
                    json.find(k + "b:4772fcdf6520a020636166e9\"") != std::string::npos)
            << key << "\n" << json;
      }
      continue;
    }
    const std::string text = probetest::Capture("pdftotext -q " + file + " -", code);
    EXPECT_NE(text.find(typed), std::string::npos) << text;
    if (std::string(c.Kind) == "text") {
      EXPECT_NE(text.find("\xE2\x80\x9Czwei\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6"), std::string::npos) << text;
    }
  }
}

}  // namespace
