// Damaged page trees and tables, each cut to a small file: the toolkit reads
// the pages qpdf reads, and `tk-save`, `tk-save --again` and `tk-stamp` write
// that many pages in a file that qpdf and pdfinfo accept, each page keeping
// its words, the stamp on the page asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

std::string Content(const std::string& Text) {
  const std::string ops = "BT /F1 18 Tf 20 40 Td (" + Text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// Count pages with the words PageN: the tree at 2, pages from 3, their
// contents after them and the font last; Kids as given, or every page.
std::string Pages(int Count, const std::string& Kids = {}, int Listed = -1) {
  std::string kids = Kids;
  for (int i = 0; Kids.empty() && i < Count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  const int font = 3 + 2 * Count;
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                       std::to_string(Listed < 0 ? Count : Listed) + " /MediaBox [0 0 300 100] >>"};
  for (int i = 0; i < Count; ++i)
    objs.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(3 + Count + i) +
                   " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
  for (int i = 0; i < Count; ++i) objs.push_back(Content("Page" + std::to_string(i + 1)));
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return testsupport::AssemblePDF(objs);
}

std::string Replaced(std::string File, const std::string& From, const std::string& To) {
  const size_t at = File.find(From);
  if (at != std::string::npos) File.replace(at, From.size(), To);
  return File;
}

// Eleven pages, the table's offset of the first page 87 bytes early: it
// points into the page tree's Kids.
std::string OffsetIntoTheTree() {
  std::string file = Pages(11);
  const size_t page = file.find("\n3 0 obj") + 1;
  char from[24], to[24];
  std::snprintf(from, sizeof from, "%010zu 00000 n", page);
  std::snprintf(to, sizeof to, "%010zu 00000 n", page - 87);
  return Replaced(file, from, to);
}

// One page drawn by two content streams; the second one's object header is
// damaged, so it cannot be read.
std::string UnreadableContentStream() {
  std::string file = testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents [4 0 R 5 0 R] /Resources << /Font << /F1 6 0 R "
       ">> >> >>",
       Content("Page1"), Content("Lost"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  return Replaced(file, "5 0 obj", "5 0 oXj");
}

// One page; the tree's Kids lacks its "]", and the tree its ">>" and
// "endobj": the page object's header follows the first reference.
std::string UnendedPageList() {
  const std::string whole = "/Kids [3 0 R ] /Count 1 /MediaBox [0 0 300 100] >>\nendobj";
  std::string cut = "/Count 1 /MediaBox [0 0 300 100] /Kids [3 0 R";
  cut.resize(whole.size(), ' ');
  return Replaced(Pages(1), whole, cut);
}

// The table line of object Number with its kind byte "n" made "N".
std::string DamagedKindByte(const std::string& File, int Number) {
  const size_t at = File.find("\n" + std::to_string(Number) + " 0 obj") + 1;
  char line[24];
  std::snprintf(line, sizeof line, "%010zu 00000 n", at);
  std::string damaged = line;
  damaged.back() = 'N';
  return Replaced(File, line, damaged);
}

// Two pages under two nodes; the second node names the first page again by
// numbers that lost their R, before its own page.
std::string PageReachedAgainByNumbers() {
  auto page = [](int Parent, int Contents) {
    return "<< /Type /Page /Parent " + std::to_string(Parent) + " 0 R /Contents " + std::to_string(Contents) +
           " 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  };
  return testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [8 0 R 9 0 R] /Count 2 /MediaBox [0 0 300 100] >>",
       page(8, 5), page(9, 6), Content("Page1"), Content("Page2"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Pages /Parent 2 0 R /Kids [3 0 4 0 R] /Count 2 >>"});
}

// Text repeated Times, for long damaged lists.
std::string Repeated(const std::string& Text, int Times) {
  std::string out;
  out.reserve(Text.size() * static_cast<size_t>(Times));
  for (int i = 0; i < Times; ++i) out += Text;
  return out;
}

// Count references to objects 100 and up, which no file here holds.
std::string MissingRefs(int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) out += std::to_string(100 + i) + " 0 R ";
  return out;
}

struct DamagedCase {
  const char* Name;
  std::string File;
  int Pages;  // as qpdf reads them
  int QpdfSourcePages = -1;  // where qpdf reads the source otherwise (pdfinfo reads Pages)
};

std::vector<DamagedCase> Cases() {
  return {
      {"stray byte inside a Kids reference", Pages(2, "3 0\xA0 R 4 0 R"), 2},
      {"stray byte stuck to the R", Pages(2, "3 0\xA0R 4 0 R"), 2},
      {"stray byte in the place of an R", Pages(3, "3 0 R 4 0 \xF6 5 0 R"), 3},
      {"stray byte between the numbers", Pages(2, "3 \x9E" "0 R 4 0 R"), 2},
      {"stray byte between an R and the next reference", Pages(2, "3 0 R\xC1" "4 0 R"), 2},
      {"stray byte before a reference", Pages(2, "\xCC" "3 0 R 4 0 R"), 2},
      {"an R flipped to another letter", Pages(3, "3 0 R 4 0 S 5 0 R"), 3},
      {"an R lost", Pages(3, "3 0 R 4 0 5 0 R"), 3},
      {"table offset 87 bytes early, into the tree", OffsetIntoTheTree(), 11},
      {"leaf without its Type", Replaced(Pages(3), "4 0 obj\n<< /Type /Page", "4 0 obj\n<< /Tzpe /Page"), 3},
      {"leaf with a damaged Type", Replaced(Pages(3), "4 0 obj\n<< /Type /Page", "4 0 obj\n<< /Type /Pa\xE7" "e"), 3},
      {"unreadable content stream", UnreadableContentStream(), 1},
      {"a tree that leads nowhere, its pages' Type damaged",
       Replaced(Replaced(Pages(2, "9 0 R"), "3 0 obj\n<< /Type /Page", "3 0 obj\n<< /Type /Pagx /MediaBox [0 0 300 100]"),
                "4 0 obj\n<< /Type /Page", "4 0 obj\n<< /TypE /Page /MediaBox [0 0 300 100]"),
       2},
  };
}

// Kids lists with closing tokens that close nothing, without an end, or
// long runs of damage.
std::vector<DamagedCase> ListCases() {
  return {
      {"')' inside Kids", Pages(2, "3 0 R ) 4 0 R"), 2},
      {"'}' inside Kids", Pages(3, "3 0 R } 4 0 R 5 0 R"), 3},
      {"'>>' inside Kids", Pages(2, "3 0 R >> 4 0 R"), 2},
      // qpdf gives up on the tree and reads none.
      {"a page list without end before the next object", UnendedPageList(), 1, 0},
      // qpdf's check of this source takes time that grows fast with the list.
      {"one pair that lost its R, many times", Pages(2, Repeated("3 0 ", 2000) + "4 0 R 4 0"), 2},
      // qpdf gives up on a list with that many bad tokens.
      {"a reference and many bare words", Pages(1, "3 0 R " + Repeated("w ", 100000)), 1, 0},
      {"a page reached again through bare numbers under another node", PageReachedAgainByNumbers(), 2},
      // "obj" after anything but two numbers is a stray word.
      {"'obj' inside Kids", Pages(2, "3 0 R obj 4 0 R"), 2},
      // qpdf gives up on the tree and reads none.
      {"17 ')' between two references", Pages(2, "3 0 R" + Repeated(" )", 17) + " 4 0 R"), 2, 0},
      // A reference to an object the file does not hold names no page.
      {"a kid that does not exist", Pages(2, "3 0 R 99 0 R 4 0 R"), 2},
      // Keywords before the list's "]" end neither the list nor the object;
      // one number and "obj" names no page.
      {"'stream' inside Kids", Pages(2, "3 0 R stream 4 0 R"), 2},
      {"'endobj' inside Kids", Pages(2, "3 0 R endobj 4 0 R"), 2},
      {"'endobj' inside the tree's dictionary", Replaced(Pages(2), "/Type /Pages /Kids", "/Type /Pages endobj /Kids"), 2},
      {"a number and 'obj' inside Kids", Pages(2, "3 0 R 4 obj 4 0 R"), 2},
      {"a table line's kind byte damaged", DamagedKindByte(Pages(4), 4), 4},
  };
}

// The damage of the lists above repeated 100,000 times.
std::vector<DamagedCase> LongListCases() {
  return {
      {"100,000 kids that do not exist", Pages(2, "3 0 R " + MissingRefs(100000) + "4 0 R"), 2},
      // qpdf gives up on lists with that many bad tokens.
      {"100,000 'obj' inside Kids", Pages(2, "3 0 R " + Repeated("obj ", 100000) + "4 0 R"), 2, 0},
      {"100,000 'obj' after one number", Pages(2, "3 0 R " + Repeated("5 obj ", 100000) + "4 0 R"), 2, 0},
      {"100,000 ')' between two references", Pages(2, "3 0 R " + Repeated(") ", 100000) + "4 0 R"), 2, 0},
      {"100,000 'endobj' inside Kids", Pages(2, "3 0 R " + Repeated("endobj ", 100000) + "4 0 R"), 2, 0},
      {"100,000 'stream' inside Kids", Pages(2, "3 0 R " + Repeated("stream ", 100000) + "4 0 R"), 2, 0},
  };
}

int PdfinfoPages(const std::string& Path, std::string& Errors) {
  const auto r = RunCommand("pdfinfo " + Quote(Path) + " 2>&1");
  Errors.clear();
  int pages = -1;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Pages:", 0) == 0) pages = std::atoi(line.c_str() + 6);
    else if (line.find("Error") != std::string::npos) Errors += line + "\n";
  }
  return pages;
}

int QpdfPages(const std::string& Path) {
  return std::atoi(RunCommand("qpdf --show-npages " + Quote(Path) + " 2>/dev/null").out.c_str());
}

// Pages qpdf finds by walking the tree, rather than the root's Count: in a
// sound tree the two agree.
int QpdfWalkedPages(const std::string& Path) {
  const auto r = RunCommand("qpdf --show-pages " + Quote(Path) + " 2>/dev/null");
  int pages = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) pages += line.rfind("page ", 0) == 0;
  return pages;
}

std::string PageText(const std::string& Path, int Page) {
  const std::string n = std::to_string(Page);
  return RunCommand("pdftotext -q -f " + n + " -l " + n + " " + Quote(Path) + " - 2>/dev/null").out;
}

// A file a save wrote: Pages pages for qpdf and pdfinfo, no error, no qpdf
// warning the source did not give, each page with its own words.
void ExpectSound(const std::string& Out, const std::string& Source, int Pages, bool Lost) {
  const auto check = RunCommand("qpdf --check " + Quote(Out) + " 2>&1");
  EXPECT_TRUE(check.status == 0 || check.status == 3) << check.out;
  const auto sourceCheck = RunCommand("qpdf --check " + Quote(Source) + " 2>&1");
  for (const std::string& w : testsupport::QpdfWarnings(check.out, Out))
    EXPECT_TRUE(testsupport::QpdfWarnings(sourceCheck.out, Source).count(w)) << "new warning: " << w;
  EXPECT_EQ(QpdfPages(Out), Pages);
  EXPECT_EQ(QpdfWalkedPages(Out), Pages);
  std::string errors;
  EXPECT_EQ(PdfinfoPages(Out, errors), Pages);
  EXPECT_EQ(errors, "");
  for (int p = 1; p <= Pages; ++p)
    EXPECT_NE(PageText(Out, p).find("Page" + std::to_string(p)), std::string::npos) << "page " << p;
  if (Lost) {
    EXPECT_EQ(RunCommand("pdftotext -q " + Quote(Out) + " - 2>/dev/null").out.find("Lost"), std::string::npos);
  }
}

// Each case through tk-save, tk-save --again and tk-stamp.
void ExpectEveryRoadWritesThePages(const std::vector<DamagedCase>& Cases) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdfinfo") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "needs qpdf and poppler-utils";
  const fs::path dir = fs::temp_directory_path() / ("probe_tk_damaged_trees_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string probe = Quote(PDFPROBE_EXE);
  for (const DamagedCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string src = (dir / "in.pdf").string();
    std::ofstream(src, std::ios::binary) << c.File;
    // The fixture is damaged the way it means to be: qpdf reads that many.
    ASSERT_EQ(QpdfPages(src), c.QpdfSourcePages < 0 ? c.Pages : c.QpdfSourcePages);
    if (c.QpdfSourcePages >= 0) {
      std::string errors;
      ASSERT_EQ(PdfinfoPages(src, errors), c.Pages);
    }
    const bool lost = std::string(c.Name) == "unreadable content stream";
    {
      SCOPED_TRACE("tk-save");
      const std::string out = (dir / "save.pdf").string();
      const auto r = RunCommand(probe + " tk-save " + Quote(src) + " " + Quote(out) + " 2>&1", 120);
      ASSERT_EQ(r.status, 0) << r.out;
      if (lost) {
        EXPECT_NE(r.out.find("missing object 5"), std::string::npos) << "the lost stream is reported";
      }
      ExpectSound(out, src, c.Pages, lost);
    }
    {
      SCOPED_TRACE("tk-save --again");
      const std::string out = (dir / "first.pdf").string(), again = (dir / "again.pdf").string();
      const auto r =
          RunCommand(probe + " tk-save " + Quote(src) + " " + Quote(out) + " --again " + Quote(again) + " 2>&1", 120);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find("{\"pages\": " + std::to_string(c.Pages) + "}"), std::string::npos) << r.out;
      ExpectSound(again, src, c.Pages, lost);
    }
    // The stamp goes on the last page, and on no other.
    SCOPED_TRACE("tk-stamp");
    const std::string out = (dir / "stamp.pdf").string();
    const auto r = RunCommand(probe + " tk-stamp " + Quote(src) + " " + Quote(out) + " --page " +
                                  std::to_string(c.Pages) + " --at 10 10 --title Zqstampmark 2>&1",
                              120);
    ASSERT_EQ(r.status, 0) << r.out;
    ExpectSound(out, src, c.Pages, lost);
    for (int p = 1; p <= c.Pages; ++p)
      EXPECT_EQ(PageText(out, p).find("Zqstampmark") != std::string::npos, p == c.Pages) << "page " << p;
  }
  fs::remove_all(dir);
}

