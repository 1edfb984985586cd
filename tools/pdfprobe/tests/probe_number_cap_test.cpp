// Files that number a page past 8,388,607, the highest number a PDF file may
// use (testing/NumberCapFiles.h), on every writing road of the harness: each
// keeps both pages (renumbering what lies past the cap, as qpdf does) and
// writes no number past it, or refuses with a message and a non-zero exit
// where it must keep the file's numbers. Outputs are read back by qpdf and
// pdftotext. A number near the integer's end costs a reader no memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/NumberCapFiles.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// Address space (kilobytes) the harness gets for files whose numbers reach
// the integer's end: far less than a table sized by the highest number.
constexpr int kMemoryLimitKB = 1024 * 1024;

// The highest number of an "n g obj" header in a file we wrote (classic
// tables only: every object stands in the file under its header).
int64_t HighestHeader(const std::string& pdf) {
  static const std::regex header(R"((?:^|[\r\n])(\d+) \d+ obj)");
  int64_t highest = 0;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
    highest = std::max<int64_t>(highest, std::stoll((*it)[1].str()));
  return highest;
}

class ProbeNumberCap : public testsupport::ProbeFixture {
 protected:
  ProbeNumberCap() : ProbeFixture({"qpdf", "pdftotext"}) {}

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A written file holds texts (pdftotext, "|" after each page), qpdf
  // accepts it, and no object is numbered past the cap.
  void ExpectKept(const std::string& file, const std::string& texts) {
    SCOPED_TRACE(file);
    const std::string pdf = testsupport::ReadFile(file);
    ASSERT_FALSE(pdf.empty());
    EXPECT_LE(HighestHeader(pdf), testsupport::kPdfNumberCap);
    const auto check = RunCommand("qpdf --check " + Quote(file) + " 2>&1");
    EXPECT_TRUE(check.status == 0 || check.status == 3) << check.out;
    EXPECT_EQ(testsupport::PageTexts(file), texts);
  }
};

TEST_F(ProbeNumberCap, EveryRoadKeepsThePagePastTheCap) {
  const std::string two = "First page|Second page|", four = two + two;
  for (const auto& c : testsupport::kNumberCapCases) {
    SCOPED_TRACE(c.Name);
    const std::string in = Path("in.pdf");
    std::ofstream(in, std::ios::binary) << testsupport::NumberCapPDF(c.Form);
    ASSERT_EQ(testsupport::PageTexts(in), two) << "the peers read both pages";
    const struct {
      const char* Road;
      std::string Args;
      std::string Out;
      std::string Texts;
    } roads[] = {
        {"save", "save " + Quote(in) + " " + Quote(Path("save.pdf")), "save.pdf", two},
        {"copy", "copy " + Quote(in) + " 1-2 " + Quote(Path("copy.pdf")), "copy.pdf", two},
        {"copy of the page past the cap", "copy " + Quote(in) + " 2 " + Quote(Path("copy2.pdf")), "copy2.pdf",
         "Second page|"},
        {"merge", "merge " + Quote(in) + " " + Quote(in) + " " + Quote(Path("merge.pdf")), "merge.pdf", four},
        {"facade-merge", "facade-merge " + Quote(Path("fmerge.pdf")) + " " + Quote(in) + " " + Quote(in),
         "fmerge.pdf", four},
        {"save-merge", "save-merge " + Quote(Path("smerge.pdf")) + " " + Quote(in) + " " + Quote(in) + " " + Quote(in),
         "smerge.pdf", four + two},
        {"facade-split", "facade-split " + Quote(in) + " " + Quote(Path("split")), "split/page-0002.pdf",
         "Second page|"},
        {"tk-save", "tk-save " + Quote(in) + " " + Quote(Path("tksave.pdf")), "tksave.pdf", two},
        {"tk-stamp", "tk-stamp " + Quote(in) + " " + Quote(Path("tkstamp.pdf")) + " --page 2 --at 20 20 --title Seen",
         "tkstamp.pdf", "First page|SeenSecond page|"},
    };
    fs::create_directories(Path("split"));
    for (const auto& road : roads) {
      SCOPED_TRACE(road.Road);
      const auto r = RunCommand(Quote(PDFPROBE_EXE) + " " + road.Args + " 2>&1");
      ASSERT_EQ(r.status, 0) << r.out;
      ExpectKept(Path(road.Out), road.Texts);
    }
    EXPECT_EQ(testsupport::PageTexts(Path("split/page-0001.pdf")), "First page|");
    fs::remove_all(Path("split"));
  }
}

