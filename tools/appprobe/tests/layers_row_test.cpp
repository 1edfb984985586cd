// A page of a document with layers dropped on the row of another such
// document (a right-button drag copies it, a left-button drag moves it), the
// receiving row saved: every page reads and draws in pdftotext and pdftoppm
// as its source page does, the layers of the page that came in included.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"
#include "testing/LayerPair.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
using probetest::RunProbe;

struct LayersRow : testing::Test {
  fs::path dir;
  void SetUp() override {
    if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("pdftotext"))
      GTEST_SKIP() << "pdftoppm or pdftotext not installed";
    std::string tmpl = (fs::temp_directory_path() / "layers-row-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "alpha.pdf", std::ios::binary) << testsupport::LayeredPdf("Alpha", false, "0A0A");
    std::ofstream(dir / "bravo.pdf", std::ios::binary) << testsupport::LayeredPdf("Bravo", true, "0B0B");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Page n's words as pdftotext reads them, sorted.
  std::multiset<std::string> Words(const char* file, int n) {
    int code = 0;
    const std::string page = std::to_string(n);
    std::istringstream text(Capture("pdftotext -f " + page + " -l " + page + " '" + (dir / file).string() +
                                        "' - 2>/dev/null",
                                    code));
    std::multiset<std::string> words;
    for (std::string w; text >> w;) words.insert(w);
    return words;
  }
  // Page n drawn by pdftoppm (a grey picture), with what it said.
  std::string Picture(const char* file, int n) {
    int code = 0;
    const std::string page = std::to_string(n);
    return Capture("pdftoppm -r 20 -gray -f " + page + " -l " + page + " '" + (dir / file).string() + "' 2>&1", code);
  }
};

TEST_F(LayersRow, APageDroppedOnAnotherRowKeepsItsLayers) {
  ASSERT_EQ(Words("bravo.pdf", 1), (std::multiset<std::string>{"Bravo", "Bravo", "plain", "shown"}));
  struct TCase {
    const char* Name;
    const char* Script;
    std::vector<const char*> Sources;  // of each saved page, in order
  } cases[] = {
      {"bravo's page copied onto alpha's row",
       "open alpha.pdf\nwait 1\nopen bravo.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n",
       {"alpha.pdf", "bravo.pdf"}},
      {"alpha's page moved onto bravo's row",
       "open alpha.pdf\nwait 1\nopen bravo.pdf\nwait 2\nselect 1 1\nmove 2 0\nsave 2 out.pdf\n",
       {"bravo.pdf", "alpha.pdf"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    std::ofstream(dir / "s.txt") << c.Script;
    int code = 0;
    const std::string said = RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << said;
    ASSERT_TRUE(fs::exists(dir / "out.pdf")) << said;
    for (size_t p = 0; p < c.Sources.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      EXPECT_EQ(Words("out.pdf", static_cast<int>(p + 1)), Words(c.Sources[p], 1));
      EXPECT_TRUE(Picture("out.pdf", static_cast<int>(p + 1)) == Picture(c.Sources[p], 1));
    }
  }
}

}  // namespace