TEST(TkDamagedTrees, SavesAndStampsWriteThePagesQpdfReads) { ExpectEveryRoadWritesThePages(Cases()); }

TEST(TkDamagedTrees, DamagedKidsListsAreReadAsOtherReadersReadThem) { ExpectEveryRoadWritesThePages(ListCases()); }

TEST(TkDamagedTrees, LongDamagedKidsListsAreReadAsOtherReadersReadThem) {
  ExpectEveryRoadWritesThePages(LongListCases());
}

}  // namespace

namespace {

// Missing kids are told once, with their count, and the save writes the
// pages the file holds.
TEST(TkDamagedTrees, MissingKidsAreToldOnceWithTheirCount) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "needs qpdf";
  const testsupport::ScratchFolder dirFolder("probe_tk_missing_kids");
  const fs::path& dir = dirFolder.path();
  const std::string probe = Quote(PDFPROBE_EXE);
  const struct {
    int Missing;
    std::string Told;
  } cases[] = {{1, "missing object 100 written as null or left out\n"},
               {100000, "100000 missing objects written as null or left out (the first: 100)\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Missing);
    const std::string src = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
    std::ofstream(src, std::ios::binary) << Pages(2, "3 0 R " + MissingRefs(c.Missing) + "4 0 R");
    const auto r = RunCommand(probe + " tk-save " + Quote(src) + " " + Quote(out) + " 2>&1", 120);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out, c.Told);
    EXPECT_EQ(QpdfPages(out), 2);
    EXPECT_EQ(QpdfWalkedPages(out), 2);
  }
  fs::remove_all(dir);
}

}  // namespace
