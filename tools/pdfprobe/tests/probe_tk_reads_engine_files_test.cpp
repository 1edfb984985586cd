// The toolkit reads every file the engine reads. Over the public corpus and
// a few damaged fixtures: for each file that `pdfprobe info` (the engine)
// opens with N pages, the toolkit's save (`tk-save`) writes N pages that
// qpdf accepts with no warning the source did not give, the document
// component saves N pages twice (`tk-save --again`), and a stamp on page 1
// (`tk-stamp`) keeps the page's own words and adds the stamp's. A refusal
// is exit status 1 with a message and no output file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// A file of objects (number -> body) with its table and trailer; Shift moves
// the table's offset of each listed object by that many bytes.
std::string BuildPdf(const std::map<int, std::string>& Objects, const std::map<int, int>& Shift = {}) {
  std::string out = "%PDF-1.4\n";
  std::map<int, long long> at;
  for (const auto& [n, body] : Objects) {
    at[n] = static_cast<long long>(out.size());
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int last = Objects.rbegin()->first;
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (int n = 1; n <= last; ++n) {
    const auto it = at.find(n);
    const auto s = Shift.find(n);
    if (it == at.end())
      std::snprintf(line, sizeof line, "0000000000 00000 f \n");
    else
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", it->second + (s == Shift.end() ? 0 : s->second));
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(last + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

std::string Content(const std::string& Text) {
  const std::string ops = "BT /F1 18 Tf 20 40 Td (" + Text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

const char* const kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Pages at objects 10, 12, ... with contents at 11, 13, ...
void AddPages(std::map<int, std::string>& Objs, int Count, const std::string& Word) {
  std::string kids;
  for (int i = 0; i < Count; ++i) {
    const int n = 10 + 2 * i;
    kids += std::to_string(n) + " 0 R ";
    Objs[n] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(n + 1) +
              " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
    Objs[n + 1] = Content(Word + std::to_string(i + 1));
  }
  Objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  Objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Count) + " /MediaBox [0 0 300 100] >>";
  Objs[3] = kFont;
}

// Appends an update with Objects, one-entry subsections after the free head,
// and a Prev that names the update itself: the older sections are never
// reached through the chain.
std::string AppendSelfLoopingUpdate(std::string File, const std::map<int, std::string>& Objects) {
  std::string table = "xref\n0 1\n0000000000 65535 f \n";
  char line[48];
  for (const auto& [n, body] : Objects) {
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", n, File.size());
    table += line;
    File += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = File.size();
  return File + table + "trailer\n<< /Size 108 /Root 1 0 R /Info 107 0 R /Prev " + std::to_string(xref) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The damaged files of the faults the toolkit once misread.
std::map<std::string, std::string> Fixtures() {
  std::map<std::string, std::string> files;
  {
    std::map<int, std::string> objs;
    AddPages(objs, 1, "Offset");
    files["object_off_its_offset"] = BuildPdf(objs, {{11, -3}});
  }
  {
    std::map<int, std::string> objs;
    AddPages(objs, 30, "Looped");
    files["update_chain_looping_before_the_tree"] =
        AppendSelfLoopingUpdate(BuildPdf(objs), {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {107, "<< /Title (x) >>"}});
  }
  {
    std::map<int, std::string> objs;
    AddPages(objs, 1, "Deep");
    // 1000 Pages nodes between the root (2) and the page (10).
    objs[2] = "<< /Type /Pages /Kids [20 0 R] /Count 1 /MediaBox [0 0 300 100] >>";
    for (int k = 0; k < 1000; ++k) {
      const int n = 20 + k;
      const std::string kid = k == 999 ? "10" : std::to_string(n + 1);
      objs[n] = "<< /Type /Pages /Kids [" + kid + " 0 R] /Count 1 /Parent " + (k ? std::to_string(n - 1) : "2") +
                " 0 R >>";
    }
    objs[10] = "<< /Type /Page /Parent 1019 0 R /Contents 11 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
    files["page_tree_1000_deep"] = BuildPdf(objs);
  }
  {
    std::map<int, std::string> objs;
    AddPages(objs, 1, "PastEnd");
    std::string file = BuildPdf(objs);
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n", file.find("\n2 0 obj") + 1);
    file.replace(file.find(line), 18, "9040000067 00030 n");
    files["tree_entry_past_the_end"] = file;
  }
  {
    // Page 10 listed twice: three pages.
    std::map<int, std::string> objs;
    AddPages(objs, 2, "Twice");
    objs[2] = "<< /Type /Pages /Kids [10 0 R 10 0 R 12 0 R] /Count 3 /MediaBox [0 0 300 100] >>";
    files["page_listed_twice"] = BuildPdf(objs);
  }
  {
    // A page written inside the Kids array and a reference to the catalog
    // among three listed pages: four pages.
    std::map<int, std::string> objs;
    AddPages(objs, 3, "Kid");
    objs[9] = Content("Direct");
    objs[2] = "<< /Type /Pages /Kids [10 0 R << /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources << /Font "
              "<< /F1 3 0 R >> >> >> 1 0 R 12 0 R 14 0 R] /Count 4 /MediaBox [0 0 300 100] >>";
    files["direct_page_and_catalog_in_kids"] = BuildPdf(objs);
  }
  {
    // A root that lost its Type, with a page written inside its Kids.
    std::map<int, std::string> objs;
    AddPages(objs, 1, "Untyped");
    objs[9] = Content("Inside");
    objs[2] = "<< /Kids [10 0 R << /Type /Page /Contents 9 0 R /Resources << /Font << /F1 3 0 R >> >> >>] /Count 2 "
              "/MediaBox [0 0 300 100] >>";
    files["untyped_root_with_a_page_inside"] = BuildPdf(objs);
  }
  {
    // A stray byte before a key and its dictionary, as a flipped byte
    // leaves it: the rest of the page dictionary stays.
    std::map<int, std::string> objs;
    AddPages(objs, 1, "Stray");
    objs[10] = "<< /Type /Page /Parent 2 0 R \xb3Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>";
    files["stray_word_before_a_dictionary"] = BuildPdf(objs);
  }
  return files;
}

struct FileCase {
  std::string Name;
  std::string Path;  // corpus file, or empty for a fixture
  std::string Password;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.Name; }

std::vector<FileCase> Cases() {
  std::vector<FileCase> cases;
  for (const auto& [name, bytes] : Fixtures()) cases.push_back({"fixture_" + name, {}, {}});
  for (auto& e : testsupport::CorpusPdfs()) {
    std::string name;
    for (char c : fs::path(e.path).stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    cases.push_back({name, std::string(CORVANE_CORPUS_DIR) + "/" + e.path, e.userPassword});
  }
  return cases;
}

int NumberAfter(const std::string& Text, const std::string& Key) {
  const size_t at = Text.find(Key);
  return at == std::string::npos ? -1 : std::atoi(Text.c_str() + at + Key.size());
}

// The text of page 1, also where it lies outside the page (a stamp on a
// page smaller than itself), as its bytes without blanks and bidirectional
// marks: where a reader places mixed-direction words depends on what else
// is on the page, so the letters are compared, not their order.
std::multiset<char> LettersOfPage1(const std::string& File, const std::string& Password) {
  const auto r = RunCommand("pdftotext -q -f 1 -l 1 -x -20000 -y -20000 -W 40000 -H 40000 -upw " + Quote(Password) +
                                " " + Quote(File) + " - 2>/dev/null",
                            60);
  std::string text = r.out;
  for (const char* mark : {"\xe2\x80\x8e", "\xe2\x80\x8f", "\xe2\x80\xaa", "\xe2\x80\xab", "\xe2\x80\xac",
                           "\xe2\x80\xad", "\xe2\x80\xae"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  std::multiset<char> letters;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) letters.insert(c);
  return letters;
}

bool HasText(const std::multiset<char>& Letters, const std::string& Word) {
  for (char c : Word)
    if (Letters.count(c) < static_cast<size_t>(std::count(Word.begin(), Word.end(), c))) return false;
  return true;
}

class TkReadsEngineFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(TkReadsEngineFiles, SavesAndStampsKeepEveryPage) {
  for (const char* tool : {"qpdf", "pdftotext", "timeout"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const FileCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("probe_tk_reads_" + c.Name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string src = c.Path;
  if (src.empty()) {
    src = (dir / "in.pdf").string();
    std::ofstream(src, std::ios::binary) << Fixtures().at(c.Name.substr(8));
  }
  const std::string probe = Quote(PDFPROBE_EXE);
  const std::string pw = " --password " + Quote(c.Password);
  const auto info = RunCommand(probe + " info " + Quote(src) + pw + " 2>/dev/null", 120);
  const int pages = NumberAfter(info.out, "\"pages\": ");
  if (info.status != 0 || pages <= 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "the engine does not open it with pages";
  }
  const std::string sourceCheck = RunCommand("qpdf --check --password=" + Quote(c.Password) + " " + Quote(src) + " 2>&1").out;

  // A refusal says why, exits 1 and leaves nothing behind.
  auto refused = [&](const testsupport::RunResult& r, const std::string& Out) {
    if (r.status == 0) return false;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(r.out.empty()) << "a refusal without a message";
    EXPECT_FALSE(fs::exists(Out)) << "a refused save left a file";
    return true;
  };

  {
    SCOPED_TRACE("tk-save");
    const std::string out = (dir / "tk-save.pdf").string();
    const auto r = RunCommand(probe + " tk-save " + Quote(src) + " " + Quote(out) + pw + " 2>&1", 120);
    if (!refused(r, out)) {
      const auto check = RunCommand("qpdf --check --password=" + Quote(c.Password) + " " + Quote(out) + " 2>&1");
      EXPECT_TRUE(check.status == 0 || check.status == 3) << check.out;
      for (const std::string& w : testsupport::QpdfWarnings(check.out, out))
        EXPECT_TRUE(testsupport::QpdfWarnings(sourceCheck, src).count(w)) << "new warning: " << w;
      const auto n = RunCommand("qpdf --show-npages --password=" + Quote(c.Password) + " " + Quote(out) + " 2>/dev/null");
      EXPECT_EQ(std::atoi(n.out.c_str()), pages);
    }
  }
  {
    SCOPED_TRACE("tk-save --again");
    const std::string out = (dir / "first.pdf").string(), again = (dir / "again.pdf").string();
    const auto r = RunCommand(probe + " tk-save " + Quote(src) + " " + Quote(out) + " --again " + Quote(again) + pw +
                                  " 2>&1",
                              120);
    if (!refused(r, again)) {
      EXPECT_EQ(NumberAfter(r.out, "{\"pages\": "), pages) << r.out;
    }
  }
  {
    SCOPED_TRACE("tk-stamp");
    const std::string out = (dir / "stamp.pdf").string();
    const auto r = RunCommand(probe + " tk-stamp " + Quote(src) + " " + Quote(out) +
                                  " --page 1 --at 10 10 --title Zqstampmark 2>&1",
                              120);
    if (!refused(r, out)) {
      const std::multiset<char> before = LettersOfPage1(src, c.Password);
      std::multiset<char> after = LettersOfPage1(out, c.Password);
      EXPECT_TRUE(HasText(after, "Zqstampmark")) << "the stamp is missing";
      for (char s : std::string("Zqstampmark"))
        if (after.count(s)) after.erase(after.find(s));
      for (char l : std::set<char>(before.begin(), before.end()))
        EXPECT_GE(after.count(l), before.count(l)) << "page 1 lost text (byte " << int(static_cast<unsigned char>(l)) << ")";
      const auto n = RunCommand("qpdf --show-npages " + Quote(out) + " 2>/dev/null");
      EXPECT_EQ(std::atoi(n.out.c_str()), pages);
    }
  }
  if (c.Path.empty() && pages > 1) {
    // The last page of a fixture: a page the toolkit had to copy or list
    // anew takes the stamp as well.
    SCOPED_TRACE("tk-stamp of the last page");
    const std::string out = (dir / "stamp-last.pdf").string();
    const auto r = RunCommand(probe + " tk-stamp " + Quote(src) + " " + Quote(out) + " --page " +
                                  std::to_string(pages) + " --at 10 10 --title Zqstampmark 2>&1",
                              120);
    EXPECT_EQ(r.status, 0) << r.out;
    const auto text = RunCommand("pdftotext -q -f " + std::to_string(pages) + " -l " + std::to_string(pages) + " " +
                                     Quote(out) + " - 2>/dev/null",
                                 60);
    EXPECT_NE(text.out.find("Zqstampmark"), std::string::npos) << text.out;
    EXPECT_EQ(std::atoi(RunCommand("qpdf --show-npages " + Quote(out) + " 2>/dev/null").out.c_str()), pages);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(All, TkReadsEngineFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.Name; });

}  // namespace
