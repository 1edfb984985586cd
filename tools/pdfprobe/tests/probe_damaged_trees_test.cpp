// Damaged page trees and tables (engine/core/tests/data/damaged) through
// every engine saving road of the harness (save, copy, merge, facade-split),
// checked with independent tools: the engine reads the page count qpdf
// gives, and each output passes qpdf --check and pdfinfo with all the pages,
// each showing its own text (the split pages read by qpdf in one run).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct ShellRun {
  std::string out;
  int status = -1;
};

ShellRun Shell(const std::string& command) {
  ShellRun r;
  FILE* pipe = popen(("timeout 300 " + command).c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// qpdf, its heap kept: over a long page tree it gives memory back to the
// system and takes it again page after page, and on a loaded machine those
// calls cost many times the check itself.
const std::string kQpdf = "env GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=67108864 qpdf ";

int QpdfPages(const fs::path& file) {
  return std::atoi(Shell(kQpdf + "--show-npages " + Q(file) + " 2>/dev/null").out.c_str());
}

int InfoPages(const fs::path& file) {
  const ShellRun info = Shell("pdfinfo " + Q(file) + " 2>/dev/null");
  const size_t at = info.out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + 6);
}

int MutoolPages(const fs::path& file) {
  const ShellRun info = Shell("mutool info " + Q(file) + " 2>/dev/null");
  const size_t at = info.out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + 6);
}

using testsupport::PageTexts;

std::string Expected(int pages, int times = 1) {
  std::string s;
  for (int t = 0; t < times; ++t)
    for (int p = 1; p <= pages; ++p) s += "Page " + std::to_string(p) + "|";
  return s;
}

