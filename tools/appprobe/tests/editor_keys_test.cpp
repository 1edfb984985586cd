// Keys the harness types into the editor's fields stay in them: a note with
// no title (its field cleared with Ctrl+A and Delete) placed after each kind
// of object leaves every object on the saved page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

TEST(EditorFieldKeys, ANoteWithoutTitleAfterEachObjectKeepsEveryObject) {
  for (const char* tool : {"pdftotext", "qpdf", "pdfimages"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  std::string tmpl = (fs::temp_directory_path() / "editor-keys-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  probetest::WritePagesPdf(dir / "one.pdf", 1, 0, 0, 595, 842);
  // A 60 x 20 black picture for the mark and the signature.
  probetest::WriteBmp(dir / "sig.bmp", 60, 20);
  std::ofstream(dir / "s.txt") << "open one.pdf\nwait 1\nedit 1 1\n"
                                  "rect 100 200 500 250 pen=1.5 color=#FF0000\nnote 50 50 \"n\"\n"
                                  "text 300 600 \"Hello\"\nnote 50 150 \"n\"\n"
                                  "mark 300 900 sig.bmp\nnote 50 250 \"n\"\n"
                                  "sign 300 1200 sig.bmp \"text=Signed\"\nnote 50 350 \"n\"\n"
                                  "stamp 300 1500 \"Paid\"\nnote 50 450 \"n\"\n"
                                  "apply\nsave 1 out.pdf\n";
  int code = 0;
  const std::string out = probetest::RunProbe(dir, "run s.txt", code);
  ASSERT_EQ(code, 0) << out;
  const std::string file = "'" + (dir / "out.pdf").string() + "'";
  const std::string text = probetest::Capture("pdftotext -q " + file + " -", code);
  for (const char* t : {"Hello", "Signed", "Paid"}) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  const std::string json = probetest::Capture("qpdf --json " + file, code);
  EXPECT_EQ(Count(json, "\"/Subtype\": \"/Text\""), 5u);
  EXPECT_EQ(Count(json, "\"/Subtype\": \"/Stamp\""), 1u);
  // The mark's and the signature's pictures.
  EXPECT_EQ(probetest::CountPictures(file), 2);
  // The rectangle: a red outline in the page's content.
  const std::string qdf = probetest::Capture("qpdf --qdf --object-streams=disable " + file + " -", code);
  EXPECT_NE(qdf.find("1 0 0 RG"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
