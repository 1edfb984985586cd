// Drives `pdfprobe facade-split` and `facade-merge`: a document split page by
// page and merged back one page at a time has its pages in order, each
// rendering as the source page does. Every job that writes pages (copy,
// merge, save and the facade's split and merge) keeps the text of pages
// whose stream Length runs past "endstream".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunResult;

// Error output is joined to standard output, because the failure cases compare the messages word
// for word. The arguments pass through the shell unquoted.
RunResult Probe(const std::string& args) {
  return testsupport::RunCommand(std::string(PDFPROBE_EXE) + " " + args + " 2>&1");
}

// n pages; page i draws a bar i units wide, so the pages tell apart.
std::string Pages(int n) {
  // Object 1 is the catalog and 2 the page tree; page i, counted from 0, takes 3 + 2i and its
  // content 4 + 2i. With n = 4 the last object is 10, so the table has 2n + 3 = 11 entries
  // including entry 0.
  std::string out = "%PDF-1.4\n";
  // Indexed by object number; slot 0 stays unused because the free entry is written as fixed text.
  std::vector<size_t> offsets(static_cast<size_t>(2 * n + 3), 0);
  auto add = [&](int number, const std::string& body) {
    // Must come before the append: the table needs the position where the object starts.
    offsets[static_cast<size_t>(number)] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 100 100] >>");
  for (int i = 0; i < n; ++i) {
    // The bars are 10, 20, 30... units wide on a page 100 units wide, so up to ten pages look
    // different.
    const std::string content = "0 0 " + std::to_string(10 * (i + 1)) + " 50 re f";
    add(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    // Length counts the content alone, not the line break before "endstream".
    add(4 + 2 * i, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(2 * n + 3) + "\n0000000000 65535 f \n";
  char line[32];
  for (int k = 1; k < 2 * n + 3; ++k) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<size_t>(k)]);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(2 * n + 3) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// Gives each test a fresh directory, so fixed names such as source.pdf cannot clash between tests
// or runs.
class ProbeFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
  void TearDown() override { fs::remove_all(dir_); }
  // An empty name gives the directory itself with a trailing slash, which the failure cases use as
  // an existing output folder.
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }

 private:
  char dir_[32] = "/tmp/probe_facade_XXXXXX";
};

TEST_F(ProbeFacadeTest, SplitThenMergeGivesThePagesBackInOrder) {
  const std::string source = Path("source.pdf");
  std::ofstream(source, std::ios::binary) << Pages(4);
  // The split does not create its folder: a missing one is an error, as the failure test below
  // checks.
  fs::create_directory(Path("pages"));
  ASSERT_EQ(Probe("facade-split " + source + " " + Path("pages")).status, 0);
  std::string inputs;
  for (int i = 1; i <= 4; ++i) {
    // Page files count from 1 with four digits; the fixed "000" is enough for up to nine pages.
    const std::string page = Path("pages/page-000" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(fs::exists(page)) << page;
    // The space goes in front of each path, so the list can be appended directly to the output
    // name.
    inputs += " " + page;
  }
  EXPECT_FALSE(fs::exists(Path("pages/page-0005.pdf")));

  const std::string merged = Path("merged.pdf");
  // The merge has to replace an existing output, so one is put there first.
  std::ofstream(merged) << "an older file";
  ASSERT_EQ(Probe("facade-merge " + merged + inputs).status, 0);
  // Neither the twin of the output nor work files stay behind.
  EXPECT_FALSE(fs::exists(merged + "~tmp.pdf"));
  // The checks above need no outside tool and so run everywhere; the skip ends the test here.
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + merged + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(testsupport::RunCommand("qpdf --show-npages " + merged).out, "4\n");
  // At 20 dpi the 100-unit page is about 28 pixels wide and neighbouring bars differ by nearly 3
  // pixels, so a swapped page would change the image. Low resolution keeps the files small.
  ASSERT_EQ(testsupport::RunCommand("pdftoppm -r 20 " + source + " " + Path("a")).status, 0);
  ASSERT_EQ(testsupport::RunCommand("pdftoppm -r 20 " + merged + " " + Path("b")).status, 0);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    // pdftoppm pads page numbers to the width of the page count, so four pages get a single digit.
    const std::string suffix = "-" + std::to_string(i) + ".ppm";
    EXPECT_EQ(testsupport::RunCommand("cmp -s " + Path("a" + suffix) + " " + Path("b" + suffix)).status, 0);
  }

  // One input is written as it stands.
  ASSERT_EQ(Probe("facade-merge " + Path("one.pdf") + " " + Path("pages/page-0002.pdf")).status, 0);
  EXPECT_EQ(testsupport::ReadFile(Path("one.pdf")), testsupport::ReadFile(Path("pages/page-0002.pdf")));
}

// Pages whose text is "Word1", "Word2"...; lengthPast[i] bytes are added to
// the Length of page i's content stream.
std::string TextPages(const std::string& word, const std::vector<int>& lengthPast) {
  // References rely on list order: 1 catalog, 2 page tree, 3 font, then n pages, then n contents.
  // With n = 3 the pages are 4 to 6 and the contents 7 to 9, so the two loops below cannot be
  // joined into one.
  const int n = static_cast<int>(lengthPast.size());
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 200 200] >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < n; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + n + i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
  for (int i = 0; i < n; ++i) {
    const std::string text = "BT /F1 20 Tf 20 100 Td (" + word + std::to_string(i + 1) + ") Tj ET";
    // For "Long1" the text has 36 bytes. The line break and "endstream" add 10 more, so an excess
    // of 2 or 9 ends inside the keyword, while 30 reaches beyond it.
    objects.push_back("<< /Length " + std::to_string(text.size() + lengthPast[static_cast<size_t>(i)]) +
                      " >>\nstream\n" + text + "\nendstream");
  }
  return testsupport::AssemblePDF(objects);
}