// The output is accepted by qpdf --check (no warning either) and pdfinfo,
// with pages pages showing texts.
void ExpectAccepted(const fs::path& out, int pages, const std::string& texts) {
  SCOPED_TRACE(out.filename().string());
  ASSERT_TRUE(fs::exists(out));
  // One qpdf run checks the file and then counts its pages.
  const ShellRun check = Shell(kQpdf + "--check --show-npages " + Q(out) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
  std::string last = check.out;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  last = last.substr(last.find_last_of('\n') + 1);
  EXPECT_EQ(std::atoi(last.c_str()), pages) << check.out.substr(0, 2000);
  const ShellRun info = Shell("pdfinfo " + Q(out) + " 2>&1");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Pages:"), std::string::npos);
  EXPECT_EQ(std::atoi(info.out.c_str() + info.out.find("Pages:") + 6), pages);
  EXPECT_EQ(info.out.find("Error"), std::string::npos) << info.out;
  EXPECT_EQ(PageTexts(out), texts);
}

// The split files of a road, page-0001.pdf on, each with one page: qpdf
// reads them all in one run, merging them in order (no warning reading any;
// a file without a page stops it), and the merge is accepted with every
// page's text in order. The first and the last file are checked whole too,
// with what their page does not reach.
void ExpectSplitAccepted(const fs::path& split, int pages) {
  std::vector<fs::path> files;
  for (int p = 1; p <= pages; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.pdf", p);
    files.push_back(split / name);
  }
  std::string args;
  for (const fs::path& f : files) args += " " + Q(f);
  const fs::path merged = split / "all-pages.pdf";
  const ShellRun merge = Shell(kQpdf + "--empty --pages" + args + " -- " + Q(merged) + " 2>&1");
  EXPECT_EQ(merge.status, 0) << merge.out.substr(0, 2000);
  std::string texts;
  for (int p = 1; p <= pages; ++p) texts += "Page " + std::to_string(p) + "|";
  ExpectAccepted(merged, pages, texts);
  ExpectAccepted(files.front(), 1, "Page 1|");
  if (pages > 1) ExpectAccepted(files.back(), 1, "Page " + std::to_string(pages) + "|");
  fs::remove(merged);
}

TEST(ProbeDamagedTrees, EveryEngineRoadWritesWhatOtherReadersRead) {
  if (Shell("qpdf --version >/dev/null 2>&1").status != 0 || Shell("pdfinfo -v >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "qpdf or pdfinfo not installed";
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "engine/core/tests/data/damaged";
  const testsupport::ScratchFolder topFolder("probe_damaged");
  const fs::path& top = topFolder.path();
  const std::string probe = std::string("'") + PDFPROBE_EXE + "' ";
  struct Case {
    const char* file;
    int pages;
    bool mended;  // a content stream is written empty, with a warning
  };
  const Case cases[] = {
      {"kids-byte-inside-reference.pdf", 2, false}, {"kids-byte-between-references.pdf", 3, false},
      {"leaf-without-type.pdf", 5, false},          {"xref-offset-inside-page-tree.pdf", 6, false},
      {"content-header-lost.pdf", 2, true},         {"kids-loop-and-catalog.pdf", 2, false},
      {"tree-lost-page-type-damaged.pdf", 2, false}, {"leaf-type-damaged.pdf", 4, false},
      {"kids-paren-between-references.pdf", 2, false}, {"kids-brace-between-references.pdf", 3, false},
      {"kids-dict-close-between-references.pdf", 2, false}, {"kids-bare-pairs-repeated.pdf", 2, false},
      {"kids-paren-after-each-reference.pdf", 18, false}, {"kids-many-strays-after-first.pdf", 3, false},
      {"kids-obj-between-references.pdf", 2, false},     {"objstm-entry-free.pdf", 2, false},
      {"objstm-entry-inside-itself.pdf", 2, false},      {"objstm-entry-chain.pdf", 2, false},
      {"kids-stream-between-references.pdf", 2, false},  {"kids-endobj-between-references.pdf", 2, false},
      {"kids-number-obj-between-references.pdf", 2, false}, {"xref-kind-byte-damaged.pdf", 6, false},
  };
  // The cases are independent: four run at a time, each in a folder of its
  // own, so that on a loaded machine their peers wait for the processor side
  // by side rather than one after another.
  auto runCase = [&](const Case& c) {
    SCOPED_TRACE(c.file);
    const fs::path dir = top / fs::path(c.file).stem();
    fs::create_directories(dir);
    const fs::path in = data / c.file;
    // The most pages another reader finds: qpdf gives up on an array after
    // some stray tokens where pdfinfo and mutool read on to its "]", and
    // mutool loses a reference with a stray byte inside it.
    EXPECT_EQ(std::max({QpdfPages(in), InfoPages(in), MutoolPages(in)}), c.pages);
    const ShellRun text = Shell(probe + "text " + Q(in) + " 1");
    EXPECT_NE(text.out.find("Page 1"), std::string::npos) << text.out;
    const ShellRun info = Shell(probe + "info " + Q(in));
    ASSERT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"pages\": " + std::to_string(c.pages)), std::string::npos) << info.out;

    EXPECT_EQ(Shell(probe + "save " + Q(in) + " " + Q(dir / "save.pdf")).status, 0);
    ExpectAccepted(dir / "save.pdf", c.pages, Expected(c.pages));

    const ShellRun copy =
        Shell(probe + "copy " + Q(in) + " 1-" + std::to_string(c.pages) + " " + Q(dir / "copy.pdf") + " 2>&1");
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.out.find("warning:") != std::string::npos, c.mended) << copy.out;
    ExpectAccepted(dir / "copy.pdf", c.pages, Expected(c.pages));

    const ShellRun merge = Shell(probe + "merge " + Q(in) + " " + Q(in) + " " + Q(dir / "merge.pdf") + " 2>&1");
    EXPECT_EQ(merge.status, 0);
    EXPECT_EQ(merge.out.find("warning:") != std::string::npos, c.mended) << merge.out;
    ExpectAccepted(dir / "merge.pdf", 2 * c.pages, Expected(c.pages, 2));

    const fs::path split = dir / "split";
    fs::remove_all(split);
    fs::create_directories(split);
    EXPECT_EQ(Shell(probe + "facade-split " + Q(in) + " " + Q(split) + " >/dev/null").status, 0);
    ExpectSplitAccepted(split, c.pages);
  };
  std::vector<std::future<void>> running;
  for (const Case& c : cases) {
    running.push_back(std::async(std::launch::async, runCase, std::cref(c)));
    if (running.size() == 4) {
      for (auto& r : running) r.get();
      running.clear();
    }
  }
  for (auto& r : running) r.get();
  fs::remove_all(top);
}

