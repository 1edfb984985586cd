// A row saved after its pages were deleted, moved or joined by pages of
// another row gives every page the label it showed in its file, as qpdf
// --pages writes the same selection: through the window, with Save and Save
// As.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProbeTest.h"
#include "testing/PageLabelsSupport.h"

namespace fs = std::filesystem;

namespace {

using Labels = std::vector<std::string>;

struct SaveLabels : testing::Test {
  fs::path dir;
  void SetUp() override {
    if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    std::string tmpl = (fs::temp_directory_path() / "save-labels-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "lab.pdf", std::ios::binary) << testsupport::LabelledPdf();
    probetest::WritePagesPdf(dir / "plain.pdf", 2);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string P(const char* Name) const { return (dir / Name).string(); }
};

TEST_F(SaveLabels, EveryPageKeepsItsLabelThroughTheRow) {
  const std::string lab = P("lab.pdf"), plain = P("plain.pdf");
  struct TCase {
    const char* Name;
    std::string Script;  // in dir; the row saved writes Out
    const char* Out;
    std::string QpdfSelection;  // the same pages for qpdf --pages
    Labels Expected;     // spelled out where it tells the case
  } cases[] = {
      {"page 4 deleted, saved as", "open lab.pdf\nwait 1\nselect 1 4\ndelete\nsave 1 out.pdf\n", "out.pdf",
       lab + " 1-3,5-11", {"i", "ii", "iii", "2", "3", "4", "5", "6", "App-A", "App-B"}},
      {"page 1 moved after the last", "open lab.pdf\nwait 1\nselect 1 1\nmove 1 0\nsave 1 out.pdf\n", "out.pdf",
       lab + " 2-11,1", {}},
      {"a page of a file without labels dropped in", "open lab.pdf\nwait 1\nopen plain.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n",
       "out.pdf", lab + " " + plain + " 1", {}},
      {"labelled pages dropped into a file without labels",
       "open plain.pdf\nwait 1\nopen lab.pdf\nwait 2\nselect 2 10-11\ncopy 1 0\nsave 1 out.pdf\n", "out.pdf",
       plain + " " + lab + " 10-11", {"1", "2", "App-A", "App-B"}},
      {"saved as in its own order", "open lab.pdf\nwait 1\nsave 1 out.pdf\n", "out.pdf", lab,
       testsupport::LabelledPdfLabels()},
      {"page 2 deleted, saved over the file", "open mine.pdf\nwait 1\nselect 1 2\ndelete\nsave 1\n", "mine.pdf",
       lab + " 1,3-11", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    fs::copy_file(dir / "lab.pdf", dir / "mine.pdf", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "s.txt") << c.Script;
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    const Labels written = testsupport::QpdfLabels(P(c.Out));
    EXPECT_EQ(written, testsupport::QpdfPagesLabels(c.QpdfSelection, P("qpdf.pdf")));
    if (!c.Expected.empty()) EXPECT_EQ(written, c.Expected);
  }
}

}  // namespace