// A Length two or more bytes past "endstream" (a common damage, read by
// other readers up to the keyword): each job writes the page's text.
TEST_F(ProbeFacadeTest, StreamsWhoseLengthRunsPastEndstreamKeepTheirData) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  const std::string in = Path("in.pdf"), solo = Path("solo.pdf");
  // One file has three damaged lengths, the other a single correct one, so the merges can mix both
  // kinds.
  std::ofstream(in, std::ios::binary) << TextPages("Long", {2, 9, 30});
  std::ofstream(solo, std::ios::binary) << TextPages("Solo", {0});
  fs::create_directory(Path("split"));
  // The output path is repeated in its own field because its place in the arguments differs: merge
  // takes it last, facade-merge first, and facade-split takes a folder.
  struct Case {
    const char* name;
    std::string args;
    std::string out;
    std::string text;  // pdftotext's words, one line each
  } cases[] = {
      {"copy", "copy " + in + " 1-3 " + Path("copy.pdf"), Path("copy.pdf"), "Long1\nLong2\nLong3\n"},
      {"save", "save " + in + " " + Path("save.pdf"), Path("save.pdf"), "Long1\nLong2\nLong3\n"},
      {"merge after", "merge " + solo + " " + in + " " + Path("m1.pdf"), Path("m1.pdf"), "Solo1\nLong1\nLong2\nLong3\n"},
      {"merge before", "merge " + in + " " + solo + " " + Path("m2.pdf"), Path("m2.pdf"), "Long1\nLong2\nLong3\nSolo1\n"},
      {"facade-merge", "facade-merge " + Path("fm.pdf") + " " + solo + " " + in, Path("fm.pdf"),
       "Solo1\nLong1\nLong2\nLong3\n"},
      {"facade-split", "facade-split " + in + " " + Path("split"), Path("split/page-0002.pdf"), "Long2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Probe(c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    // Status 0 also rules out warnings, for which qpdf exits with 3, so a damaged Length copied
    // into the output would not pass unnoticed.
    EXPECT_EQ(testsupport::RunCommand("qpdf --check " + Quote(c.out) + " 2>&1").status, 0);
    std::string text = testsupport::RunCommand("pdftotext " + Quote(c.out) + " - 2>&1").out;
    // pdftotext ends a page with a form feed, which would otherwise stick to the first word of the
    // next page.
    text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch == '\f'; }), text.end());
    std::string words;
    // Keeps the non-empty lines, so blank lines from the layout do not matter: "Long1", an empty
    // line and "Long2" become "Long1\nLong2\n". A last line without a line break ends at the
    // text's size, and the next start then lies past it and stops the loop.
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) words += text.substr(at, end - at) + "\n";
    }
    EXPECT_EQ(words, c.text);
  }
}

TEST_F(ProbeFacadeTest, FailuresGiveTheFacadeMessageAndCode) {
  const std::string source = Path("source.pdf");
  std::ofstream(source, std::ios::binary) << Pages(2);
  std::ofstream(Path("text.pdf")) << "not a PDF";
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string out;
  };
  const std::string encrypted = std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/r3-rc4-128.pdf";
  // The encrypted file gives code 404 without a password but 410 with the right one, so the
  // password is judged before encryption as such is refused. Both merge cases put a good file
  // first, so the error has to come from the second input.
  const Case cases[] = {
      {"split of a missing file", "facade-split " + Path("absent.pdf") + " " + Path(""), 1,
       "pdfprobe facade-split: an input cannot be opened or read (code 401)\n"},
      {"split without the password", "facade-split " + encrypted + " " + Path(""), 1,
       "pdfprobe facade-split: the password opens the document neither as user nor as owner (code 404)\n"},
      {"split of an encrypted file", "facade-split " + encrypted + " " + Path("") + " --password user", 1,
       "pdfprobe facade-split: encrypted input: the streaming copy and merge read unencrypted files only (code 410)\n"},
      {"split into a missing folder", "facade-split " + source + " " + Path("missing"), 1,
       "pdfprobe facade-split: the output cannot be created or written (code 403)\n"},
      {"merge with a text file", "facade-merge " + Path("m.pdf") + " " + source + " " + Path("text.pdf"), 1,
       "pdfprobe facade-merge: an input is not a readable PDF (no header, cross-reference table, trailer or page) "
       "(code 409)\n"},
      {"merge with a missing file", "facade-merge " + Path("m.pdf") + " " + source + " " + Path("absent.pdf"), 1,
       "pdfprobe facade-merge: an input cannot be opened or read (code 401)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Probe(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
  // Both failed merges named this output, and neither may leave it behind.
  EXPECT_FALSE(fs::exists(Path("m.pdf")));
  EXPECT_EQ(Probe("facade-split").status, 2);
  // An output without a single input is a usage error, reported with 2 rather than 1.
  EXPECT_EQ(Probe("facade-merge " + Path("m.pdf")).status, 2);
}

}  // namespace