// Kids with a ")" after each of 2,000 references, and with 50 stray words
// or 100,000 keywords after the first reference (generated): pdfinfo and
// mutool read every page, and so does every engine road, writing a tree
// that qpdf counts whole.
TEST(ProbeDamagedTrees, ManyStrayTokensInKidsKeepEveryPage) {
  if (Shell("qpdf --version >/dev/null 2>&1").status != 0 || Shell("pdfinfo -v >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "qpdf or pdfinfo not installed";
  const testsupport::ScratchFolder dirFolder("probe_stray_kids");
  const fs::path& dir = dirFolder.path();
  const std::string probe = std::string("'") + PDFPROBE_EXE + "' ";
  for (const auto& [pages, stray, firstTimes, times] :
       {std::tuple<int, std::string, int, int>{2000, " )", 1, 1}, {3, " word", 50, 0}, {3, " obj", 50, 0},
        {3, " endobj", 100000, 0}, {3, " stream", 100000, 0}}) {
    SCOPED_TRACE(std::to_string(pages) + stray);
    fs::remove_all(dir);
    fs::create_directories(dir / "split");
    std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
      kids += " " + std::to_string(4 + i) + " 0 R";
      for (int k = 0; k < (i == 0 ? firstTimes : times); ++k) kids += stray;
    }
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
              " /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> >>";
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i)
      objs.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + pages + i) + " 0 R >>");
    for (int i = 0; i < pages; ++i) {
      const std::string ops = "BT /F1 18 Tf 20 40 Td (Page " + std::to_string(i + 1) + ") Tj ET";
      objs.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
    }
    const fs::path in = dir / "in.pdf";
    std::ofstream(in, std::ios::binary) << testsupport::AssemblePDF(objs);
    ASSERT_EQ(InfoPages(in), pages);
    const ShellRun info = Shell(probe + "info " + Q(in));
    ASSERT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"pages\": " + std::to_string(pages)), std::string::npos) << info.out.substr(0, 400);
    EXPECT_NE(Shell(probe + "text " + Q(in) + " 1").out.find("Page 1"), std::string::npos);
    EXPECT_EQ(Shell(probe + "save " + Q(in) + " " + Q(dir / "save.pdf")).status, 0);
    ExpectAccepted(dir / "save.pdf", pages, Expected(pages));
    EXPECT_EQ(Shell(probe + "copy " + Q(in) + " 1-" + std::to_string(pages) + " " + Q(dir / "copy.pdf")).status, 0);
    ExpectAccepted(dir / "copy.pdf", pages, Expected(pages));
    EXPECT_EQ(Shell(probe + "merge " + Q(in) + " " + Q(in) + " " + Q(dir / "merge.pdf")).status, 0);
    ExpectAccepted(dir / "merge.pdf", 2 * pages, Expected(pages, 2));
    if (pages > 10) continue;  // one file per page: the small cases
    EXPECT_EQ(Shell(probe + "facade-split " + Q(in) + " " + Q(dir / "split") + " >/dev/null").status, 0);
    ExpectSplitAccepted(dir / "split", pages);
  }
  fs::remove_all(dir);
}