// A file numbered up to the cap itself whose second page names a content
// object the file does not hold (and the same file with it there): the
// copy gives the empty content it writes for that page a number the file
// leaves unused, so every road keeps both pages without a number past the
// cap, as qpdf does.
TEST_F(ProbeNumberCap, AContentObjectMissingAtTheCapIsWrittenUnderAFreeNumber) {
  using namespace testsupport::numbercap;
  const int64_t highest = testsupport::kPdfNumberCap;
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "content there" : "content missing");
    std::map<int64_t, std::string> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R " + std::to_string(highest) + " 0 R] /Count 2 >>"},
        {3, PageText(2, 4)},
        {4, ContentText("First page")},
        {highest, PageText(2, highest - 1)},
    };
    if (present) objects[highest - 1] = ContentText("Second page");
    const std::string in = Path("in.pdf");
    std::ofstream(in, std::ios::binary) << ClassicSection({}, objects, -1);
    const std::string two = present ? "First page|Second page|" : "First page||";
    const auto peers = RunCommand("qpdf --empty --pages " + Quote(in) + " -- " + Quote(Path("q.pdf")) + " 2>&1");
    ASSERT_TRUE(peers.status == 0 || peers.status == 3) << peers.out;
    ASSERT_EQ(testsupport::PageTexts(Path("q.pdf")), two) << "the peers keep both pages";
    fs::create_directories(Path("split"));
    const struct {
      const char* Road;
      std::string Args;
      std::string Out;
      std::string Texts;
    } roads[] = {
        {"copy", "copy " + Quote(in) + " 1-2 " + Quote(Path("copy.pdf")), "copy.pdf", two},
        {"copy of the second page", "copy " + Quote(in) + " 2 " + Quote(Path("copy2.pdf")), "copy2.pdf",
         two.substr(two.find('|') + 1)},
        {"facade-split", "facade-split " + Quote(in) + " " + Quote(Path("split")), "split/page-0002.pdf",
         two.substr(two.find('|') + 1)},
        {"merge", "merge " + Quote(in) + " " + Quote(in) + " " + Quote(Path("merge.pdf")), "merge.pdf", two + two},
        {"save", "save " + Quote(in) + " " + Quote(Path("save.pdf")), "save.pdf", two},
    };
    for (const auto& road : roads) {
      SCOPED_TRACE(road.Road);
      const auto r = RunCommand(Quote(PDFPROBE_EXE) + " " + road.Args + " 2>&1");
      ASSERT_EQ(r.status, 0) << r.out;
      ExpectKept(Path(road.Out), road.Texts);
    }
    fs::remove_all(Path("split"));
  }
}

// Roads that must keep the file's numbers cannot give the new objects
// numbers past those the file uses: they refuse, say why, and leave the
// output as it was.
TEST_F(ProbeNumberCap, RoadsThatKeepTheNumbersRefuseWithAMessage) {
  const std::string sentinel = "left as it was";
  const std::string capped = Path("capped.pdf"), below = Path("below.pdf"), small = Path("small.pdf");
  std::ofstream(capped, std::ios::binary) << testsupport::NumberCapPDF(testsupport::TNumberCapForm::kClassic);
  std::ofstream(small, std::ios::binary) << testsupport::NumberCapPDF(testsupport::TNumberCapForm::kClassic, 6);
  const struct {
    const char* Road;
    std::string Args;
    const char* Says;
  } roads[] = {
      {"incremental toolkit save", "tk-save " + Quote(capped) + " " + Quote(Path("out.pdf")) +
       " --incremental --touch-page 1", "save it in full"},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Road);
    std::ofstream(Path("out.pdf"), std::ios::binary) << sentinel;
    const auto r = RunCommand(Quote(PDFPROBE_EXE) + " " + road.Args + " 2>&1");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(road.Says), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::ReadFile(Path("out.pdf")), sentinel);
  }
  // A merge whose first input uses numbers up to 8,388,606: the second
  // input's objects follow them past the cap, so the output is numbered
  // afresh, in either order.
  std::ofstream(below, std::ios::binary)
      << testsupport::NumberCapPDF(testsupport::TNumberCapForm::kClassic, testsupport::kPdfNumberCap - 1);
  for (const auto& [a, b] : {std::pair{below, small}, std::pair{small, below}}) {
    const auto r = RunCommand(Quote(PDFPROBE_EXE) + " merge " + Quote(a) + " " + Quote(b) + " " +
                              Quote(Path("merged.pdf")) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    ExpectKept(Path("merged.pdf"), "First page|Second page|First page|Second page|");
  }
}

// Numbers up to the integer's end in a file of a few hundred bytes: the
// readers keep them in tables that grow with the entries, not the numbers,
// so every road runs in a small address space. qpdf reads both pages.
TEST_F(ProbeNumberCap, NumbersNearTheIntegersEndCostNoMemory) {
  const std::string in = Path("far.pdf");
  std::ofstream(in, std::ios::binary)
      << testsupport::NumberCapPDF(testsupport::TNumberCapForm::kClassic, 2147483646);
  const auto pages = RunCommand("qpdf --show-npages " + Quote(in) + " 2>/dev/null");
  ASSERT_EQ(std::atoi(pages.out.c_str()), 2);
  const std::string limit = "ulimit -v " + std::to_string(kMemoryLimitKB) + " && ";
  const struct {
    const char* Road;
    std::string Args;
    std::string Out;
  } roads[] = {
      {"copy", "copy " + Quote(in) + " 1-2 " + Quote(Path("copy.pdf")), "copy.pdf"},
      {"merge", "merge " + Quote(in) + " " + Quote(in) + " " + Quote(Path("merge.pdf")), "merge.pdf"},
      {"save", "save " + Quote(in) + " " + Quote(Path("save.pdf")), "save.pdf"},
      {"tk-save", "tk-save " + Quote(in) + " " + Quote(Path("tksave.pdf")), "tksave.pdf"},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Road);
    const auto r = RunCommand("sh -c " + Quote(limit + Quote(PDFPROBE_EXE) + " " + road.Args) + " 2>&1", 120);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string file = Path(road.Out);
    const std::string expected =
        std::string(road.Road) == "merge" ? "First page|Second page|First page|Second page|" : "First page|Second page|";
    ExpectKept(file, expected);
  }
  // The toolkit numbers an object it adds after the file's highest number;
  // the file leaves none above it, so a stamp is refused with a message.
  const auto stamp = RunCommand(Quote(PDFPROBE_EXE) + " tk-stamp " + Quote(in) + " " + Quote(Path("stamp.pdf")) +
                                " --page 2 --at 20 20 --title Seen 2>&1");
  EXPECT_NE(stamp.status, 0);
  EXPECT_NE(stamp.out.find("no number is left"), std::string::npos) << stamp.out;
  EXPECT_FALSE(fs::exists(Path("stamp.pdf")));
}

}  // namespace
