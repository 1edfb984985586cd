// Documents with layers joined by the harness's merge roads (merge,
// facade-merge): every page reads and draws in pdftotext and pdftoppm as
// its source page does, the layers of the later documents included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/LayerPair.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;

class ProbeLayersMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("pdftotext"))
      GTEST_SKIP() << "pdftoppm or pdftotext missing";
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    std::ofstream(Path("alpha.pdf"), std::ios::binary) << testsupport::LayeredPdf("Alpha", false, "0A0A");
    std::ofstream(Path("bravo.pdf"), std::ios::binary) << testsupport::LayeredPdf("Bravo", true, "0B0B");
    std::ofstream(Path("charlie.pdf"), std::ios::binary) << testsupport::LayeredPdf("Charlie", false, "0C0C");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }

  // Page n's words as pdftotext reads them, sorted.
  static std::multiset<std::string> Words(const std::string& file, int n) {
    const std::string page = std::to_string(n);
    std::istringstream text(
        testsupport::RunCommand("pdftotext -f " + page + " -l " + page + " " + Quote(file) + " - 2>/dev/null").out);
    std::multiset<std::string> words;
    for (std::string w; text >> w;) words.insert(w);
    return words;
  }
  // Page n drawn by pdftoppm (a grey picture), with what it said.
  static std::string Picture(const std::string& file, int n) {
    const std::string page = std::to_string(n);
    return testsupport::RunCommand("pdftoppm -r 20 -gray -f " + page + " -l " + page + " " + Quote(file) + " 2>&1")
        .out;
  }

 private:
  char dir_[32] = "/tmp/probe_layers_XXXXXX";
};

TEST_F(ProbeLayersMerge, EveryPageShowsWhatItsSourceShows) {
  const std::string probe = Quote(PDFPROBE_EXE) + " ";
  const std::string a = Path("alpha.pdf"), b = Path("bravo.pdf"), c = Path("charlie.pdf"), out = Path("out.pdf");
  // The sources as the fixture means them: a layer on, a layer off.
  ASSERT_EQ(Words(b, 1), (std::multiset<std::string>{"Bravo", "Bravo", "plain", "shown"}));
  struct TCase {
    const char* Name;
    std::string Command;
    std::vector<std::string> Sources;  // of each page, in order
  } cases[] = {
      {"merge", probe + "merge " + Quote(a) + " " + Quote(b) + " " + Quote(out), {a, b}},
      {"facade-merge of three", probe + "facade-merge " + Quote(out) + " " + Quote(a) + " " + Quote(b) + " " + Quote(c),
       {a, b, c}},
      // The same file again: its objects may stand for those written before.
      {"facade-merge of a file twice", probe + "facade-merge " + Quote(out) + " " + Quote(b) + " " + Quote(a) + " " +
                                           Quote(b),
       {b, a, b}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    fs::remove(out);
    const auto r = testsupport::RunCommand(t.Command + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    for (size_t p = 0; p < t.Sources.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      EXPECT_EQ(Words(out, static_cast<int>(p + 1)), Words(t.Sources[p], 1));
      EXPECT_TRUE(Picture(out, static_cast<int>(p + 1)) == Picture(t.Sources[p], 1));
    }
  }
}

}  // namespace