// A long Kids of one page's numbers without their R (generated, 0.4 MB):
// every road reads one page, as other readers do, and writes it once.
TEST(ProbeDamagedTrees, KidsOfRepeatedBareNumbersGiveOnePage) {
  if (Shell("qpdf --version >/dev/null 2>&1").status != 0 || Shell("pdfinfo -v >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "qpdf or pdfinfo not installed";
  const testsupport::ScratchFolder dirFolder("probe_bare_kids");
  const fs::path& dir = dirFolder.path();
  fs::create_directories(dir / "split");
  std::string kids;
  for (int i = 0; i < 100000; ++i) kids += "3 0 ";
  const std::string ops = "BT /F1 18 Tf 20 40 Td (Page 1) Tj ET";
  const fs::path in = dir / "in.pdf";
  std::ofstream(in, std::ios::binary) << testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const std::string probe = std::string("'") + PDFPROBE_EXE + "' ";
  const ShellRun info = Shell(probe + "info " + Q(in));
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("\"pages\": 1,"), std::string::npos) << info.out.substr(0, 400);
  EXPECT_EQ(Shell(probe + "save " + Q(in) + " " + Q(dir / "save.pdf")).status, 0);
  ExpectAccepted(dir / "save.pdf", 1, Expected(1));
  EXPECT_EQ(Shell(probe + "copy " + Q(in) + " 1 " + Q(dir / "copy.pdf")).status, 0);
  ExpectAccepted(dir / "copy.pdf", 1, Expected(1));
  EXPECT_EQ(Shell(probe + "merge " + Q(in) + " " + Q(in) + " " + Q(dir / "merge.pdf")).status, 0);
  ExpectAccepted(dir / "merge.pdf", 2, Expected(1, 2));
  EXPECT_EQ(Shell(probe + "facade-split " + Q(in) + " " + Q(dir / "split") + " >/dev/null").status, 0);
  ExpectAccepted(dir / "split" / "page-0001.pdf", 1, Expected(1));
  EXPECT_FALSE(fs::exists(dir / "split" / "page-0002.pdf"));
  fs::remove_all(dir);
}

// A file as its objects and the updates appended after it: each update's
// objects, then a table listing only them, whose trailer's Prev names table
// prev (0 the first, u + 1 that of update u; -1 none; update u naming u + 1
// or a later one makes the chain loop).
std::string WithUpdates(const std::vector<std::string>& base,
                        const std::vector<std::pair<std::vector<std::pair<int, std::string>>, int>>& updates) {
  std::string pdf = testsupport::AssemblePDF(base);
  std::vector<size_t> sections{pdf.rfind("xref\n")};
  // Each section's offset is known once it is written; a Prev that names a
  // later one is patched in afterwards (ten digits, space padded).
  std::vector<std::pair<size_t, int>> patches;
  for (size_t u = 0; u < updates.size(); ++u) {
    std::string table;
    std::string objects;
    for (const auto& [n, body] : updates[u].first) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size() + objects.size());
      table += std::to_string(n) + " 1\n" + line;
      objects += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    pdf += objects;
    sections.push_back(pdf.size());
    pdf += "xref\n0 1\n0000000000 65535 f \n" + table + "trailer\n<< /Size " + std::to_string(base.size() + 1) +
           " /Root 1 0 R";
    const int prev = updates[u].second;
    if (prev >= 0) {
      pdf += " /Prev ";
      patches.push_back({pdf.size(), prev});
      pdf += std::string(10, ' ');
    }
    pdf += " >>\nstartxref\n" + std::to_string(sections.back()) + "\n%%EOF\n";
  }
  for (const auto& [at, index] : patches) {
    const std::string offset = std::to_string(sections.at(static_cast<size_t>(index)));
    pdf.replace(at, offset.size(), offset);
  }
  return pdf;
}

