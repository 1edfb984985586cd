// Every road of the harness that writes a page sequence (copy, merge,
// save, facade-split, facade-merge) gives each page the label it showed in
// its file, as qpdf --pages does for the same selection; and copy and merge
// say what a refusal means.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/PageLabelsSupport.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using Labels = std::vector<std::string>;

testsupport::RunResult Probe(const std::string& args) {
  return testsupport::RunCommand(Quote(PDFPROBE_EXE) + " " + args + " 2>&1");
}

class ProbePageLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    std::ofstream(Path("lab.pdf"), std::ios::binary) << testsupport::LabelledPdf();
    std::ofstream(Path("plain.pdf"), std::ios::binary) << testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }

 private:
  char dir_[32] = "/tmp/probe_labels_XXXXXX";
};

TEST_F(ProbePageLabels, EveryRoadWritesTheLabelsQpdfPagesWrites) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string lab = Path("lab.pdf"), plain = Path("plain.pdf");
  ASSERT_EQ(testsupport::QpdfLabels(lab), testsupport::LabelledPdfLabels());
  struct TCase {
    const char* Name;
    std::string Args;  // the harness's command, writing out.pdf
    std::string QpdfSelection;  // the same selection for qpdf --pages
    Labels Expected;   // spelled out where it tells the case
  } cases[] = {
      {"copy of pages 2 to 5", "copy " + lab + " 2-5 " + Path("out.pdf"), lab + " 2-5", {"ii", "iii", "1", "2"}},
      {"copy out of order, a page twice", "copy " + lab + " 11,3-4,4 " + Path("out.pdf"), lab + " 11,3-4,4",
       {"App-B", "iii", "1", "1"}},
      {"merge of the file with itself", "merge " + lab + " " + lab + " " + Path("out.pdf"), lab + " " + lab, {}},
      {"merge after a file without labels", "merge " + plain + " " + lab + " " + Path("out.pdf"), plain + " " + lab,
       {"1", "2", "i", "ii", "iii", "1", "2", "3", "4", "5", "6", "App-A", "App-B"}},
      {"merge before a file without labels", "merge " + lab + " " + plain + " " + Path("out.pdf"), lab + " " + plain, {}},
      {"merge of files without labels", "merge " + plain + " " + plain + " " + Path("out.pdf"), plain + " " + plain,
       {"", "", "", ""}},
      {"save", "save " + lab + " " + Path("out.pdf"), lab, testsupport::LabelledPdfLabels()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Path("out.pdf"));
    const auto r = Probe(c.Args);
    ASSERT_EQ(r.status, 0) << r.out;
    const Labels written = testsupport::QpdfLabels(Path("out.pdf"));
    EXPECT_EQ(written, testsupport::QpdfPagesLabels(c.QpdfSelection, Path("qpdf.pdf")));
    if (!c.Expected.empty()) EXPECT_EQ(written, c.Expected);
  }
  // A file where no page has a label gets no tree.
  ASSERT_EQ(Probe("merge " + plain + " " + plain + " " + Path("out.pdf")).status, 0);
  EXPECT_FALSE(testsupport::HasPageLabels(Path("out.pdf")));

  // Split page by page, each page keeps its label; merged back one page at
  // a time (each merge appending to the one before), the file's labels.
  fs::create_directory(Path("split"));
  ASSERT_EQ(Probe("facade-split " + lab + " " + Path("split")).status, 0);
  std::string pages;
  for (int n = 1; n <= 11; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "split/page-%04d.pdf", n);
    pages += " " + Path(name);
    EXPECT_EQ(testsupport::QpdfLabels(Path(name)), Labels{testsupport::LabelledPdfLabels()[n - 1]}) << n;
  }
  const auto r = Probe("facade-merge " + Path("joined.pdf") + pages);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::QpdfLabels(Path("joined.pdf")), testsupport::LabelledPdfLabels());
}

// Ranges that share one long indirect prefix: copy writes it once, so the
// output stays near the input's size, and qpdf reads the same labels.
TEST_F(ProbePageLabels, ASharedPrefixIsWrittenOnce) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const int n = 50;
  const std::string prefix(64 * 1024, 'p');
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R /PageLabels 3 0 R >>"};
  std::string kids, nums;
  for (int i = 0; i < n; ++i) {
    kids += std::to_string(5 + i) + " 0 R ";
    nums += std::to_string(i) + " << /S /D /P 4 0 R >> ";
  }
  o.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 200 200] >>");
  o.push_back("<< /Nums [" + nums + "] >>");
  o.push_back("(" + prefix + ")");
  for (int i = 0; i < n; ++i) o.push_back("<< /Type /Page /Parent 2 0 R >>");
  const std::string in = Path("shared.pdf");
  std::ofstream(in, std::ios::binary) << testsupport::AssemblePDF(o);
  const auto size = fs::file_size(in);
  const Labels source = testsupport::QpdfLabels(in);
  ASSERT_EQ(source.size(), static_cast<size_t>(n));
  const struct {
    std::string Args;
    size_t Inputs;
  } roads[] = {
      {"copy " + in + " 1-" + std::to_string(n) + " " + Path("out.pdf"), 1},
      {"merge " + in + " " + in + " " + Path("out.pdf"), 2},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Args);
    const auto r = Probe(road.Args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_LT(fs::file_size(Path("out.pdf")), road.Inputs * size + size / 2);
    // qpdf's JSON names an indirect prefix by its reference ("4 0 R"): the
    // output's labels read as the input's do, once per input.
    Labels expected;
    for (size_t i = 0; i < road.Inputs; ++i) expected.insert(expected.end(), source.begin(), source.end());
    EXPECT_EQ(testsupport::QpdfLabels(Path("out.pdf")), expected);
  }
}

// A refusal says what its code means, and leaves no output.
TEST_F(ProbePageLabels, CopyAndMergeSayWhyTheyRefuse) {
  const std::string lab = Path("lab.pdf"), out = Path("out.pdf");
  std::ofstream(Path("text.pdf")) << "not a PDF file at all\n";
  const std::string aes = std::string(CORVANE_CORPUS_DIR) + "/pdf/qpdf__V4-aes.pdf";
  const std::string encrypted = "encrypted input: the streaming copy and merge read unencrypted files only (code 410)";
  struct TCase {
    const char* Name;
    std::string Args;
    std::string Said;
    bool Corpus = false;
  } cases[] = {
      {"copy of an AES-encrypted file", "copy " + Quote(aes) + " 1 " + out, "pdfprobe copy: " + encrypted, true},
      {"merge with an AES-encrypted file", "merge " + lab + " " + Quote(aes) + " " + out,
       "pdfprobe merge: " + encrypted, true},
      {"copy of a missing file", "copy " + Path("absent.pdf") + " 1 " + out,
       "pdfprobe copy: an input cannot be opened or read (code 401)"},
      {"merge with a text file", "merge " + lab + " " + Path("text.pdf") + " " + out,
       "pdfprobe merge: an input is not a readable PDF (no header, cross-reference table, trailer or page) (code "
       "409)"},
      {"copy of a range past the last page", "copy " + lab + " 12-20 " + out,
       "pdfprobe copy: the page range selects no page (code 412)"},
      {"copy into a missing folder", "copy " + lab + " 1 " + Path("missing/out.pdf"),
       "pdfprobe copy: the output cannot be created or written (code 403)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Corpus && !fs::exists(aes)) continue;
    const auto r = Probe(c.Args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.Said + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