// Two files other readers read whole and every road once lost: a catalog
// whose Pages names the page itself (copy and the split made the page its
// own parent and dropped its resources), and tables whose Prev chain loops
// (the merges wrote the objects no line of the newest table lists as
// missing). Each road writes every page with its text, accepted by qpdf.
TEST(ProbeDamagedTrees, RootThatIsAPageAndLoopingPrevChainsOnEveryRoad) {
  if (Shell("qpdf --version >/dev/null 2>&1").status != 0 || Shell("pdfinfo -v >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "qpdf or pdfinfo not installed";
  const testsupport::ScratchFolder dirFolder("probe_root_page");
  const fs::path& dir = dirFolder.path();
  const std::string probe = std::string("'") + PDFPROBE_EXE + "' ";
  auto content = [](const std::string& text) {
    const std::string ops = "BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string page = "/Type /Page /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>";
  // Catalog 1, node 2, pages 3 and 6, contents 4 and 7, font 5.
  const std::vector<std::string> two = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                                        "<< " + page + " /Parent 2 0 R /Contents 4 0 R >>",
                                        content("Page 1"),
                                        font,
                                        "<< " + page + " /Parent 2 0 R /Contents 7 0 R >>",
                                        content("Page 2")};
  struct Case {
    const char* name;
    std::string bytes;
    std::string texts;  // of the pages, as the roads must write them
  };
  const Case cases[] = {
      {"Pages names the page, which a node lists",
       testsupport::AssemblePDF({"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< " + page + " /Parent 2 0 R /Contents 4 0 R >>", content("Page 1"), font}),
       "Page 1|"},
      {"Prev names its own table", WithUpdates(two, {{{{4, content("Page 1 new")}}, 1}}), "Page 1 new|Page 2|"},
      {"two updates name each other",
       WithUpdates(two, {{{{4, content("Page 1 new")}}, 2}, {{{7, content("Page 2 new")}}, 1}}),
       "Page 1 new|Page 2 new|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "split");
    const fs::path in = dir / "in.pdf";
    std::ofstream(in, std::ios::binary) << c.bytes;
    const int pages = static_cast<int>(std::count(c.texts.begin(), c.texts.end(), '|'));
    // Other readers read the pages so (qpdf counts none where Pages names
    // the page, until its check mends the tree).
    ASSERT_EQ(InfoPages(in), pages);
    ASSERT_EQ(PageTexts(in), c.texts);
    const ShellRun info = Shell(probe + "info " + Q(in));
    ASSERT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"pages\": " + std::to_string(pages)), std::string::npos) << info.out.substr(0, 400);

    const fs::path out = dir / "out.pdf";
    const std::string second = testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< " + page + " /Parent 2 0 R /Contents 4 0 R >>", content("Other"), font});
    const fs::path other = dir / "other.pdf";
    std::ofstream(other, std::ios::binary) << second;
    struct Road {
      const char* name;
      std::string args;
      int pages;
      std::string texts;
    };
    const Road roads[] = {
        {"save", "save " + Q(in) + " " + Q(out), pages, c.texts},
        {"copy", "copy " + Q(in) + " 1-" + std::to_string(pages) + " " + Q(out), pages, c.texts},
        {"merge", "merge " + Q(in) + " " + Q(in) + " " + Q(out), 2 * pages, c.texts + c.texts},
        {"facade-merge with itself", "facade-merge " + Q(out) + " " + Q(in) + " " + Q(in), 2 * pages,
         c.texts + c.texts},
        {"facade-merge with another", "facade-merge " + Q(out) + " " + Q(in) + " " + Q(other), pages + 1,
         c.texts + "Other|"},
        {"facade-merge after another", "facade-merge " + Q(out) + " " + Q(other) + " " + Q(in), pages + 1,
         "Other|" + c.texts},
        {"tk-save", "tk-save " + Q(in) + " " + Q(out), pages, c.texts},
        {"tk-stamp", "tk-stamp " + Q(in) + " " + Q(out) + " --page 1 --at 20 70 --title Seen", pages,
         c.texts.substr(0, c.texts.find('|')) + "Seen" + c.texts.substr(c.texts.find('|'))},
    };
    for (const Road& r : roads) {
      SCOPED_TRACE(r.name);
      fs::remove(out);
      const ShellRun run = Shell(probe + r.args + " 2>&1");
      EXPECT_EQ(run.status, 0) << run.out;
      ExpectAccepted(out, r.pages, r.texts);
    }
    EXPECT_EQ(Shell(probe + "facade-split " + Q(in) + " " + Q(dir / "split") + " >/dev/null").status, 0);
    std::string split;
    for (int p = 1; p <= pages; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "page-%04d.pdf", p);
      const std::string text = c.texts.substr(split.size(), c.texts.find('|', split.size()) + 1 - split.size());
      ExpectAccepted(dir / "split" / name, 1, text);
      split += text;
    }
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Each page's size and turn, "W x H turned R", as pdfinfo reads them.
std::vector<std::string> InfoSizes(const fs::path& file) {
  std::istringstream lines(Shell("pdfinfo -f 1 -l 100 " + Q(file) + " 2>/dev/null").out);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Page ", 0) != 0) continue;
    if (const size_t at = line.find(" size: "); at != std::string::npos) {
      const size_t from = line.find_first_not_of(' ', at + 7);
      out.push_back(line.substr(from, line.find(" pts") - from));
    } else if (const size_t rot = line.find(" rot: "); rot != std::string::npos && !out.empty()) {
      out.back() += " turned " + std::to_string(std::atoi(line.c_str() + rot + 6));
    }
  }
  return out;
}

// The same as the engine reads them (pdfprobe info's media boxes and turns).
std::vector<std::string> OurSizes(const fs::path& file) {
  const ShellRun info = Shell(std::string("'") + PDFPROBE_EXE + "' info " + Q(file));
  std::vector<std::string> out;
  const size_t boxes = info.out.find("\"pageBoxes\": [");
  if (boxes == std::string::npos) return out;
  for (size_t at = info.out.find('[', boxes + 14); at != std::string::npos; at = info.out.find("[", at + 1)) {
    double box[9] = {};
    if (std::sscanf(info.out.c_str() + at, "[%lf, %lf, %lf, %lf, %lf, %lf, %lf, %lf, %lf]", &box[0], &box[1],
                    &box[2], &box[3], &box[4], &box[5], &box[6], &box[7], &box[8]) != 9)
      break;
    char text[64];
    std::snprintf(text, sizeof text, "%g x %g turned %g", box[2] - box[0], box[3] - box[1], box[8]);
    out.push_back(text);
  }
  return out;
}

}  // namespace

// A page whose Parent is itself, and a page under a node whose Parent names
// a node that names it back (which holds a box of its own): the pages take
// the root's box, turn and resources along the path they were reached by,
// as pdfinfo, qpdf and pikepdf take them; the engine reads them so, and
// every road writes pages that every reader (the engine too) reads so, with
// their text (which needs the inherited font).
TEST(ProbeDamagedTrees, LoopingParentsKeepWhatTheTreeGivesOnEveryRoad) {
  if (Shell("qpdf --version >/dev/null 2>&1").status != 0 || Shell("pdfinfo -v >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "qpdf or pdfinfo not installed";
  const testsupport::ScratchFolder dirFolder("probe_looping_parents");
  const fs::path& dir = dirFolder.path();
  fs::create_directories(dir / "split");
  const std::string probe = std::string("'") + PDFPROBE_EXE + "' ";
  auto content = [](const std::string& text) {
    const std::string ops = "BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  const fs::path in = dir / "in.pdf";
  std::ofstream(in, std::ios::binary) << testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /MediaBox [0 0 200 120] /Rotate 90 "
       "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
       "<< /Type /Page /Parent 3 0 R /Contents 4 0 R >>", content("Page 1"),
       "<< /Type /Page /Parent 7 0 R /Contents 6 0 R >>", content("Page 2"),
       "<< /Type /Pages /Parent 8 0 R /Kids [5 0 R] /Count 1 >>",
       "<< /Type /Pages /Parent 7 0 R /Kids [] /Count 0 /MediaBox [0 0 500 500] /Rotate 0 >>"});
  const std::string sound = "200 x 120 turned 90";
  const std::vector<std::string> two(2, sound), four(4, sound);
  ASSERT_EQ(InfoSizes(in), two);
  EXPECT_EQ(OurSizes(in), two);
  ASSERT_EQ(PageTexts(in), "Page 1|Page 2|");

  const fs::path out = dir / "out.pdf";
  struct Road {
    const char* name;
    std::string args;
    std::string texts;
  };
  const Road roads[] = {
      {"save", "save " + Q(in) + " " + Q(out), "Page 1|Page 2|"},
      {"copy", "copy " + Q(in) + " 1-2 " + Q(out), "Page 1|Page 2|"},
      {"copy of page 2", "copy " + Q(in) + " 2 " + Q(out), "Page 2|"},
      {"merge", "merge " + Q(in) + " " + Q(in) + " " + Q(out), "Page 1|Page 2|Page 1|Page 2|"},
      {"facade-merge", "facade-merge " + Q(out) + " " + Q(in) + " " + Q(in), "Page 1|Page 2|Page 1|Page 2|"},
      {"save-merge", "save-merge " + Q(out) + " " + Q(in) + " " + Q(in), "Page 1|Page 2|Page 1|Page 2|"},
      {"tk-save", "tk-save " + Q(in) + " " + Q(out), "Page 1|Page 2|"},
      {"tk-stamp", "tk-stamp " + Q(in) + " " + Q(out) + " --page 2 --at 20 70 --title Seen", "Page 1|Page 2Seen|"},
  };
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    fs::remove(out);
    const ShellRun run = Shell(probe + r.args + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    const int pages = static_cast<int>(std::count(r.texts.begin(), r.texts.end(), '|'));
    ExpectAccepted(out, pages, r.texts);
    const std::vector<std::string> want(static_cast<size_t>(pages), sound);
    EXPECT_EQ(InfoSizes(out), want);
    EXPECT_EQ(OurSizes(out), want);
  }
  EXPECT_EQ(Shell(probe + "facade-split " + Q(in) + " " + Q(dir / "split") + " >/dev/null").status, 0);
  for (const char* page : {"page-0001.pdf", "page-0002.pdf"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(InfoSizes(dir / "split" / page), std::vector<std::string>{sound});
    EXPECT_EQ(OurSizes(dir / "split" / page), std::vector<std::string>{sound});
  }
  if (Shell("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null").status == 0) {
    // pikepdf's pages of the input and of the engine's save.
    EXPECT_EQ(Shell(probe + "save " + Q(in) + " " + Q(out)).status, 0);
    for (const fs::path& f : {in, out}) {
      const ShellRun py = Shell("/usr/bin/python3 -c \"import pikepdf,sys\npdf = pikepdf.open(sys.argv[1])\n"
                                "for p in pdf.pages: print(list(p.mediabox))\" " + Q(f));
      EXPECT_EQ(py.out, "[0, 0, 200, 120]\n[0, 0, 200, 120]\n") << f.filename();
    }
  }
  fs::remove_all(dir);
}
